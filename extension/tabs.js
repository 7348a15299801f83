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
// deadline less a margin (then returns quietly: a slow page is still usable).
export async function waitForLoad(tabId, signal, timeoutMs = 8000) {
  const until = loadWaitEnd(signal, timeoutMs);
  await sleep(50, signal);
  while (Date.now() < until) {
    const tab = await chrome.tabs.get(tabId);
    if (tab.status === 'complete') return tab;
    await sleep(100, signal);
  }
  return chrome.tabs.get(tabId);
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
// Unlike a look at the tab's status alone, it never mistakes the previous page's "complete" for
// the new one's: the new document must have been committed (or the navigation failed, or it
// stayed in the same document) first.
export async function navigateAndWait(tabId, start, signal, timeoutMs = 8000) {
  let arrived = false;
  const onArrival = (details) => {
    if (details.tabId === tabId && details.frameId === 0) arrived = true;
  };
  const events = [
    chrome.webNavigation.onCommitted, chrome.webNavigation.onErrorOccurred,
    chrome.webNavigation.onReferenceFragmentUpdated, chrome.webNavigation.onHistoryStateUpdated,
  ];
  for (const event of events) event.addListener(onArrival);
  try {
    await start();
    const until = loadWaitEnd(signal, timeoutMs);
    for (;;) {
      await sleep(50, signal);
      const tab = await chrome.tabs.get(tabId);
      if ((arrived && tab.status === 'complete') || Date.now() >= until) return tab;
    }
  } finally {
    for (const event of events) event.removeListener(onArrival);
  }
}
