// Injected into a managed page's isolated world after text_budget.js and page/tree.js, before
// page_agent.js: reads a document the way a reader sees it (visibility, roles, names, visible
// text), takes snapshots of it, and hands out and resolves the element references that a snapshot
// carries ("dk3x9.e1", "dk3x9.e2", ...: a part that is new for every document, then a counter).
// It stays loaded for the life of the document, so a ref remains valid for later calls on the
// same document and on no other; refs also reach elements in open shadow roots and same-origin
// frames, which the snapshot reads with their frame paths ("0.1").
//
// Everything read from the page is cut by whole code points and kept within byte budgets
// (text_budget.js), so that a snapshot always fits the connector's frame; what was cut is marked
// `truncated: true`.
(() => {
  if (globalThis.quorvaneSnapshot) return;
  const tree = globalThis.quorvaneTree;
  const { PageError } = tree;
  const budget = globalThis.quorvaneText;
  const { isProtected, refuseValueProbe } = globalThis.quorvaneProtected;
  const { disabledReason } = globalThis.quorvaneInput;

  const INTERACTIVE = [
    'a[href]', 'button', 'input:not([type="hidden"])', 'select', 'textarea', 'summary',
    '[role="button"]', '[role="link"]', '[role="checkbox"]', '[role="radio"]', '[role="tab"]',
    '[role="menuitem"]', '[role="textbox"]', '[role="combobox"]', '[contenteditable=""]',
    '[contenteditable="true"]',
  ].join(',');
  const MAX_TEXT = 50000;
  const MAX_CONTROLS = 300;
  const MAX_NAME = 180;
  const MAX_VALUE = 4000;
  const MAX_OPTION_VALUE = 1000;
  const MAX_TITLE = 1000;
  const MAX_URL_BYTES = 8192;
  // JSON bytes for all text of a snapshot (its frames included), and for all its controls.
  const TEXT_BUDGET_BYTES = 100000;
  const CONTROLS_BUDGET_BYTES = 120000;
  const MAX_OPTIONS = 100;

  const elementsByRef = new Map();
  const refByElement = new WeakMap();
  let nextRef = 1;
  // The per-document part of every ref: a ref kept from another document never matches here.
  const DOCUMENT_TAG = `d${crypto.getRandomValues(new Uint32Array(1))[0].toString(36)}`;
  const cutTo = (text, limits) => budget.cut(text, limits)[0];

  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();

  function refFor(element) {
    let ref = refByElement.get(element);
    if (!ref) {
      ref = `${DOCUMENT_TAG}.e${nextRef++}`;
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

  // Whether a rectangle of doc's viewport shows in this agent's viewport (frame offsets added).
  function inViewport(rect, doc = document) {
    const moved = doc === document ? rect : tree.rectInTop(rect, doc);
    return moved.bottom > 0 && moved.right > 0 &&
      moved.top < window.innerHeight && moved.left < window.innerWidth;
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
      labelledBy.split(' ').map((id) => rootOf(element).getElementById(id)?.innerText || '').join(' ');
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
    return cutTo(name, { maxUnits: MAX_NAME });
  }

  const rootOf = (element) => /** @type {Document | ShadowRoot} */ (element.getRootNode());

  function blockOf(element) {
    for (let node = element; node; node = node.parentElement) {
      const display = getComputedStyle(node).display;
      if (!display.startsWith('inline') && display !== 'contents') return node;
    }
    return element.ownerDocument.documentElement;
  }

  // Visible text of root's subtree in document order, open shadow roots included: pieces of one
  // block joined by spaces, blocks by line feeds. Same-origin frames are read on their own.
  function visibleText(root, scope, pool = budget.pool(TEXT_BUDGET_BYTES)) {
    const lines = [];
    let line = '';
    let lineBlock = null;
    const doc = root.ownerDocument ?? root;
    const shown = new Map();
    tree.walk(root, '0', {
      intoFrames: false,
      onText: (node) => {
        const parent = node.parentElement;
        const text = clean(/** @type {Text} */ (node).data);
        if (!text || !parent) return;
        if (!shown.has(parent)) shown.set(parent, isVisible(parent));
        if (!shown.get(parent)) return;
        if (scope === 'viewport') {
          const range = doc.createRange();
          range.selectNodeContents(node);
          if (!inViewport(range.getBoundingClientRect(), doc)) return;
        }
        const block = blockOf(parent);
        if (block !== lineBlock && line) {
          lines.push(line);
          line = '';
        }
        lineBlock = block;
        line = line ? `${line} ${text}` : text;
      },
    });
    if (line) lines.push(line);
    return pool.take(lines.join('\n'), { maxUnits: MAX_TEXT });
  }

  // The options of a select, so that an agent can choose one with a select step.
  function optionsOf(element) {
    const options = [...element.options].slice(0, MAX_OPTIONS).map((option) => {
      const item = {
        value: cutTo(option.value, { maxUnits: MAX_OPTION_VALUE }),
        label: cutTo(clean(option.label), { maxUnits: MAX_NAME }),
      };
      if (option.selected) item.selected = true;
      if (option.disabled) item.disabled = true;
      return item;
    });
    return element.options.length > MAX_OPTIONS ? { options, optionCount: element.options.length } : { options };
  }

  function describeControl(element, frame) {
    const control = { ref: refFor(element), role: roleOf(element), name: nameOf(element) };
    if (frame !== '0') control.frame = frame;
    if (['input', 'textarea', 'select'].includes(element.localName) && !isProtected(element) &&
        !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'image'].includes(element.type)) {
      const [value, wasCut] = budget.cut(element.value, { maxUnits: MAX_VALUE });
      control.value = value;
      if (wasCut) control.truncated = true;
    }
    if (isProtected(element)) control.protected = true;
    if (element.type === 'checkbox' || element.type === 'radio') control.checked = element.checked;
    if (element.localName === 'select' && !isProtected(element)) Object.assign(control, optionsOf(element));
    if (element.localName === 'input' && element.type === 'file') control.files = [...element.files].map((file) => file.name);
    if (disabledReason(element)) control.disabled = true;
    return control;
  }

  // The frames below this agent's document: same-origin ones with their text, the others by
  // address only (list_frames gives their documentId, which reads them on their own).
  function describeFrame(frameElement, path, doc, scope, textPool) {
    if (!path) return null;
    if (scope === 'viewport' && !inViewport(frameElement.getBoundingClientRect(), frameElement.ownerDocument)) return null;
    if (!doc) return { frame: path, url: urlText(frameElement.src) || null, crossOrigin: true };
    return {
      frame: path, url: doc.location ? urlText(doc.location.href) : null, title: cutTo(doc.title, { maxUnits: MAX_TITLE }),
      text: visibleText(doc.body || doc.documentElement, scope, textPool),
    };
  }

  const urlText = (url) => cutTo(url, { maxBytes: MAX_URL_BYTES });
  const jsonSize = (value) => new TextEncoder().encode(JSON.stringify(value)).length;

  function snapshot({ scope = 'viewport' } = {}) {
    const controls = [];
    const frames = [];
    const textPool = budget.pool(TEXT_BUDGET_BYTES);
    let controlBytes = CONTROLS_BUDGET_BYTES;
    let controlsCut = false;
    tree.walk(document.documentElement, '0', {
      visit: (element, frame) => {
        if (!element.matches(INTERACTIVE) || !isVisible(element)) return;
        if (scope === 'viewport' && !inViewport(element.getBoundingClientRect(), element.ownerDocument)) return;
        if (controls.length >= MAX_CONTROLS) {
          controlsCut = true;
          return;
        }
        const control = describeControl(element, frame);
        const size = jsonSize(control) + 1;
        if (size > controlBytes) {
          controlsCut = true;
          return;
        }
        controlBytes -= size;
        controls.push(control);
      },
      onFrame: (frameElement, path, doc) => {
        const frame = describeFrame(frameElement, path, doc, scope, textPool);
        if (frame) frames.push(frame);
      },
    });
    const result = {
      url: urlText(location.href),
      title: cutTo(document.title, { maxUnits: MAX_TITLE }),
      viewport: { width: window.innerWidth, height: window.innerHeight, devicePixelRatio: window.devicePixelRatio },
      text: visibleText(document.body || document.documentElement, scope, textPool),
      controls,
    };
    if (frames.length > 0) result.frames = frames;
    if (controlsCut || textPool.truncated || controls.some((control) => control.truncated)) result.truncated = true;
    return result;
  }

  // Visible text of the one element that the locator or ref matches.
  function region(target) {
    const element = resolve(target);
    const pool = budget.pool(TEXT_BUDGET_BYTES);
    const result = {
      ref: refFor(element), role: roleOf(element), name: nameOf(element),
      text: visibleText(element, 'full_page', pool),
    };
    if (pool.truncated) result.truncated = true;
    return result;
  }

  // The roots to search in one frame's document: the document and every open shadow root in it.
  function searchRoots(doc) {
    const roots = [doc];
    tree.walk(doc.documentElement, '0', {
      intoFrames: false,
      visit: (element) => {
        if (element.shadowRoot) roots.push(element.shadowRoot);
      },
    });
    return roots;
  }

  // The visible elements that a locator matches in its frame (the top document when it names
  // none), open shadow roots included.
  function candidates(locator) {
    if (!locator.role && !locator.name && !locator.css) {
      throw new PageError('A locator needs a role, a name or a CSS selector.');
    }
    const doc = tree.documentAt(locator.frame);
    const roots = searchRoots(doc);
    refuseValueProbe(locator.css, roots);
    const found = [];
    try {
      for (const root of roots) found.push(...root.querySelectorAll(locator.css || `${INTERACTIVE},[role]`));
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
      if (!String(ref).startsWith(`${DOCUMENT_TAG}.`)) {
        throw new PageError(`Unknown reference ${ref}: it was not given for the page now in the tab (it may be from before a navigation). Take a new snapshot.`);
      }
      if (!element || !element.isConnected) {
        throw new PageError(`Unknown reference ${ref}: that element is no longer on the page. Take a new snapshot.`);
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

  globalThis.quorvaneSnapshot = {
    INTERACTIVE, clean, refFor, resolve, candidates, isVisible, roleOf, nameOf, isProtected, snapshot, region,
  };
})();
