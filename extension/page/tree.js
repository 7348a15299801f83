// Injected before page/snapshot.js and page_agent.js (and alone into every frame for list_frames):
// walks one document the way a reader sees it, entering shadow roots (closed ones too: the
// extension's isolated world may open them) and same-origin frames. Frames are named by paths: "0"
// is the document the agent runs in, and the k-th frame element of the document of frame "p", in
// tree order with its shadow trees (a shadow tree before the light children of its host), is
// "p.k", counted from 1; so the first frame of the top document is "0.1". The service worker gives
// every frame of a tab the same path (frame_paths.js).
(() => {
  if (globalThis.quorvaneTree) return;

  class PageError extends Error {}

  const HTML = 'http://www.w3.org/1999/xhtml';
  const dom = /** @type {any} */ (globalThis).chrome?.dom;

  // The document of a frame element, or null when it is cross-origin or not loaded.
  function frameDocument(frameElement) {
    try {
      return frameElement.contentDocument ?? null;
    } catch {
      return null;
    }
  }

  // The only elements that a page may give a shadow root (besides custom elements, whose names
  // hold a hyphen).
  const SHADOW_HOSTS = new Set([
    'article', 'aside', 'blockquote', 'body', 'div', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'main',
    'nav', 'p', 'section', 'span',
  ]);

  // The shadow root of element, open or closed; null when it has none (or only the browser's own).
  function shadowOf(element) {
    const name = element.localName;
    if (!SHADOW_HOSTS.has(name) && !name.includes('-')) return null;
    if (dom && element.namespaceURI === HTML) {
      try {
        return dom.openOrClosedShadowRoot(element) ?? null;
      } catch {
        // Not an element the extension may look into: its open root is all there is.
      }
    }
    return element.shadowRoot ?? null;
  }

  // The light children of a shadow tree's host that the tree shows through its slots.
  function slottedIn(shadow) {
    const shown = new Set();
    for (const slot of shadow.querySelectorAll('slot')) {
      for (const node of /** @type {HTMLSlotElement} */ (slot).assignedNodes()) shown.add(node);
    }
    return shown;
  }

  const isFrame = (element) => element.localName === 'iframe' || element.localName === 'frame';

  // Calls visit(element) for every element of scope (a document, shadow root or element, the
  // element itself included) in tree order, each shadow tree right after its host, before the
  // host's light children. Native searches list the elements: far quicker than walking children.
  function eachElement(scope, visit) {
    if (!scope) return;
    if (scope.nodeType === Node.ELEMENT_NODE) {
      visit(scope);
      const shadow = shadowOf(scope);
      if (shadow) eachElement(shadow, visit);
    }
    for (const element of scope.querySelectorAll('*')) {
      visit(element);
      const shadow = shadowOf(element);
      if (shadow) eachElement(shadow, visit);
    }
  }

  // A document and every shadow root in it (closed ones too), frames left out: where a search of
  // the document's elements must look.
  function rootsOf(doc) {
    /** @type {Array<Document | ShadowRoot>} */
    const roots = [doc];
    eachElement(doc.documentElement, (element) => {
      const shadow = shadowOf(element);
      if (shadow) roots.push(shadow);
    });
    return roots;
  }

  // The frame elements of doc that hold a frame, in the order that gives their paths.
  function framesOf(doc) {
    /** @type {Element[]} */
    const frames = [];
    if (doc.documentElement) {
      eachElement(doc, (element) => {
        if (isFrame(element) && /** @type {HTMLIFrameElement} */ (element).contentWindow) frames.push(element);
      });
    }
    return frames;
  }

  // The paths of the frame elements of doc, whose own path is docPath.
  function framePathsIn(doc, docPath) {
    return new Map(framesOf(doc).map((element, index) => [element, `${docPath}.${index + 1}`]));
  }

  // The path of a frame element below the frame whose path is parentPath; null when it holds no
  // frame.
  function framePath(frameElement, parentPath) {
    return framePathsIn(frameElement.ownerDocument, parentPath).get(frameElement) ?? null;
  }

  // Calls visit(element, frame) for root and every element below it in tree order, shadow trees
  // included, and onFrame(frameElement, path, doc) for every frame element met. The elements of a
  // same-origin frame follow, with the frame's own path, when intoFrames is true.
  function walk(root, frame, { visit, onFrame, intoFrames = true }) {
    if (!root) return;
    /** @type {Element[]} */
    const frames = [];
    eachElement(root, (element) => {
      visit?.(element, frame);
      if (isFrame(element)) frames.push(element);
    });
    if (frames.length === 0 || (!onFrame && !intoFrames)) return;
    const paths = framePathsIn(root.ownerDocument, frame);
    for (const element of frames) {
      const path = paths.get(element) ?? null;
      const doc = frameDocument(element);
      onFrame?.(element, path, doc);
      if (intoFrames && path && doc?.documentElement) walk(doc.documentElement, path, { visit, onFrame, intoFrames });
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
      const frameElement = index >= 1 ? framesOf(doc)[index - 1] : undefined;
      const prefix = ['0', ...indices.slice(0, depth + 1)].join('.');
      if (!frameElement) throw new PageError(`There is no frame ${prefix} in this page. Take a new snapshot.`);
      const next = frameDocument(frameElement);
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
      const index = framesOf(frameElement.ownerDocument).indexOf(frameElement);
      if (index < 0) return null;
      parts.unshift(String(index + 1));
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

  // The deepest element at viewport point (x, y) of this agent's document, entering shadow roots
  // and same-origin frames; null when nothing is there.
  function elementAt(x, y) {
    let scope = /** @type {Document | ShadowRoot} */ (document);
    let px = x;
    let py = y;
    let last = null;
    for (let depth = 0; depth < 64; depth++) {
      const found = scope.elementFromPoint(px, py);
      if (!found || found === last) return found ?? last;
      last = found;
      const shadow = shadowOf(found);
      if (shadow) {
        scope = shadow;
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

  // What the service worker asks of every frame of a tab to give each its path (frame_paths.js):
  // where this frame sits in its parent's document, as far as this frame can tell (its path index
  // when the parent's document is readable from here, else its index among the parent's
  // window.frames, which a frame in a shadow tree is not part of), and, for the frames inside this
  // document, the index of each in window.frames (null for one in a shadow tree), in path order.
  function frameReport() {
    const report = { url: location.href, title: document.title };
    if (window !== window.parent) {
      let frameElement = null;
      try {
        frameElement = window.frameElement;
      } catch {
        // A parent of another origin.
      }
      const index = frameElement ? framesOf(frameElement.ownerDocument).indexOf(frameElement) : -1;
      if (index >= 0) {
        report.index = index + 1;
      } else {
        const parent = window.parent;
        for (let at = 0; at < parent.length; at++) {
          if (parent[at] === window) report.windowIndex = at;
        }
      }
    }
    const frames = framesOf(document);
    if (frames.length > 0) {
      report.children = frames.map((element) => {
        const child = /** @type {HTMLIFrameElement} */ (element).contentWindow;
        for (let at = 0; at < window.length; at++) if (window[at] === child) return at;
        return null;
      });
    }
    return report;
  }

  globalThis.quorvaneTree = {
    PageError, walk, documentAt, pathOf, offsetOf, rectInTop, elementAt, frameDocument, framePath, framePathsIn,
    isFrame, shadowOf, slottedIn, rootsOf, frameReport,
  };
})();
