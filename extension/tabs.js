// Small helpers over chrome.tabs and chrome.scripting that every tool uses. Each wait takes the
// request's AbortSignal and stops as soon as the request is cancelled or its deadline passes.

import { dialogWatch } from './dialogs.js';
import { documentOfRef } from './frame_snapshots.js';

export class ToolError extends Error {}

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

// Waits until the tab has finished loading, or for at most timeoutMs (then returns quietly:
// a slow page is still usable).
export async function waitForLoad(tabId, signal, timeoutMs = 8000) {
  const until = Date.now() + timeoutMs;
  await sleep(50, signal);
  while (Date.now() < until) {
    const tab = await chrome.tabs.get(tabId);
    if (tab.status === 'complete') return tab;
    await sleep(100, signal);
  }
  return chrome.tabs.get(tabId);
}

// The page agent and the scripts it builds on, injected in this order into one document.
const PAGE_SCRIPTS = [
  'text_budget.js', 'page/tree.js', 'page/input.js', 'page/protected.js', 'page/sight.js', 'page/snapshot.js',
  'page/links.js', 'page/text_entry.js', 'page_agent.js',
];

// Runs one operation of page_agent.js in the tab's top document, or in the document that
// documentId names (from list_frames), and returns its value.
export async function runInPage(tabId, operation, args, documentId) {
  // A ref given in a cross-origin frame's own document goes back to that document.
  documentId ??= await documentOfRef(tabId, args?.target?.ref);
  const target = documentId === undefined ? { tabId } : { tabId, documentIds: [documentId] };
  let injection;
  try {
    // A page stopped by an alert, confirm or prompt runs no script: fail at once, naming it.
    [injection] = await dialogWatch.unlessDialog(tabId, (async () => {
      await chrome.scripting.executeScript({ target, files: PAGE_SCRIPTS });
      return chrome.scripting.executeScript({
        target,
        func: (name, values) => globalThis.quorvanePage.run(name, values),
        args: [operation, args ?? {}],
      });
    })());
  } catch (error) {
    if (documentId !== undefined && /document|frame/i.test(error.message)) {
      throw new ToolError('The document is no longer in the tab. Call list_frames for the current documentIds.');
    }
    throw error;
  }
  const answer = injection?.result;
  if (!answer) throw new ToolError('The page did not answer.');
  if (answer.error) throw new ToolError(answer.error);
  return answer.value;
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
