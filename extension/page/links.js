// Injected into a managed page's isolated world before page_agent.js: links. A synthetic click
// carries no user activation, so Chrome's popup blocker stops a link that opens a new tab or
// window; such a click is therefore cancelled here once the page's own listeners have seen it,
// and its address goes back to the service worker, which opens it as a tab of the space. A page
// that calls window.open from a listener of such a click is blocked the same way: the agent is
// told which addresses the browser blocked.
(() => {
  if (globalThis.quorvaneLinks) return;
  const { PageError } = globalThis.quorvaneTree;
  const input = globalThis.quorvaneInput;
  const MAX_BLOCKED = 5;
  const MAX_URL_BYTES = 2048;

  // The link (a or area with an address) that element is or lies in, across shadow boundaries.
  function linkOf(element) {
    for (let node = element; node; ) {
      const found = node.closest('a[href],area[href]');
      if (found) return /** @type {HTMLAnchorElement} */ (found);
      const root = node.getRootNode();
      node = root instanceof ShadowRoot ? root.host : null;
    }
    return null;
  }

  // The link that a click on element would follow into a new tab or window: its target (or the
  // document's base target) is _blank, or a name that no frame of its document has. Only HTTP(S)
  // addresses count; downloads do not.
  function newTabLink(element) {
    const link = linkOf(element);
    if (!link || link.hasAttribute('download') || !/^https?:/i.test(link.href)) return null;
    const doc = link.ownerDocument;
    const name = (link.getAttribute('target') ?? doc.querySelector('base[target]')?.getAttribute('target') ?? '').trim();
    const lower = name.toLowerCase();
    if (!name || lower === '_self' || lower === '_parent' || lower === '_top') return null;
    if (lower !== '_blank' && doc.querySelector(`iframe[name="${CSS.escape(name)}"],frame[name="${CSS.escape(name)}"]`)) return null;
    return link;
  }

  /**
   * Runs click(), a click on element; when element is in a link that opens a new tab and the
   * page's listeners let the click through, its default is cancelled (after every listener of the
   * page has run) and the link's address is returned, else null.
   * @param {Element} element @param {() => void} click
   */
  function clickOpeningTab(element, click) {
    const link = newTabLink(element);
    if (!link) {
      click();
      return null;
    }
    const view = input.windowOf(link);
    let address = null;
    // The click that went through the link (a window's listener cannot see into a closed shadow
    // tree, so the link itself notes it).
    let through = null;
    const note = (event) => {
      through = event;
    };
    const last = (event) => {
      if (event.defaultPrevented || event !== through) return;
      event.preventDefault();
      address = link.href;
    };
    link.addEventListener('click', note);
    view.addEventListener('click', last);
    try {
      click();
    } finally {
      view.removeEventListener('click', last);
      link.removeEventListener('click', note);
    }
    return address;
  }

  /**
   * Runs act() and returns the addresses of the windows that the page tried to open during it
   * with window.open and that the browser blocked (page/open_hook.js tells), cut to MAX_URL.
   * @param {Element} element @param {() => void} act
   */
  function blockedWindowsDuring(element, act) {
    const views = new Set([window, input.windowOf(element)]);
    const blocked = [];
    const onOpen = (event) => {
      try {
        const { url, blocked: wasBlocked } = JSON.parse(String(/** @type {CustomEvent} */ (event).detail));
        if (wasBlocked && blocked.length < MAX_BLOCKED) blocked.push(addressOf(url, element));
      } catch {
        // Not a notice of ours.
      }
    };
    for (const view of views) view.addEventListener('quorvane-open', onOpen);
    try {
      act();
    } finally {
      for (const view of views) view.removeEventListener('quorvane-open', onOpen);
    }
    return blocked;
  }

  // The address a page gave window.open, resolved against element's document and cut.
  function addressOf(url, element) {
    let address = typeof url === 'string' ? url : '';
    try {
      address = new URL(address || 'about:blank', element.ownerDocument.baseURI).href;
    } catch {
      // Kept as the page gave it.
    }
    return globalThis.quorvaneText.cut(address, { maxBytes: MAX_URL_BYTES })[0];
  }

  // The address of a visible HTTP(S) link, for the service worker to download.
  function downloadAddress(element) {
    const link = linkOf(element);
    if (!link) throw new PageError('The element is not a link.');
    if (!/^https?:/i.test(link.href)) throw new PageError('Only HTTP and HTTPS links can be downloaded.');
    return link.href;
  }

  globalThis.quorvaneLinks = { blockedWindowsDuring, clickOpeningTab, downloadAddress, newTabLink };
})();
