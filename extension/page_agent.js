// Injected into a managed page's isolated world (chrome.scripting.executeScript), after the page
// files it builds on (tree, input, protected fields, snapshot, links, text entry), into the top
// document or into the document that a call names by its documentId: the operations that act on a
// page (click, fill, ...), and the one entry point, run(operation, args), through which the
// service worker calls every page operation.
// Elements are named by the refs and locators that page/snapshot.js resolves. Every operation
// returns {value} on success or {error: "sentence"} on failure; nothing throws back into the
// service worker.
(() => {
  if (globalThis.quorvanePage) return;
  const tree = globalThis.quorvaneTree;
  const input = globalThis.quorvaneInput;
  const links = globalThis.quorvaneLinks;
  const textEntry = globalThis.quorvaneTextEntry;
  const { PageError } = tree;
  const {
    refFor, beginRefs, endRefs, resolve, candidates, roleOf, nameOf, snapshot, region,
  } = globalThis.quorvaneSnapshot;

  const MAX_FILE_BYTES = 120 * 1024;
  const BLOCKED_WINDOW = 'The page tried to open a new window (blockedWindows), which Chrome blocks ' +
    'because no person clicked; open_tab can open an address as a tab of the space.';

  // What an acting operation reports: the element it acted on, by ref, role and name (so that an
  // agent sees when the page relabelled it since its snapshot), and its frame.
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

  // An element in front of the target, which a person would have hit instead: the page still got
  // the events on the target, but the agent is told.
  const coverReport = (cover) => (cover ? { coveredBy: { role: roleOf(cover), name: nameOf(cover) } } : {});

  // The navigation of element's document that act() starts, if any: `navigatedTo` for one that
  // stayed in the document (a fragment, or one the page took over), else `navigates` with
  // `top: true` when that document is the tab's top document (the service worker then waits for
  // the new document and says where it arrived).
  function navigationDuring(element, act) {
    const view = element.ownerDocument.defaultView;
    const navigation = /** @type {any} */ (view)?.navigation;
    if (!navigation) {
      act();
      return {};
    }
    let started = /** @type {any} */ (null);
    const onNavigate = (/** @type {any} */ event) => {
      started = event;
    };
    navigation.addEventListener('navigate', onNavigate);
    try {
      act();
    } finally {
      navigation.removeEventListener('navigate', onNavigate);
    }
    if (!started || started.defaultPrevented) return {};
    const url = started.destination.url;
    if (view.location.href === url || started.destination.sameDocument) return { navigatedTo: url };
    return { navigates: { url, ...(view === view.top ? { top: true } : {}) } };
  }

  // A click; a link that opens a new tab answers `opensTab` with its address instead of being left
  // to the popup blocker (the service worker opens it in the space), and windows that the page's
  // listeners tried to open and the browser blocked are named in `blockedWindows`. A navigation it
  // starts is reported as navigationDuring says.
  function click(target) {
    const element = resolve(target);
    let cover = null;
    let opensTab = null;
    let navigation = {};
    const blockedWindows = links.blockedWindowsDuring(element, () => {
      opensTab = links.clickOpeningTab(element, () => {
        navigation = navigationDuring(element, () => {
          cover = input.click(element);
        });
      });
    });
    return acted(element, {
      clicked: refFor(element), ...coverReport(cover), ...(opensTab ? { opensTab } : navigation),
      ...(blockedWindows.length > 0 ? { blockedWindows, notOpened: BLOCKED_WINDOW } : {}),
    });
  }

  function doubleClick(target) {
    const element = resolve(target);
    return acted(element, coverReport(input.doubleClick(element)));
  }

  function fill(target, value) {
    const element = resolve(target);
    return acted(element, { filled: refFor(element), ...textEntry.fill(element, value) });
  }

  function focus(target) {
    const element = resolve(target);
    input.focus(element);
    return acted(element, { focused: refFor(element) });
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
    if ((element.localName === 'iframe' || element.localName === 'frame') && !tree.frameDocument(element)) {
      throw new PageError('The point is inside a cross-origin frame; use its documentId from list_frames.');
    }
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
    let binary;
    try {
      binary = atob(base64);
    } catch {
      throw new PageError("The file's base64 text is not valid.");
    }
    if (binary.length > MAX_FILE_BYTES) {
      throw new PageError(`The file has ${binary.length} bytes; at most ${MAX_FILE_BYTES} can be attached.`);
    }
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return acted(element, input.attachFile(element, { filename, bytes, mime }));
  }

  // The address of a visible HTTP(S) link, for the service worker to download.
  function linkAddress(target) {
    const element = resolve(target);
    return acted(element, { url: links.downloadAddress(element) });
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

  // Each operation is named after the tool or run_steps action that asks for it (wait_for asks once
  // per poll).
  const operations = {
    snapshot: (args) => snapshot(args),
    snapshot_region: (args) => region(args.target),
    click: (args) => click(args.target),
    fill: (args) => fill(args.target, args.value),
    focus: (args) => focus(args.target),
    hover: (args) => actOn(args.target, (element) => input.hover(element)),
    double_click: (args) => doubleClick(args.target),
    select: (args) => actOn(args.target, (element) => input.select(element, args.value)),
    press_key: (args) => actOn(args.target, (element) => input.pressKey(element, args.key)),
    scroll: (args) => scroll(args),
    click_point: (args) => clickPoint(args),
    drag_to: (args) => dragTo(args),
    attach_file: (args) => attachFile(args),
    download_link: (args) => linkAddress(args.target),
    wait_for: (args) => check(args),
  };

  // `refs` is the block of ref numbers {from, to} this call may give; the answer's `refsTo` is the
  // first number it did not give.
  globalThis.quorvanePage = {
    run(operation, args, refs) {
      beginRefs(refs);
      try {
        if (!Object.hasOwn(operations, operation)) throw new PageError(`Unknown page operation ${operation}.`);
        return { value: operations[operation](args || {}), refsTo: endRefs() };
      } catch (error) {
        return { error: error instanceof PageError ? error.message : `The page failed: ${error.message}`, refsTo: endRefs() };
      }
    },
  };
})();
