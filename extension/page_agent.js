// Injected into a managed page's isolated world (chrome.scripting.executeScript), after
// page/tree.js, page/input.js and page/snapshot.js, into the top document or into the document that
// a call names by its documentId: the operations that act on a page (click, fill, ...), and the one
// entry point, run(operation, args), through which the service worker calls every page operation.
// Elements are named by the refs and locators that page/snapshot.js resolves. Every operation
// returns {value} on success or {error: "sentence"} on failure; nothing throws back into the
// service worker.
(() => {
  if (globalThis.quorvanePage) return;
  const tree = globalThis.quorvaneTree;
  const input = globalThis.quorvaneInput;
  const { PageError } = tree;
  const {
    refFor, resolve, candidates, roleOf, nameOf, isProtected, snapshot, region,
  } = globalThis.quorvaneSnapshot;

  const MAX_FILE_BYTES = 120 * 1024;
  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'number']);

  // What an acting operation reports: the element it acted on, by ref, and its frame.
  function acted(element, extra = {}) {
    /** @type {Record<string, unknown>} */
    const report = { ref: refFor(element), role: roleOf(element), name: nameOf(element), ...extra };
    const frame = tree.pathOf(element);
    if (frame && frame !== '0') report.frame = frame;
    return report;
  }

  const actOn = (target, act) => {
    const element = resolve(target);
    return acted(element, act(element));
  };

  function click(target) {
    const element = resolve(target);
    input.click(element);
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
    const view = element.ownerDocument.defaultView ?? window;
    element.dispatchEvent(new view.InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: value }));
    element.dispatchEvent(new view.Event('change', { bubbles: true }));
    return { filled: refFor(element) };
  }

  function focus(target) {
    const element = resolve(target);
    input.focus(element);
    return { focused: refFor(element) };
  }

  function scroll({ target, frame, direction, amount }) {
    const element = target.ref !== undefined || target.locator ? resolve(target) : null;
    const doc = element ? element.ownerDocument : tree.documentAt(frame);
    return input.scroll(element, doc, direction, amount);
  }

  function clickPoint({ x, y }) {
    if (x > window.innerWidth || y > window.innerHeight) {
      throw new PageError(`The point (${x}, ${y}) is outside the viewport of ${window.innerWidth}x${window.innerHeight} CSS pixels.`);
    }
    const element = tree.elementAt(x, y);
    if (!element) throw new PageError(`There is no element at (${x}, ${y}).`);
    const offset = tree.offsetOf(element.ownerDocument);
    input.clickPoint(element, x - offset.left, y - offset.top);
    return acted(element, { x, y });
  }

  function dragTo({ source, destination }) {
    const from = resolve(source);
    const to = resolve(destination);
    return { ...input.dragTo(from, to), source: refFor(from), destination: refFor(to) };
  }

  function attachFile({ target, filename, base64, mime }) {
    const element = resolve(target);
    const binary = atob(base64);
    if (binary.length > MAX_FILE_BYTES) {
      throw new PageError(`The file has ${binary.length} bytes; at most ${MAX_FILE_BYTES} can be attached.`);
    }
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return acted(element, input.attachFile(element, { filename, bytes, mime }));
  }

  // The address of a visible HTTP(S) link, for the service worker to download.
  function linkOf(target) {
    const element = resolve(target);
    const link = element.closest('a[href],area[href]');
    if (!link) throw new PageError('The element is not a link.');
    const url = /** @type {HTMLAnchorElement} */ (link).href;
    if (!/^https?:/i.test(url)) throw new PageError('Only HTTP and HTTPS links can be downloaded.');
    return acted(element, { url });
  }

  // One poll of a wait_for step: true when every given condition holds now.
  function check({ text, locator, loadState, frame }) {
    const doc = tree.documentAt(frame);
    if (loadState === 'complete' && doc.readyState !== 'complete') return false;
    if (loadState === 'interactive' && doc.readyState === 'loading') return false;
    if (text !== undefined && !(doc.body?.innerText || '').includes(text)) return false;
    if (locator !== undefined && candidates({ frame, ...locator }).length === 0) return false;
    return true;
  }

  const operations = {
    snapshot: (args) => snapshot(args),
    region: (args) => region(args.target),
    click: (args) => click(args.target),
    fill: (args) => fill(args.target, args.value),
    focus: (args) => focus(args.target),
    hover: (args) => actOn(args.target, (element) => input.hover(element)),
    double_click: (args) => actOn(args.target, (element) => input.doubleClick(element)),
    select: (args) => actOn(args.target, (element) => input.select(element, args.value)),
    press_key: (args) => actOn(args.target, (element) => input.pressKey(element, args.key)),
    scroll: (args) => scroll(args),
    click_point: (args) => clickPoint(args),
    drag_to: (args) => dragTo(args),
    attach_file: (args) => attachFile(args),
    link: (args) => linkOf(args.target),
    check: (args) => check(args),
  };

  globalThis.quorvanePage = {
    run(operation, args) {
      try {
        if (!Object.hasOwn(operations, operation)) throw new PageError(`Unknown page operation ${operation}.`);
        return { value: operations[operation](args || {}) };
      } catch (error) {
        return { error: error instanceof PageError ? error.message : `The page failed: ${error.message}` };
      }
    },
  };
})();
