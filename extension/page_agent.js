// Injected into a managed page's isolated world (chrome.scripting.executeScript, top frame only).
// It stays loaded for the life of the document, so the element references it hands out in a
// snapshot ("e1", "e2", ...) remain valid for later clicks and fills on the same document.
// Every operation returns {value} on success or {error: "sentence"} on failure; nothing throws
// back into the service worker.
(() => {
  if (globalThis.quorvanePage) return;

  const INTERACTIVE = [
    'a[href]', 'button', 'input:not([type="hidden"])', 'select', 'textarea', 'summary',
    '[role="button"]', '[role="link"]', '[role="checkbox"]', '[role="radio"]', '[role="tab"]',
    '[role="menuitem"]', '[role="textbox"]', '[role="combobox"]', '[contenteditable=""]',
    '[contenteditable="true"]',
  ].join(',');
  const MAX_TEXT = 50000;
  const MAX_CONTROLS = 300;
  const MAX_NAME = 180;
  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'number']);

  const elementsByRef = new Map();
  const refByElement = new WeakMap();
  let nextRef = 1;

  class PageError extends Error {}

  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();

  function refFor(element) {
    let ref = refByElement.get(element);
    if (!ref) {
      ref = `e${nextRef++}`;
      refByElement.set(element, ref);
      elementsByRef.set(ref, element);
    }
    return ref;
  }

  function isVisible(element) {
    if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    const rect = element.getBoundingClientRect();
    return rect.width > 0 || rect.height > 0;
  }

  function inViewport(rect) {
    return rect.bottom > 0 && rect.right > 0 &&
      rect.top < window.innerHeight && rect.left < window.innerWidth;
  }

  function roleOf(element) {
    const explicit = clean(element.getAttribute('role'));
    if (explicit) return explicit.split(' ')[0];
    switch (element.localName) {
      case 'a': return 'link';
      case 'button': case 'summary': return 'button';
      case 'select': return element.multiple || element.size > 1 ? 'listbox' : 'combobox';
      case 'textarea': return 'textbox';
      case 'input': return {
        checkbox: 'checkbox', radio: 'radio', button: 'button', submit: 'button', reset: 'button',
        image: 'button', file: 'button', range: 'slider', number: 'spinbutton', search: 'searchbox',
      }[element.type] || 'textbox';
    }
    return element.isContentEditable ? 'textbox' : 'generic';
  }

  function nameOf(element) {
    const labelledBy = clean(element.getAttribute('aria-labelledby'));
    let name = labelledBy &&
      labelledBy.split(' ').map((id) => document.getElementById(id)?.innerText || '').join(' ');
    name = clean(name) || clean(element.getAttribute('aria-label'));
    if (!name && element.labels?.length) name = clean(element.labels[0].innerText);
    if (!name && element.localName === 'input' && ['button', 'submit', 'reset'].includes(element.type)) {
      name = clean(element.value);
    }
    if (!name && !['input', 'textarea', 'select'].includes(element.localName)) {
      name = clean(element.innerText);
    }
    name = name || clean(element.getAttribute('placeholder')) || clean(element.getAttribute('title')) ||
      clean(element.getAttribute('alt'));
    return name.slice(0, MAX_NAME);
  }

  function isProtected(element) {
    return element.localName === 'input' && element.type === 'password';
  }

  function blockOf(element) {
    for (let node = element; node; node = node.parentElement) {
      const display = getComputedStyle(node).display;
      if (!display.startsWith('inline') && display !== 'contents') return node;
    }
    return document.documentElement;
  }

  // Visible text in document order: pieces of one block joined by spaces, blocks by line feeds.
  function visibleText(scope) {
    const lines = [];
    let line = '';
    let lineBlock = null;
    const root = document.body || document.documentElement;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      const text = clean(/** @type {Text} */ (node).data);
      if (!text || !parent || parent.closest('script,style,noscript,template')) continue;
      if (!isVisible(parent)) continue;
      if (scope === 'viewport') {
        const range = document.createRange();
        range.selectNodeContents(node);
        if (!inViewport(range.getBoundingClientRect())) continue;
      }
      const block = blockOf(parent);
      if (block !== lineBlock && line) {
        lines.push(line);
        line = '';
      }
      lineBlock = block;
      line = line ? `${line} ${text}` : text;
    }
    if (line) lines.push(line);
    return lines.join('\n').slice(0, MAX_TEXT);
  }

  function describeControl(element) {
    const control = { ref: refFor(element), role: roleOf(element), name: nameOf(element) };
    if (['input', 'textarea', 'select'].includes(element.localName) && !isProtected(element) &&
        !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'image'].includes(element.type)) {
      control.value = element.value;
    }
    if (isProtected(element)) control.protected = true;
    if (element.type === 'checkbox' || element.type === 'radio') control.checked = element.checked;
    if (element.disabled) control.disabled = true;
    return control;
  }

  function snapshot({ scope = 'viewport' } = {}) {
    const controls = [];
    for (const element of document.querySelectorAll(INTERACTIVE)) {
      if (controls.length >= MAX_CONTROLS) break;
      if (!isVisible(element)) continue;
      if (scope === 'viewport' && !inViewport(element.getBoundingClientRect())) continue;
      controls.push(describeControl(element));
    }
    return {
      url: location.href,
      title: document.title,
      viewport: { width: window.innerWidth, height: window.innerHeight, devicePixelRatio: window.devicePixelRatio },
      text: visibleText(scope),
      controls,
    };
  }

  function candidates(locator) {
    if (locator.frame !== undefined && locator.frame !== '0') {
      throw new PageError('This reference extension works only in the top document (frame 0).');
    }
    if (!locator.role && !locator.name && !locator.css) {
      throw new PageError('A locator needs a role, a name or a CSS selector.');
    }
    let found;
    try {
      found = [...document.querySelectorAll(locator.css || `${INTERACTIVE},[role]`)];
    } catch {
      throw new PageError('The CSS selector is not valid.');
    }
    return found.filter((element) => isVisible(element) &&
      (!locator.role || roleOf(element) === locator.role) &&
      (!locator.name || nameOf(element) === locator.name));
  }

  function resolve({ ref, locator }) {
    if (ref !== undefined) {
      const element = elementsByRef.get(ref);
      if (!element || !element.isConnected) {
        throw new PageError(`Unknown element reference ${ref}. Take a new snapshot.`);
      }
      return element;
    }
    if (!locator) throw new PageError('Give a ref or a locator.');
    const found = candidates(locator);
    if (found.length === 0) throw new PageError('No visible element matches the locator.');
    if (found.length > 1) {
      throw new PageError(`The locator matches ${found.length} elements; make it more specific.`);
    }
    return found[0];
  }

  function click(target) {
    const element = resolve(target);
    if (element.disabled) throw new PageError('The element is disabled.');
    element.scrollIntoView({ block: 'center', inline: 'center' });
    element.focus?.({ preventScroll: true });
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) {
      const Kind = type.startsWith('pointer') ? PointerEvent : MouseEvent;
      element.dispatchEvent(new Kind(type, { bubbles: true, cancelable: true, composed: true, button: 0 }));
    }
    element.click();
    return { clicked: refFor(element) };
  }

  function fill(target, value) {
    const element = resolve(target);
    if (isProtected(element)) throw new PageError('Protected fields cannot be filled.');
    const isTextInput = element.localName === 'input' && TEXT_INPUT_TYPES.has(element.type);
    if (!isTextInput && element.localName !== 'textarea' && !element.isContentEditable) {
      throw new PageError('The element is not a text field.');
    }
    if (element.disabled || element.readOnly) throw new PageError('The field cannot be edited.');
    element.scrollIntoView({ block: 'center', inline: 'center' });
    element.focus({ preventScroll: true });
    if (element.isContentEditable) {
      element.textContent = value;
    } else {
      element.value = value;
    }
    element.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: value }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return { filled: refFor(element) };
  }

  function focus(target) {
    const element = resolve(target);
    element.focus();
    return { focused: refFor(element) };
  }

  // One poll of a wait_for step: true when every given condition holds now.
  function check({ text, locator, loadState }) {
    if (loadState === 'complete' && document.readyState !== 'complete') return false;
    if (loadState === 'interactive' && document.readyState === 'loading') return false;
    if (text !== undefined && !(document.body?.innerText || '').includes(text)) return false;
    if (locator !== undefined && candidates(locator).length === 0) return false;
    return true;
  }

  const operations = {
    snapshot: (args) => snapshot(args),
    click: (args) => click(args.target),
    fill: (args) => fill(args.target, args.value),
    focus: (args) => focus(args.target),
    check: (args) => check(args),
  };

  globalThis.quorvanePage = {
    run(operation, args) {
      try {
        return { value: operations[operation](args || {}) };
      } catch (error) {
        return { error: error instanceof PageError ? error.message : `The page failed: ${error.message}` };
      }
    },
  };
})();
