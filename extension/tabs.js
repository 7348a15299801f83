// Small helpers over chrome.tabs that every tool uses. Each wait takes the request's AbortSignal
// and stops as soon as the request is cancelled or its deadline passes. Pages are reached only
// through page_call.js.
import { calls } from './calls.js';
import { ToolError } from './errors.js';

// Kept here too for the modules that import it from this file.
export { ToolError };

export function sleep(ms, signal) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

export function requireWebUrl(url) {
  let protocol;
  try {
    protocol = new URL(url).protocol;
  } catch {
    throw new ToolError('The address is not a valid URL.');
  }
  if (protocol !== 'http:' && protocol !== 'https:') {
    throw new ToolError('Only HTTP and HTTPS addresses can be opened.');
  }
}

// Time kept back from the call's deadline when a load wait gives up quietly, for the rest of the
// tool and its answer.
const LOAD_MARGIN_MS = 1500;

// When a load wait gives up: after timeoutMs, and in time for the call's answer.
function loadWaitEnd(signal, timeoutMs) {
  return Math.min(Date.now() + timeoutMs, calls.deadlineOf(signal) - LOAD_MARGIN_MS);
}

// Waits until the tab has finished loading, or for at most timeoutMs and never past the call's
// deadline less a margin (then returns quietly: a slow page is still usable). Follows the tab's
// own updates rather than asking again and again. For a tab that was just opened: its first
// document may have committed before this wait began.
export async function waitForLoad(tabId, signal, timeoutMs = 8000) {
  // A tab that completed before the wait began is still about to navigate while it shows nothing
  // yet and an address is pending.
  await untilTabComplete(tabId, signal, loadWaitEnd(signal, timeoutMs),
    (tab) => tab.status === 'complete' && !tab.pendingUrl && !!tab.url && tab.url !== 'about:blank');
  return chrome.tabs.get(tabId);
}

// Resolves when listen()'s `done` is called, at `until`, or when the signal aborts (rejecting with
// its reason); listen() returns what removes its listeners.
function untilEvent(signal, until, listen) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason);
    let stop = () => {};
    const finish = (settle, value) => {
      clearTimeout(timer);
      signal.removeEventListener('abort', onAbort);
      stop();
      settle(value);
    };
    const onAbort = () => finish(reject, signal.reason);
    const timer = setTimeout(() => finish(resolve), Math.max(0, until - Date.now()));
    signal.addEventListener('abort', onAbort, { once: true });
    stop = listen(() => finish(resolve));
  });
}

// The window of the user's current normal browser window, opening one when there is none.
export async function currentNormalWindowId() {
  try {
    const window = await chrome.windows.getLastFocused({ windowTypes: ['normal'] });
    if (window?.id !== undefined) return window.id;
  } catch {
    // No normal window: fall through and open one.
  }
  const window = await chrome.windows.create({ focused: false, type: 'normal' });
  return window.id;
}

// Starts a navigation of the tab's top document (start()) and waits until the document it leads
// to has loaded, or for at most timeoutMs and never past the call's deadline less a margin (then
// returns quietly: a slow page is still usable).
// It follows the navigation's events: the new document's commit and then that document's own
// load (never the previous page's), or the failure, or a change that stays in the same document.
export async function navigateAndWait(tabId, start, signal, timeoutMs = 8000) {
  /** @type {string | null} the committed document, while its load is awaited */
  let committed = null;
  let arrived = false;
  /** @type {(() => void) | null} */
  let wake = null;
  const arrive = () => {
    arrived = true;
    wake?.();
  };
  const top = (details) => details.tabId === tabId && details.frameId === 0;
  const onCommitted = (details) => {
    if (top(details)) committed = details.documentId ?? '';
  };
  const onCompleted = (details) => {
    if (top(details) && committed !== null && (!committed || !details.documentId || details.documentId === committed)) arrive();
  };
  const onSameDocument = (details) => {
    if (top(details)) arrive();
  };
  /** @type {[any, (details: any) => void][]} */
  const listeners = [
    [chrome.webNavigation.onCommitted, onCommitted], [chrome.webNavigation.onCompleted, onCompleted],
    [chrome.webNavigation.onErrorOccurred, onSameDocument],
    [chrome.webNavigation.onReferenceFragmentUpdated, onSameDocument], [chrome.webNavigation.onHistoryStateUpdated, onSameDocument],
  ];
  for (const [event, listener] of listeners) event.addListener(listener);
  try {
    await start();
    const until = loadWaitEnd(signal, timeoutMs);
    if (!arrived) {
      await untilEvent(signal, until, (done) => {
        wake = done;
        return () => {
          wake = null;
        };
      });
    }
    return await settledTab(tabId, signal, until);
  } finally {
    for (const [event, listener] of listeners) event.removeListener(listener);
  }
}

// The tab once Chrome calls it loaded: its status can turn "complete" a moment after its
// document's load event. Gives up quietly at `until`, like the waits above.
async function settledTab(tabId, signal, until) {
  const tab = await chrome.tabs.get(tabId);
  if (tab.status === 'complete') return tab;
  await untilTabComplete(tabId, signal, until, (now) => now.status === 'complete');
  return chrome.tabs.get(tabId);
}

// Resolves when the tab's status turns "complete", or at once when a look at the tab satisfies
// `loaded` (a load that ended before the listener was added); gives up quietly at `until`.
function untilTabComplete(tabId, signal, until, loaded) {
  return untilEvent(signal, until, (done) => {
    const onUpdated = (id, change) => {
      if (id === tabId && change.status === 'complete') done();
    };
    chrome.tabs.onUpdated.addListener(onUpdated);
    chrome.tabs.get(tabId).then((tab) => {
      if (loaded(tab)) done();
    }, done);
    return () => chrome.tabs.onUpdated.removeListener(onUpdated);
  });
}
