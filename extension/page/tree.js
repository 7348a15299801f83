// Injected before page/snapshot.js and page_agent.js: walks one document the way a reader sees it,
// entering open shadow roots and same-origin frames. Frames are named by paths: "0" is the document
// the agent runs in, and the k-th child frame (in the order of window.frames) of frame "p" is
// "p.k", counted from 1, so the first frame of the top document is "0.1".
(() => {
  if (globalThis.quorvaneTree) return;

  class PageError extends Error {}

  // The document of a frame element, or null when it is cross-origin or not loaded.
  function frameDocument(frameElement) {
    try {
      return frameElement.contentDocument ?? null;
    } catch {
      return null;
    }
  }

  // The path of a frame element below the frame whose path is parentPath.
  function framePath(frameElement, parentPath) {
    const view = frameElement.ownerDocument.defaultView;
    const child = frameElement.contentWindow;
    if (view && child) {
      for (let index = 0; index < view.length; index++) {
        if (view[index] === child) return `${parentPath}.${index + 1}`;
      }
    }
    return null;
  }

  const isFrame = (element) => element.localName === 'iframe' || element.localName === 'frame';

  // Calls visit(element, frame) for every element of root's document in tree order (a visit that
  // returns false skips the element's subtree), onText(textNode, frame) for every text node, and
  // onFrame(frameElement, path, doc) for every frame element. Open shadow trees come before the
  // light children that they render; the nodes of a same-origin frame follow the whole document,
  // with the frame's own path, when intoFrames is true.
  function walk(root, frame, { visit, onText, onFrame, intoFrames = true }) {
    const stack = [root];
    const frames = [];
    while (stack.length > 0) {
      const node = stack.pop();
      if (node.nodeType === Node.TEXT_NODE) {
        onText?.(node, frame);
        continue;
      }
      if (node.nodeType === Node.ELEMENT_NODE) {
        const element = /** @type {Element} */ (node);
        if (visit?.(element, frame) === false) continue;
        if (isFrame(element)) frames.push(element);
        if (element.localName === 'script' || element.localName === 'style' || element.localName === 'template') continue;
      }
      const shadow = node.nodeType === Node.ELEMENT_NODE ? /** @type {Element} */ (node).shadowRoot : null;
      const list = onText ? node.childNodes : /** @type {ParentNode} */ (node).children ?? [];
      for (let index = list.length - 1; index >= 0; index--) stack.push(list[index]);
      if (shadow) {
        const inner = onText ? shadow.childNodes : shadow.children;
        for (let index = inner.length - 1; index >= 0; index--) stack.push(inner[index]);
      }
    }
    for (const element of frames) {
      const path = framePath(element, frame);
      const doc = frameDocument(element);
      onFrame?.(element, path, doc);
      if (intoFrames && path && doc?.documentElement) walk(doc.documentElement, path, { visit, onText, onFrame, intoFrames });
    }
  }

  // Where the viewport of doc (this agent's document or a frame inside it) lies in this agent's
  // viewport.
  function offsetOf(doc) {
    let left = 0;
    let top = 0;
    for (let current = doc; current !== document; ) {
      const frameElement = current.defaultView?.frameElement;
      if (!frameElement) break;
      const outer = frameElement.getBoundingClientRect();
      left += outer.left + frameElement.clientLeft;
      top += outer.top + frameElement.clientTop;
      current = frameElement.ownerDocument;
    }
    return { left, top };
  }

  // The document at a frame path below this agent's document, or an error saying why not.
  function documentAt(path) {
    if (path === undefined || path === '0') return document;
    if (!/^0(?:\.\d+)*$/.test(path)) throw new PageError(`The frame path ${path} is not valid.`);
    let doc = document;
    const indices = path.split('.').slice(1).map(Number);
    for (const [depth, index] of indices.entries()) {
      const view = doc.defaultView;
      const child = index >= 1 && view ? view[index - 1] : undefined;
      const prefix = ['0', ...indices.slice(0, depth + 1)].join('.');
      if (!child) throw new PageError(`There is no frame ${prefix} in this page. Take a new snapshot.`);
      let next;
      try {
        next = child.document;
      } catch {
        next = null;
      }
      if (!next) {
        throw new PageError(`The frame ${prefix} is from another origin; use its documentId from list_frames.`);
      }
      doc = next;
    }
    return doc;
  }

  // The path of the frame that holds element, relative to this agent's document.
  function pathOf(element) {
    const parts = [];
    for (let doc = element.ownerDocument; doc !== document; ) {
      const frameElement = doc.defaultView?.frameElement;
      if (!frameElement) return null;
      const path = framePath(frameElement, 'x');
      if (!path) return null;
      parts.unshift(path.slice(2));
      doc = frameElement.ownerDocument;
    }
    return ['0', ...parts].join('.');
  }

  // A rectangle of doc's viewport moved into this agent's viewport.
  function rectInTop(rect, doc) {
    const { left, top } = offsetOf(doc);
    return {
      left: rect.left + left, top: rect.top + top, right: rect.right + left, bottom: rect.bottom + top,
      width: rect.width, height: rect.height,
    };
  }

  // The deepest element at viewport point (x, y) of this agent's document, entering open shadow
  // roots and same-origin frames; null when nothing is there.
  function elementAt(x, y) {
    let scope = /** @type {Document | ShadowRoot} */ (document);
    let px = x;
    let py = y;
    let last = null;
    for (let depth = 0; depth < 64; depth++) {
      const found = scope.elementFromPoint(px, py);
      if (!found || found === last) return found ?? last;
      last = found;
      if (found.shadowRoot) {
        scope = found.shadowRoot;
        continue;
      }
      const doc = isFrame(found) ? frameDocument(found) : null;
      if (!doc) return found;
      const outer = found.getBoundingClientRect();
      px -= outer.left + found.clientLeft;
      py -= outer.top + found.clientTop;
      scope = doc;
    }
    return last;
  }

  globalThis.quorvaneTree = {
    PageError, walk, documentAt, pathOf, offsetOf, rectInTop, elementAt, frameDocument, framePath, isFrame,
  };
})();
