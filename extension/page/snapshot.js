// Injected into a managed page's isolated world after text_budget.js, page/tree.js,
// page/input.js, page/protected.js and page/sight.js, before page_agent.js: reads a document the
// way a person sees it (visibility, roles, names, visible text), takes snapshots of it, and hands
// out and resolves the element references that a snapshot carries ("e1", "e2", ...). The service
// worker hands every page call a block of numbers that no other document of the browser session
// is given (refs.js), so a ref names one element of one document and a ref kept from another
// document (before a navigation, another tab, another frame) is never taken for one of this
// document's. The agent stays loaded for the life of the document, so a ref remains valid for
// later calls on the same document; refs also reach elements in shadow roots (closed ones too)
// and same-origin frames, which the snapshot reads with their frame paths ("0.1"), for as long as
// that frame still shows the document the ref was given in. A ref holds its element weakly: a
// removed element is not kept alive by it.
//
// One walk over the document gives a snapshot's text, with each control on a line of its own
// where it stands in the page: its role, its ref, its state in brackets when it has one, and its
// name ("button e12 Save", "textbox e13 [value=\"Ada\"] Name", "checkbox e14 [checked] Remember me").
// Text that only repeats a control's name (a link's or button's own text, a field's label next to
// it) is not written twice, and lines of nothing but punctuation are left out. Text is what a
// person could see by scrolling: text with no size, no contrast against what is painted behind
// it, clipped away, outside the scrollable page or covered by an opaque element is left out and
// only counted (`invisibleTextLeftOut`). Controls keep their accessible names, also names from
// visually hidden labels. Everything read from the page is cut by whole code points and kept
// within byte budgets (text_budget.js), controls before text, so that a snapshot always fits the
// connector's frame; what was cut is marked `truncated: true` and said in `leftOut`, with the
// sections that snapshot_region can read.
(() => {
  if (globalThis.quorvaneSnapshot) return;
  const tree = globalThis.quorvaneTree;
  const { PageError } = tree;
  const budget = globalThis.quorvaneText;
  const sight = globalThis.quorvaneSight;
  const { isProtected, refuseValueProbe } = globalThis.quorvaneProtected;
  const { disabledReason } = globalThis.quorvaneInput;
  const { roleOf, isControl, ariaState, MAY_BE_CONTROL } = globalThis.quorvaneRoles;

  const MAX_NAME = 180;
  const MAX_VALUE = 4000;
  const MAX_TITLE = 1000;
  const MAX_URL_BYTES = 8192;
  const MAX_OPTIONS = 100;
  // A snapshot's text and controls share SNAPSHOT_BUDGET_BYTES of JSON, which leaves room in the
  // connector's 262,144-byte frame for the rest of the reply. Controls come first, up to
  // CONTROLS_BUDGET_BYTES; text always keeps at least MIN_TEXT_BYTES.
  const SNAPSHOT_BUDGET_BYTES = 240000;
  const CONTROLS_BUDGET_BYTES = 200000;
  const MIN_TEXT_BYTES = 40000;
  // A walk that has not ended by then stops where it is and says so: a huge page still answers
  // well within the connector's 10 s time limit (a call may ask for less, for its frames' sake).
  const WALK_TIME_MS = 5000;
  // At most this many pieces of text per snapshot are hit-tested for an opaque element on top.
  const MAX_COVER_CHECKS = 400;
  // Sections whose text was cut, named in `leftOut` so that snapshot_region can read them.
  const MAX_SECTIONS_NAMED = 20;
  // A line of nothing but punctuation (separators, pilcrows, bullets) says nothing.
  const NOISE = /^[\p{P}\s|]+$/u;
  // Elements whose content is not page text (a select's options are listed with the control).
  const NOT_TEXT = new Set(['script', 'style', 'template', 'noscript', 'select', 'textarea', 'option', 'datalist', 'head']);
  // Elements that paint their content as a picture: what lies under them is covered.
  const PICTURES = new Set(['img', 'video', 'canvas', 'svg', 'iframe', 'frame', 'embed', 'object', 'picture']);

  // refs: number -> WeakRef(element), so that a ref never keeps a removed element alive.
  const elementsByRef = new Map();
  const refByElement = new WeakMap();
  // The next number to give, the end of the block the running call may give from, and the
  // numbers this document has given ([from, to) pairs).
  let nextRef = 1;
  let refLimit = Infinity;
  let blockStart = 1;
  const givenBlocks = [];
  const cutTo = (text, limits) => budget.cut(text, limits)[0];

  const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();

  // Opens the block of numbers {from, to} that the running page call may give (none given: this
  // document's own counter, unbounded).
  function beginRefs(block) {
    if (block && Number.isSafeInteger(block.from) && Number.isSafeInteger(block.to)) {
      nextRef = Math.max(nextRef, block.from);
      refLimit = block.to;
    } else {
      refLimit = Infinity;
    }
    blockStart = nextRef;
  }

  // Closes the running call's block; returns the first number not given.
  function endRefs() {
    if (nextRef > blockStart) {
      const last = givenBlocks[givenBlocks.length - 1];
      if (last && last[1] === blockStart) last[1] = nextRef;
      else givenBlocks.push([blockStart, nextRef]);
    }
    refLimit = Infinity;
    return nextRef;
  }

  const wasGiven = (number) => givenBlocks.some(([from, to]) => number >= from && number < to) ||
    (number >= blockStart && number < nextRef);

  // The element's ref, given now if it has none; undefined when the call's block is used up.
  function refFor(element) {
    let ref = refByElement.get(element);
    if (!ref) {
      if (nextRef >= refLimit) return undefined;
      ref = `e${nextRef++}`;
      refByElement.set(element, ref);
      elementsByRef.set(ref, new WeakRef(element));
    }
    return ref;
  }

  // Forgets the refs of elements that are gone, so that the table does not grow for ever on a
  // page that keeps replacing its content.
  function pruneRefs() {
    for (const [ref, weak] of elementsByRef) {
      const element = weak.deref();
      if (!element || !element.isConnected) elementsByRef.delete(ref);
    }
  }

  // Whether doc is the document that its frame shows now (an old document of a frame that has
  // navigated keeps its nodes, but nothing a person sees).
  function isActiveDocument(doc) {
    for (let current = doc; current !== document;) {
      const frameElement = current.defaultView?.frameElement;
      if (!frameElement || tree.frameDocument(frameElement) !== current) return false;
      current = frameElement.ownerDocument;
    }
    return true;
  }

  function isVisible(element) {
    if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    const rect = element.getBoundingClientRect();
    return rect.width > 0 || rect.height > 0;
  }

  // A control's accessible name. It may come from text that only a screen reader gets (a visually
  // hidden label): that is the control's name, not free-standing page text. `whole` when the name
  // is all of the control's own text, which the snapshot then does not write a second time.
  function namingOf(element) {
    const labelledBy = clean(element.getAttribute('aria-labelledby'));
    let name = labelledBy &&
      labelledBy.split(' ').map((id) => rootOf(element).getElementById(id)?.innerText || '').join(' ');
    name = clean(name) || clean(element.getAttribute('aria-label'));
    if (!name && element.labels?.length) name = clean(element.labels[0].innerText);
    if (!name && element.localName === 'input' && ['button', 'submit', 'reset'].includes(element.type)) {
      name = clean(element.value);
    }
    let whole = false;
    if (!name && !['input', 'textarea', 'select'].includes(element.localName)) {
      name = clean(element.innerText);
      whole = name !== '';
    }
    name = name || clean(element.getAttribute('placeholder')) || clean(element.getAttribute('title')) ||
      clean(element.getAttribute('alt'));
    const [kept, wasCut] = budget.cut(name, { maxUnits: MAX_NAME });
    return { name: kept, whole: whole && !wasCut };
  }

  const nameOf = (element) => namingOf(element).name;

  const rootOf = (element) => /** @type {Document | ShadowRoot} */ (element.getRootNode());

  // A select's options by their labels (a select step takes a label or a value).
  function optionsOf(element) {
    const labels = [...element.options].slice(0, MAX_OPTIONS).map((option) => cutTo(clean(option.label), { maxUnits: MAX_NAME }));
    const disabled = [...element.options].slice(0, MAX_OPTIONS).filter((option) => option.disabled)
      .map((option) => cutTo(clean(option.label), { maxUnits: MAX_NAME }));
    const more = element.options.length > MAX_OPTIONS ? ` optionCount=${element.options.length}` : '';
    return `options=${JSON.stringify(labels)}${disabled.length > 0 ? ` disabledOptions=${JSON.stringify(disabled)}` : ''}${more}`;
  }

  // A control's line: role, ref, its state in brackets when it has one (a value, checked,
  // disabled, protected, a select's options, a file input's files), then its name.
  function controlLine(element, ref, modal) {
    const { name, whole } = namingOf(element);
    const parts = [];
    const field = ['input', 'textarea', 'select'].includes(element.localName);
    const secret = field && isProtected(element);
    let truncated = false;
    if (secret) {
      parts.push('protected');
    } else if (element.localName === 'select') {
      const selected = element.selectedOptions[0];
      if (selected) parts.push(`value=${JSON.stringify(cutTo(clean(selected.label), { maxUnits: MAX_NAME }))}`);
      parts.push(optionsOf(element));
    } else if (field && !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'image'].includes(element.type)) {
      const [value, wasCut] = budget.cut(element.value, { maxUnits: MAX_VALUE });
      if (value) parts.push(`value=${JSON.stringify(value)}`);
      if (wasCut) {
        parts.push('cut');
        truncated = true;
      }
    }
    if ((element.type === 'checkbox' || element.type === 'radio') && element.checked) parts.push('checked');
    parts.push(...ariaState(element));
    if (element.localName === 'input' && element.type === 'file' && element.files.length > 0) {
      parts.push(`files=${JSON.stringify([...element.files].map((file) => file.name))}`);
    }
    if (disabledReason(element, modal)) parts.push('disabled');
    const state = parts.length > 0 ? ` [${parts.join(' ')}]` : '';
    return { line: `${roleOf(element)} ${ref}${state}${name ? ` ${name}` : ''}`, name, whole, truncated };
  }

  const urlText = (url) => cutTo(url, { maxBytes: MAX_URL_BYTES });

  const rectOf = (entry) => {
    entry.rect ??= entry.element.getBoundingClientRect();
    return entry.rect;
  };

  const intersects = (rect, box) =>
    rect.right > box.left && rect.bottom > box.top && rect.left < box.right && rect.top < box.bottom;

  const meet = (box, rect) => ({
    left: Math.max(box.left, rect.left), top: Math.max(box.top, rect.top),
    right: Math.min(box.right, rect.right), bottom: Math.min(box.bottom, rect.bottom),
  });

  // The part of doc's viewport that shows in this agent's viewport, in doc's own coordinates.
  function viewOf(doc) {
    const view = doc.defaultView;
    const own = { left: 0, top: 0, right: view?.innerWidth ?? 0, bottom: view?.innerHeight ?? 0 };
    if (doc === document) return own;
    const offset = tree.offsetOf(doc);
    return meet(own, {
      left: -offset.left, top: -offset.top, right: window.innerWidth - offset.left, bottom: window.innerHeight - offset.top,
    });
  }

  // What the walk of one document knows about an element while it reads the element's content:
  // the element, its computed style, and what its ancestors do to everything inside them.
  /** @typedef {{left: number, top: number, right: number, bottom: number}} Box */
  // The boxes around an element that paint a background (innermost first): its colour, or null
  // for a picture or background image.
  /** @typedef {{color: number[] | null, entry: any, up: any}} Backdrop */
  /**
   * @typedef {{
   *   element: Element, style: CSSStyleDeclaration, rect: DOMRect | null,
   *   opacity: number, hidden: boolean, clip: Box | null, reach: Box | null,
   *   background: number[] | null, skip: boolean, block: any, display: string, named: boolean,
   *   floats: boolean, backdrop: Backdrop | null, layer: {element: Element, z: number} | null,
   *   verdict?: boolean | 'unsure', indented?: boolean, nearCover?: boolean,
   * }} Context
   */

  const isScroller = (style) => ['auto', 'scroll'].includes(style.overflowX) || ['auto', 'scroll'].includes(style.overflowY);

  // The whole area that scrolling the box of element (or the document, for its root) can bring
  // into view, in viewport coordinates. Content to the start side of it can never be seen;
  // right-to-left content may extend to the left.
  function reachOf(element, rect, style) {
    const isRoot = element === element.ownerDocument.documentElement;
    const view = element.ownerDocument.defaultView;
    const left = isRoot ? -(view?.scrollX ?? 0) : rect.left + element.clientLeft - element.scrollLeft;
    const top = isRoot ? -(view?.scrollY ?? 0) : rect.top + element.clientTop - element.scrollTop;
    return {
      left: style.direction === 'rtl' ? -Infinity : left, top,
      right: style.direction === 'rtl' ? Infinity : left + Math.max(element.scrollWidth, isRoot ? view?.innerWidth ?? 0 : 0),
      bottom: top + Math.max(element.scrollHeight, isRoot ? view?.innerHeight ?? 0 : 0),
    };
  }

  const isPositioned = (position) => position === 'absolute' || position === 'fixed';
  const zOf = (style) => (style.zIndex === 'auto' ? 0 : parseInt(style.zIndex, 10) || 0);
  // Whether box outer holds box inner (to within a pixel).
  const holds = (outer, inner) => outer.left <= inner.left + 1 && outer.top <= inner.top + 1 &&
    outer.right >= inner.right - 1 && outer.bottom >= inner.bottom - 1;
  const paints = (element, backgroundColor, backgroundImage) =>
    PICTURES.has(element.localName) || backgroundImage !== 'none' || sight.isOpaque(backgroundColor);

  // The context of an element's content, from its computed style and its parent's context; null
  // when nothing inside it can show (display: none, or outside a viewport snapshot's view).
  // Cheapest first: a plain inline element (most of a page's elements) costs four style reads.
  function enter(element, parent, state, view) {
    const style = getComputedStyle(element);
    const display = style.display;
    if (display === 'none') return null;
    /** @type {Context} */
    const entry = {
      element, style, rect: null, opacity: parent.opacity, hidden: parent.hidden, clip: parent.clip,
      reach: parent.reach, background: parent.background, skip: false, block: parent.block, display, named: parent.named,
      floats: parent.floats, backdrop: parent.backdrop, layer: parent.layer,
    };
    if (!parent.element) entry.reach = reachOf(element, rectOf(entry), style);
    if (display === 'contents') return entry;
    if (state.scope === 'viewport') {
      const rect = rectOf(entry);
      if (rect.width > 0 && rect.height > 0 && !intersects(rect, view) && style.position !== 'fixed') return null;
    }
    const opacity = style.opacity;
    if (opacity !== '1') {
      entry.opacity *= parseFloat(opacity);
      if (entry.opacity <= 0.05) entry.hidden = true;
    }
    const backgroundColor = style.backgroundColor;
    const backgroundImage = style.backgroundImage;
    const color = backgroundImage === 'none' ? sight.parseColor(backgroundColor) : null;
    if (backgroundImage !== 'none') {
      entry.background = null;
    } else if (!color) {
      entry.background = null;
    } else if (color[3] >= 1) {
      entry.background = color;
    } else if (color[3] > 0 && entry.background) {
      entry.background = sight.over(color, entry.background);
    }
    const clipPath = style.clipPath;
    if (clipPath !== 'none') {
      const rect = rectOf(entry);
      if (sight.clipPathHidesAll(clipPath, rect.width, rect.height)) entry.hidden = true;
    }
    if (display === 'inline') return entry;
    if (!display.startsWith('inline')) entry.block = entry;
    if (backgroundImage !== 'none' || PICTURES.has(element.localName)) entry.backdrop = { color: null, entry, up: parent.backdrop };
    else if (color && color[3] >= 1) entry.backdrop = { color, entry, up: parent.backdrop };
    const position = style.position;
    if (position !== 'static') entry.layer = { element, z: zOf(style) };
    if (isPositioned(position) || position === 'sticky') {
      const rect = rectOf(entry);
      if (isPositioned(position)) {
        if (style.clip !== 'auto' && sight.clipHidesAll(style.clip, rect.width, rect.height)) entry.hidden = true;
        // Positioned boxes may lie over anything: the ancestors' background says nothing then,
        // and what lies behind them is found from where they are.
        if (!sight.isOpaque(backgroundColor)) {
          entry.background = null;
          entry.floats = true;
        }
        if (entry.reach && rect.width + rect.height > 0 && !intersects(rect, entry.reach)) entry.hidden = true;
      }
      if (!entry.hidden && (state.scope !== 'viewport' || intersects(rect, view)) && paints(element, backgroundColor, backgroundImage) &&
          parseFloat(opacity) >= 1) state.covers.push({ element, rect, z: zOf(style) });
    }
    const overflowX = style.overflowX;
    const overflowY = style.overflowY;
    if (overflowX !== 'visible' || overflowY !== 'visible') {
      const rect = rectOf(entry);
      if (sight.boxTooSmall(rect.width, rect.height)) entry.hidden = true;
      const clips = (value) => value === 'hidden' || value === 'clip';
      const fits = element.scrollWidth <= element.clientWidth && element.scrollHeight <= element.clientHeight;
      if (fits) {
        // Nothing of its content lies outside the box: it clips nothing.
      } else if (clips(overflowX) && clips(overflowY) || !isScroller(style)) {
        const box = {
          left: clips(overflowX) ? rect.left : -Infinity, right: clips(overflowX) ? rect.right : Infinity,
          top: clips(overflowY) ? rect.top : -Infinity, bottom: clips(overflowY) ? rect.bottom : Infinity,
        };
        entry.clip = entry.clip ? meet(entry.clip, box) : box;
      } else if (parent.element) {
        // A box a person can scroll: its content may be brought into it, wherever it lies now.
        if (entry.clip && !intersects(rect, entry.clip)) entry.hidden = true;
        entry.clip = null;
        entry.reach = reachOf(element, rect, style);
      }
    }
    if (style.contentVisibility === 'hidden') entry.skip = true;
    return entry;
  }

  // The walk's state for one snapshot or region: one text per document, controls, frames, counts.
  // `checks: false` leaves out every check of whether text can be seen; only a measurement of
  // what those checks cost asks for that.
  function reader({ scope, deadline, limit = SNAPSHOT_BUDGET_BYTES, checks = true }) {
    const total = Math.max(1000, Math.min(limit, SNAPSHOT_BUDGET_BYTES));
    const state = {
      scope, deadline, limit: total, sight: checks !== false,
      controlLimit: Math.min(CONTROLS_BUDGET_BYTES, Math.floor((total * 5) / 6)), minText: Math.min(MIN_TEXT_BYTES, Math.floor(total / 6)),
      textBytes: 0, textFull: false, textFullAt: 0,
      controlBytes: 0, controlsFull: false, controlsCut: 0, valuesCut: false,
      invisible: 0, coverChecks: 0, stopped: false, visited: 0,
      sections: [], covers: [],
    };
    return state;
  }

  // Reads one document (or one element's subtree, for a region) in tree order, shadow
  // trees included (light children only where a slot shows them); calls onFrame(frameElement,
  // entry) for each frame element it meets. Returns the document's lines: {text, at} for text
  // (at: where it stands in all the text read so far, in bytes), {text, control: true} for a
  // control.
  function readDocument(state, start, context, frame, onFrame) {
    const doc = start.ownerDocument ?? /** @type {Document} */ (start);
    const view = viewOf(doc);
    const coversBefore = state.covers.length;
    // The pieces of text that show and the controls, in order; `line` marks a piece that starts
    // a line.
    const pieces = [];
    let breakPending = true;
    // White space met since the last piece (a space between this piece and the next), and the
    // indentation of a preformatted line that starts with the next piece.
    let spacePending = false;
    let indentPending = '';

    // Whether a person could see the text of text node `node`, whose parent's context is `entry`;
    // undefined when the text lies outside a viewport snapshot's view (not counted as invisible),
    // 'backdrop' when that depends on what is painted behind it (its colour matches its ancestors'
    // background, or it is positioned over a background not known yet), which is asked later, as
    // is whether an opaque element lies on top of it, of the pieces that remain.
    function textShows(node, entry) {
      if (!state.sight) return true;
      const verdict = styleVerdict(entry);
      if (verdict === false) return false;
      const unsure = verdict === 'unsure';
      if (state.scope !== 'viewport' && !entry.clip && !unsure) return true;
      let rect = rectOf(entry);
      if (rect.width === 0 && rect.height === 0) {
        rect = textRect(node);
        if (rect.width === 0 && rect.height === 0) return false;
      }
      if (state.scope === 'viewport' && !intersects(rect, view)) return undefined;
      if (entry.clip && !intersects(rect, entry.clip)) return false;
      return unsure ? 'backdrop' : true;
    }

    // Whether a block's text is indented off the page (text-indent applies to the block's lines,
    // so it is read once per block).
    const indentedAway = (block) => {
      block.indented ??= parseFloat(block.style.textIndent) < -999;
      return block.indented;
    };

    // What the style of the text's element says, read once for all its text: false when the text
    // cannot show, 'unsure' when that depends on what is painted behind it, else true.
    function styleVerdict(entry) {
      if (entry.verdict !== undefined) return entry.verdict;
      const style = entry.style;
      let verdict = /** @type {boolean | 'unsure'} */ (true);
      if (entry.hidden || style.visibility !== 'visible') {
        verdict = false;
      } else if (sight.fontTooSmall(style.fontSize) || indentedAway(entry.block ?? entry)) {
        verdict = false;
      } else {
        const fill = style.webkitTextFillColor;
        if (sight.isTransparent(fill) && style.webkitBackgroundClip !== 'text' && style.backgroundClip !== 'text' &&
            !(parseFloat(style.webkitTextStrokeWidth) > 0)) verdict = false;
        else if (entry.background ? !sight.showsOn(fill, entry.background) : entry.floats) verdict = 'unsure';
      }
      entry.verdict = verdict;
      return verdict;
    }

    const textRect = (node) => {
      const range = doc.createRange();
      range.selectNodeContents(node);
      return range.getBoundingClientRect();
    };

    // The background of the document's canvas: the root's, else the body's, else white; null when
    // one of them paints a picture (it could lie anywhere).
    let canvasColor;
    function canvas() {
      if (canvasColor === undefined) {
        const styles = [doc.documentElement, doc.body].filter(Boolean).map((element) => getComputedStyle(element));
        canvasColor = styles.some((style) => style.backgroundImage !== 'none') ? null
          : styles.map((style) => sight.parseColor(style.backgroundColor)).find((color) => color && color[3] >= 1) ?? sight.WHITE;
      }
      return canvasColor;
    }
    const showsOnCanvas = (fill) => {
      const color = canvas();
      return !color || sight.showsOn(fill, color);
    };

    // Whether text stands out from what is painted behind its middle. In view the page says what
    // lies there; out of view (or past the hit-test budget), the backgrounds of the boxes around
    // the text that hold it say so, unless a positioned box that paints (a picture, a panel) meets
    // the text, which could lie behind it.
    function showsOnBackdrop(node, entry, covers) {
      const fill = entry.style.webkitTextFillColor;
      const rect = textRect(node);
      if (rect.width === 0 || rect.height === 0) return true;
      const x = rect.left + rect.width / 2;
      const y = rect.top + rect.height / 2;
      if (x >= view.left && x < view.right && y >= view.top && y < view.bottom && state.coverChecks < MAX_COVER_CHECKS) {
        state.coverChecks++;
        const stack = rootOf(entry.element).elementsFromPoint(x, y);
        const at = stack.indexOf(entry.element);
        if (at >= 0) {
          for (const below of stack.slice(at + 1)) {
            const style = getComputedStyle(below);
            if (PICTURES.has(below.localName) || style.backgroundImage !== 'none') return true;
            const color = sight.parseColor(style.backgroundColor);
            if (color && color[3] >= 1) return sight.showsOn(fill, color);
          }
          return showsOnCanvas(fill);
        }
      }
      if (covers.some((cover) => intersects(rect, cover.rect) && !cover.element.contains(entry.element))) return true;
      for (let backdrop = entry.backdrop; backdrop; backdrop = backdrop.up) {
        if (!holds(rectOf(backdrop.entry), rect)) continue;
        return backdrop.color ? sight.showsOn(fill, backdrop.color) : true;
      }
      return showsOnCanvas(fill);
    }

    // Whether an opaque element that is not the text's own lies on top of the text at its middle
    // and both ends. Asked only of text that meets one of the opaque positioned boxes. In view the
    // page says what is on top; out of view (a full-page snapshot), a box that holds the text and
    // paints after it does: a positioned box paints over the text outside positioned boxes unless
    // its z-index is negative, and over the text of another positioned box when its z-index is
    // higher, or equal and it comes later in the document.
    function isCovered(node, entry, covers) {
      const block = entry.block ?? entry;
      if (block.element) {
        block.nearCover ??= covers.some((cover) => intersects(rectOf(block), cover.rect));
        if (!block.nearCover) return false;
      }
      const rect = textRect(node);
      if (rect.width === 0 || rect.height === 0 || !covers.some((cover) => intersects(rect, cover.rect))) return false;
      const y = rect.top + rect.height / 2;
      const inset = Math.min(2, rect.width / 4);
      const points = [rect.left + rect.width / 2, rect.left + inset, rect.right - inset];
      const inView = y >= view.top && y < view.bottom && points.every((x) => x >= view.left && x < view.right);
      if (!inView || state.coverChecks >= MAX_COVER_CHECKS) {
        const layer = entry.layer;
        const z = layer ? layer.z : 0;
        return covers.some((cover) => {
          if (!holds(cover.rect, rect) || cover.element.contains(entry.element)) return false;
          if (cover.z !== z) return cover.z > z;
          if (!layer) return cover.z >= 0;
          return (layer.element.compareDocumentPosition(cover.element) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
        });
      }
      state.coverChecks++;
      const root = rootOf(entry.element);
      for (const x of points) {
        const top = root.elementFromPoint(x, y);
        if (!top || top === entry.element || entry.element.contains(top) || top.contains(entry.element)) return false;
        const style = getComputedStyle(top);
        if (!paints(top, style.backgroundColor, style.backgroundImage) || parseFloat(style.opacity) < 1) return false;
      }
      return true;
    }

    function onText(node, entry) {
      if (state.textFull || entry.named) return;
      const raw = node.data;
      const whiteSpace = entry.style.whiteSpace;
      const preformatted = whiteSpace.startsWith('pre') || whiteSpace === 'break-spaces';
      if (!preformatted) {
        const text = clean(raw);
        if (!text) {
          if (raw) spacePending = true;
          return;
        }
        if (/^\s/.test(raw)) spacePending = true;
        if (!readable(node, entry)) return;
        add(text, node, entry);
        spacePending = /\s$/.test(raw);
        return;
      }
      // Preformatted text (code) keeps its lines and their indentation.
      if (!raw.trim()) {
        if (raw.includes('\n')) {
          breakPending = true;
          indentPending = raw.slice(raw.lastIndexOf('\n') + 1).replace(/\t/g, '    ');
        } else if (breakPending) {
          indentPending += raw.replace(/\t/g, '    ');
        } else {
          spacePending = true;
        }
        return;
      }
      if (!readable(node, entry)) return;
      raw.split('\n').forEach((segment, index) => {
        if (index > 0) {
          breakPending = true;
          indentPending = '';
        }
        const trimmed = segment.replace(/\s+$/, '');
        if (!trimmed.trim()) {
          if (index > 0) indentPending = segment.replace(/\t/g, '    ');
          else if (segment) spacePending = true;
          return;
        }
        const lead = /^\s*/.exec(trimmed)[0];
        if (breakPending) {
          add(`${indentPending}${trimmed.replace(/\t/g, '    ')}`, node, entry);
        } else {
          if (lead) spacePending = true;
          add(trimmed.slice(lead.length), node, entry);
        }
        spacePending = /\s$/.test(segment);
      });
    }

    // Whether the text of node can be read by a person (counted when not); 'backdrop' when that
    // depends on what is painted behind it.
    let check = false;
    function readable(node, entry) {
      const shows = textShows(node, entry);
      if (shows === false) state.invisible++;
      check = shows === 'backdrop';
      return shows === true || shows === 'backdrop';
    }

    function add(text, node, entry) {
      pieces.push({ text, line: breakPending, space: spacePending, node, entry, at: state.textBytes, check });
      breakPending = false;
      spacePending = false;
      indentPending = '';
      state.textBytes += text.length + 1;
      if (state.textBytes > state.limit) {
        state.textFull = true;
        state.textFullAt = state.textBytes;
      }
    }

    // The document's open modal dialog, looked up once for all its controls.
    let modal;
    function considerControl(element, entry) {
      if (state.controlsFull) {
        state.controlsCut++;
        return;
      }
      if (entry.opacity <= 0 || entry.style.visibility !== 'visible') return;
      const rect = rectOf(entry);
      if (rect.width === 0 && rect.height === 0) return;
      if (state.scope === 'viewport' && !intersects(rect, view)) return;
      const ref = refFor(element);
      if (!ref) {
        state.controlsCut++;
        return;
      }
      if (modal === undefined) modal = doc.querySelector('dialog:modal');
      const control = controlLine(element, ref, modal);
      const size = budget.jsonBytes(control.line) + 2;
      if (state.controlBytes + size > state.controlLimit) {
        state.controlsFull = true;
        state.controlsCut++;
        return;
      }
      state.controlBytes += size;
      if (control.truncated) state.valuesCut = true;
      // Its own text is its name: not written again.
      if (control.whole) entry.named = true;
      pieces.push({ control: control.line, name: control.name, size });
    }

    const isBlock = (display) => !display.startsWith('inline') && display !== 'contents';

    // Iterative, so that a deeply nested page cannot overflow the stack: each element is entered,
    // its children (shadow tree first, then the light children it renders) are read, and it is
    // left; a block element starts and ends a line.
    /** @type {any[]} */
    const stack = [{ node: start, parent: context }];
    while (stack.length > 0) {
      const item = stack.pop();
      if (item.leave) {
        breakPending = true;
        continue;
      }
      const { node, parent } = item;
      if (++state.visited % 256 === 0 && performance.now() > state.deadline) {
        state.stopped = true;
        break;
      }
      if (node.nodeType === Node.TEXT_NODE) {
        onText(/** @type {Text} */ (node), parent);
        continue;
      }
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      const element = /** @type {Element} */ (node);
      const entry = element === context.element ? context : enter(element, parent, state, view);
      if (!entry) continue;
      if (tree.isFrame(element)) {
        onFrame(element, entry);
        continue;
      }
      const name = element.localName;
      if (isControl(element)) considerControl(element, entry);
      if (name === 'h1' || name === 'h2' || name === 'h3') noteSection(element, state);
      if (NOT_TEXT.has(name) || entry.skip) continue;
      if (state.textFull && state.controlsFull) {
        state.stopped = true;
        break;
      }
      const block = isBlock(entry.display);
      if (block) {
        breakPending = true;
        stack.push({ leave: true });
      }
      const children = element.childNodes;
      const closed = name === 'details' && !(/** @type {HTMLDetailsElement} */ (element).open);
      // Shadow trees, closed ones too; light children that one does not show through a slot are
      // not rendered.
      const shadow = tree.shadowOf(element);
      const shown = shadow ? tree.slottedIn(shadow) : null;
      for (let index = children.length - 1; index >= 0; index--) {
        const child = children[index];
        if (closed && /** @type {Element} */ (child).localName !== 'summary') continue;
        if (shown && !shown.has(child)) continue;
        stack.push({ node: child, parent: entry });
      }
      if (shadow) {
        const inner = shadow.childNodes;
        for (let index = inner.length - 1; index >= 0; index--) stack.push({ node: inner[index], parent: entry });
      }
    }

    // What an opaque element covers is known only once the whole document has been read.
    const covers = state.covers.slice(coversBefore);
    /** @type {{text: string, control?: boolean, at?: number, size?: number}[]} */
    const lines = [];
    let line = '';
    let lineAt = 0;
    // The name of the control just written: a label right after it that only repeats it is
    // left out.
    let repeated = null;
    const flush = () => {
      const last = lines[lines.length - 1];
      if (line && !NOISE.test(line) && !(last && !last.control && last.text === line)) lines.push({ text: line, at: lineAt });
      line = '';
    };
    for (const piece of pieces) {
      if (piece.control !== undefined) {
        // A label right before the control that only repeats its name.
        if (piece.name && line === piece.name) line = '';
        flush();
        lines.push({ text: piece.control, control: true, size: piece.size });
        repeated = piece.name || null;
        continue;
      }
      if (piece.check && !showsOnBackdrop(piece.node, piece.entry, covers) ||
          state.sight && covers.length > 0 && isCovered(piece.node, piece.entry, covers)) {
        state.invisible++;
        continue;
      }
      const sameLine = !piece.line;
      if (repeated !== null && sameLine && !line && piece.text === repeated) {
        repeated = null;
        continue;
      }
      repeated = null;
      if (piece.line && line) flush();
      if (!line) lineAt = piece.at;
      line = !line ? piece.text : `${line}${piece.space ? ' ' : ''}${piece.text}`;
    }
    flush();
    return lines;
  }

  // A heading met at this point of the text: if the text is cut before it, the section it heads
  // is named in `leftOut` with a locator that snapshot_region takes.
  function noteSection(heading, state) {
    const section = heading.closest('section[id], article[id], [role="region"][id], div[id]') ?? (heading.id ? heading : null);
    if (!section) return;
    state.sections.push({ at: state.textBytes, name: clean(heading.textContent), id: section.id });
  }

  const TOP = {
    element: null, style: null, rect: null, opacity: 1, hidden: false, clip: null, reach: null, background: sight.WHITE, skip: false,
    block: null, display: 'block', named: false, floats: false, backdrop: null, layer: null,
  };

  // The context of an element for a region: what its ancestors (across shadow roots, not
  // across frames) do to it; null when it cannot show at all.
  function contextOf(element) {
    const chain = [];
    for (let node = element; node;) {
      chain.unshift(node);
      node = node.parentElement ?? /** @type {any} */ (node.getRootNode()).host ?? null;
    }
    let entry = TOP;
    const view = viewOf(element.ownerDocument);
    const state = reader({ scope: 'full_page', deadline: Infinity });
    for (const ancestor of chain) {
      entry = enter(ancestor, entry, state, view);
      if (!entry) return null;
    }
    return entry;
  }

  // Reads a document and, one after the other, the same-origin frames inside it.
  function readWithFrames(state, doc, frame, out) {
    const root = doc.documentElement;
    if (!root) {
      out.texts.push([]);
      return;
    }
    const frames = [];
    const textIndex = out.texts.length;
    out.texts.push([]);
    out.texts[textIndex] = readDocument(state, root, TOP, frame, (frameElement, entry) => {
      frames.push({ frameElement, entry });
    });
    const paths = frames.length > 0 ? tree.framePathsIn(doc, frame) : null;
    for (const { frameElement } of frames) {
      const path = paths?.get(frameElement);
      if (!path) continue;
      if (state.scope === 'viewport' && !intersects(frameElement.getBoundingClientRect(), viewOf(frameElement.ownerDocument))) continue;
      const child = tree.frameDocument(frameElement);
      if (!child) {
        // The service worker reads it through its own injection into that frame's document.
        out.frames.push({ frame: path, url: urlText(frameElement.src) || null, crossOrigin: true });
        continue;
      }
      const described = { frame: path, url: child.location ? urlText(child.location.href) : null, title: cutTo(child.title, { maxUnits: MAX_TITLE }) };
      out.frames.push(described);
      described.textIndex = out.texts.length;
      readWithFrames(state, child, path, out);
    }
  }

  // Fits the lines of all documents into the state's budget: controls first (up to their share),
  // text in order in what is left. Returns each document's text and what did not fit.
  function fit(state, texts) {
    let controlRoom = state.limit - state.minText;
    let controlsLeftOut = state.controlsCut;
    let textRoom = state.limit;
    for (const lines of texts) {
      for (const line of lines) {
        if (!line.control) continue;
        if (line.size > controlRoom) {
          line.dropped = true;
          controlsLeftOut++;
          controlRoom = 0;
        } else {
          controlRoom -= line.size;
          textRoom -= line.size;
        }
      }
    }
    let cutAt = state.textFull ? state.textFullAt : null;
    const joined = texts.map((lines) => {
      const kept = [];
      for (const line of lines) {
        if (line.control) {
          if (!line.dropped) kept.push(line.text);
          continue;
        }
        if (cutAt !== null && line.at >= cutAt) continue;
        const size = budget.jsonBytes(line.text) + 2;
        if (size <= textRoom) {
          textRoom -= size;
          kept.push(line.text);
          continue;
        }
        cutAt = line.at;
        const [part] = budget.cut(line.text, { maxBytes: Math.max(0, textRoom - 2) });
        textRoom = 0;
        if (part) kept.push(part);
      }
      return kept.join('\n');
    });
    return { joined, controlsLeftOut, cutAt };
  }

  function snapshot({ scope = 'viewport', budget: replyBytes = SNAPSHOT_BUDGET_BYTES, time = WALK_TIME_MS, checks = true } = {}) {
    pruneRefs();
    const state = reader({ scope, deadline: performance.now() + Math.min(time, WALK_TIME_MS), limit: replyBytes, checks });
    const out = { texts: [], frames: [] };
    readWithFrames(state, document, '0', out);
    const { joined, controlsLeftOut, cutAt } = fit(state, out.texts);
    const result = {
      url: urlText(location.href),
      title: cutTo(document.title, { maxUnits: MAX_TITLE }),
      viewport: { width: window.innerWidth, height: window.innerHeight, devicePixelRatio: window.devicePixelRatio },
      text: joined[0] ?? '',
    };
    const frames = out.frames.map(({ textIndex, ...frame }) => (textIndex === undefined ? frame : { ...frame, text: joined[textIndex] }));
    if (frames.length > 0) result.frames = frames;
    if (state.invisible > 0) result.invisibleTextLeftOut = state.invisible;
    const leftOut = leftOutOf(state, cutAt, controlsLeftOut);
    if (leftOut) result.leftOut = leftOut;
    if (leftOut || state.valuesCut) result.truncated = true;
    return result;
  }

  // What a snapshot could not carry, and where to read it.
  function leftOutOf(state, cutAt, controlsLeftOut) {
    if (cutAt === null && controlsLeftOut === 0 && !state.stopped) return null;
    const leftOut = {};
    if (cutAt !== null) {
      // The section the cut falls in, and every section after it.
      const first = state.sections.findLastIndex((section) => section.at <= cutAt);
      const sections = state.sections.slice(Math.max(0, first));
      leftOut.text = 'The text was cut to fit the reply.';
      if (sections.length > 0) {
        leftOut.sections = sections.slice(0, MAX_SECTIONS_NAMED).map((section) => ({
          name: cutTo(section.name, { maxUnits: 80 }), locator: { css: `#${CSS.escape(section.id)}` },
        }));
        if (sections.length > MAX_SECTIONS_NAMED) leftOut.moreSections = sections.length - MAX_SECTIONS_NAMED;
        leftOut.read = 'Call snapshot_region with a section\'s locator to read its text.';
      }
    }
    if (controlsLeftOut > 0) leftOut.controls = controlsLeftOut;
    if (state.stopped) leftOut.walk = 'The page is too large to read whole in time; the rest of it was not read.';
    return leftOut;
  }

  // Visible text and controls of the one element that the locator or ref matches.
  function region(target) {
    const element = resolve(target);
    const state = reader({ scope: 'full_page', deadline: performance.now() + WALK_TIME_MS });
    const context = contextOf(element);
    const lines = context ? readDocument(state, element, context, tree.pathOf(element) ?? '0', () => {}) : [];
    const { joined, controlsLeftOut, cutAt } = fit(state, [lines]);
    const result = { ref: refFor(element), role: roleOf(element), name: nameOf(element), text: joined[0] };
    if (state.invisible > 0) result.invisibleTextLeftOut = state.invisible;
    if (cutAt !== null || controlsLeftOut > 0 || state.stopped || state.valuesCut) result.truncated = true;
    return result;
  }

  // The visible elements that a locator matches in its frame (the top document when it names
  // none), shadow roots included.
  function candidates(locator) {
    if (!locator.role && !locator.name && !locator.css) {
      throw new PageError('A locator needs a role, a name or a CSS selector.');
    }
    const doc = tree.documentAt(locator.frame);
    const roots = tree.rootsOf(doc);
    refuseValueProbe(locator.css, roots);
    const found = [];
    try {
      for (const root of roots) found.push(...root.querySelectorAll(locator.css || MAY_BE_CONTROL));
    } catch {
      throw new PageError('The CSS selector is not valid.');
    }
    return found.filter((element) => (locator.css || isControl(element) || element.hasAttribute('role')) &&
      isVisible(element) && (!locator.role || roleOf(element) === locator.role) &&
      (!locator.name || nameOf(element) === locator.name));
  }

  // The element that a ref names, while its document is still the one its frame shows, or the one
  // element that a locator matches.
  function resolve({ ref, locator }) {
    if (ref !== undefined) {
      const number = /^e([1-9][0-9]{0,14})$/.exec(String(ref))?.[1];
      if (!number || !wasGiven(Number(number))) {
        throw new PageError(`Unknown reference ${ref}: it was not given for the page now in the tab (it may be from before a navigation). Take a new snapshot.`);
      }
      const element = elementsByRef.get(ref)?.deref();
      if (!element || !element.isConnected || !isActiveDocument(element.ownerDocument)) {
        throw new PageError(`Unknown reference ${ref}: that element is no longer on the page. Take a new snapshot.`);
      }
      if (!isVisible(element)) {
        throw new PageError(`The element of reference ${ref} is no longer visible. Take a new snapshot.`);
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
    clean, refFor, beginRefs, endRefs, resolve, candidates, isVisible, roleOf, nameOf, snapshot, region,
  };
})();
