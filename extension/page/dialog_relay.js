// Runs in every page's isolated world at document start: passes the dialog notices of
// dialog_hook.js on to the service worker, which refuses calls on a page stopped by a dialog.
(() => {
  window.addEventListener('quorvane-dialog', (event) => {
    let detail;
    try {
      detail = JSON.parse(/** @type {CustomEvent} */ (event).detail);
    } catch {
      return;
    }
    if (detail?.state !== 'open' && detail?.state !== 'closed') return;
    chrome.runtime.sendMessage({
      type: 'page_dialog', state: detail.state, kind: String(detail.kind), message: String(detail.message ?? ''),
    }).catch(() => {});
  });
})();
