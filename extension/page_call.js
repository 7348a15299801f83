// The one way tools reach a page: runInPage runs an operation of the page agent (page_agent.js)
// in a managed tab's top document, or in the document a documentId names, and readFrames runs a
// small read-only function in every frame. No tool calls chrome.scripting itself.
//
// A page action happens only while its call runs, and at most once:
// - Before anything is injected, the call's checks run (calls.js) and the tab must show no dialog.
// - Every page action has a token. The injected wrapper first asks the service worker whether the
//   token is still live (one message), and checks `notAfter` (the call's deadline less a margin);
//   only then does it run the operation, synchronously. A call that was refused, cancelled, ended
//   by its time limit or by the connector going away answers "no" from then on, so an injection
//   that a blocked renderer delivers late acts on nothing.
// - A dialog that opens while the action waits to start ends the action with the dialog's
//   sentence; one that opens once the action has started says that it was carried out.
//
// Page operations therefore must act synchronously once they start: everything they do to the
// page happens before they return, with no await, timer or callback that acts later.
import { calls } from './calls.js';
import { actedThenDialog, dialogWatch, dialogOpen } from './dialogs.js';
import { DocumentGone, PageNavigating, PageRefusal, ToolError, toToolError } from './errors.js';
import { documentOfRef, refsReady, reserveRefs, settleRefs } from './refs.js';

// The page agent and the scripts it builds on, injected in this order into one document.
const PAGE_SCRIPTS = [
  'text_budget.js', 'page/tree.js', 'page/input.js', 'page/protected.js', 'page/sight.js', 'page/roles.js', 'page/snapshot.js',
  'page/links.js', 'page/text_entry.js', 'page_agent.js',
];
// Time kept back from the call's deadline: a page action does not start later than this.
export const PAGE_MARGIN_MS = 500;
// Operations that only read: a dialog that opens while they run takes nothing back.
const READING = new Set(['snapshot', 'snapshot_region', 'wait_for', 'download_link']);

/**
 * @typedef {{state: 'waiting'|'acting'|'abandoned', tabId: number, notAfter: number, signal: AbortSignal}} PageAction
 */

/** Page actions under way, by token. @type {Map<string, PageAction>} */
const actions = new Map();

/**
 * The page's question before it acts: may the action of `token` run now? Answered once with true;
 * from then on, and for an action that was abandoned or is unknown, false.
 * @param {unknown} token @param {number|undefined} senderTabId
 */
export function mayAct(token, senderTabId) {
  const action = typeof token === 'string' ? actions.get(token) : undefined;
  if (!action) return false;
  const live = action.state === 'waiting' && !action.signal.aborted && Date.now() <= action.notAfter &&
    senderTabId === action.tabId;
  action.state = live ? 'acting' : 'abandoned';
  return live;
}

// Runs in the page's isolated world. It is serialized by Chrome, so it uses nothing from here.
async function guarded(token, notAfter, operation, values, refs) {
  const agent = /** @type {any} */ (globalThis).quorvanePage;
  if (!agent) return { missing: true };
  if (Date.now() > notAfter) return { abandoned: true };
  let answer;
  try {
    answer = await chrome.runtime.sendMessage({ type: 'page_action', token });
  } catch {
    return { abandoned: true };
  }
  if (answer?.live !== true || Date.now() > notAfter) return { abandoned: true };
  return agent.run(operation, values, refs);
}

/**
 * Settles with work's outcome, unless first the signal aborts (its reason), or the tab opens a
 * dialog (onDialog's error).
 * @template T
 * @param {number} tabId @param {AbortSignal} signal @param {() => Promise<T>} work
 * @param {(dialog: import('./dialogs.js').OpenDialog) => Error} onDialog
 * @returns {Promise<T>}
 */
function whileLive(tabId, signal, work, onDialog) {
  return new Promise((resolve, reject) => {
    const stopListening = dialogWatch.onOpen(tabId, (dialog) => finish(reject, onDialog(dialog)));
    const onAbort = () => finish(reject, signal.reason);
    signal.addEventListener('abort', onAbort, { once: true });
    function finish(settle, value) {
      stopListening();
      signal.removeEventListener('abort', onAbort);
      settle(value);
    }
    if (signal.aborted) {
      onAbort();
      return;
    }
    work().then((value) => finish(resolve, value), (error) => finish(reject, error));
  });
}

/**
 * Runs one operation of the page agent for a call and returns its value.
 * @param {{call: import('./calls.js').Call}} context the call's context
 * @param {number} tabId
 * @param {string} operation
 * @param {Record<string, any>} [values]
 * @param {{documentId?: string, signal?: AbortSignal, notAfter?: number, answeredIn?: (documentId: string) => void}} [options]
 *   a step's own signal and stop time, when they come before the call's; answeredIn hears which
 *   document answered
 */
export async function runInPage(context, tabId, operation, values = {}, options = {}) {
  const { call } = context;
  const signal = options.signal ?? call.signal;
  signal.throwIfAborted();
  await calls.checkPageAction(call, tabId, operation);
  // A ref given in a cross-origin frame's own document goes back to that document.
  const documentId = options.documentId ?? await documentOfRef(tabId, values?.target?.ref);
  await refsReady();
  // From here to the injection nothing waits, so no dialog can open unseen in between.
  signal.throwIfAborted();
  dialogWatch.refuseIfOpen(tabId);
  call.tabIds.add(tabId);
  const target = documentId === undefined ? { tabId } : { tabId, documentIds: [documentId] };
  const notAfter = Math.min(call.deadline - PAGE_MARGIN_MS, options.notAfter ?? Infinity);
  const token = crypto.randomUUID();
  /** @type {PageAction} */
  const action = { state: 'waiting', tabId, notAfter, signal };
  // The ref numbers this call may give (refs.js).
  const refs = reserveRefs(operation);
  actions.set(token, action);
  /** @type {string | undefined} */
  let answeredBy;
  const run = async () => {
    const args = [token, notAfter, operation, values, refs];
    let [injection] = await chrome.scripting.executeScript({ target, func: guarded, args });
    if (injection?.result?.missing) {
      await chrome.scripting.executeScript({ target, files: PAGE_SCRIPTS });
      [injection] = await chrome.scripting.executeScript({ target, func: guarded, args });
    }
    answeredBy = injection?.documentId;
    return injection?.result;
  };
  let answer;
  try {
    answer = await whileLive(tabId, signal, run,
      (dialog) => (action.state === 'acting' && !READING.has(operation) ? actedThenDialog(dialog, operation) : dialogOpen(dialog)));
  } catch (error) {
    if (error instanceof ToolError) throw error;
    const failure = toToolError(error);
    if (documentId !== undefined && failure instanceof PageNavigating) {
      throw new DocumentGone('The document is no longer in the tab. Call list_frames for the current documentIds.');
    }
    throw failure;
  } finally {
    if (action.state === 'waiting') action.state = 'abandoned';
    actions.delete(token);
    const ranNot = answer?.abandoned || answer?.missing;
    await settleRefs(refs, ranNot ? refs.from : answer?.refsTo, tabId, documentId, answeredBy).catch(() => {});
  }
  if (answer?.abandoned) {
    signal.throwIfAborted();
    throw new ToolError('No time was left to act on the page before the request\'s time limit.');
  }
  if (!answer || answer.missing) throw new PageNavigating('The page did not answer (it may be loading a new document).');
  if (typeof answer.error === 'string') throw new PageRefusal(answer.error);
  if (answeredBy !== undefined) options.answeredIn?.(answeredBy);
  return answer.value;
}

// What a frame's function answers when the page files it needs are not there yet.
export const FILES_MISSING = 'quorvane:files-missing';

/**
 * Runs a small read-only function in every frame of the tab that the extension may read, and
 * returns Chrome's results ({frameId, documentId, result}); a frame whose function returned null
 * or nothing is left out. A function that needs page files (`files`, each loaded once per
 * document) answers FILES_MISSING where they are not loaded yet: they are loaded into those frames
 * only, and the function runs there again.
 * @param {{call: import('./calls.js').Call}} context @param {number} tabId @param {() => any} func
 * @param {string[]} [files]
 */
export async function readFrames(context, tabId, func, files = []) {
  const { call } = context;
  call.throwIfEnded();
  await calls.checkPageAction(call, tabId, 'list_frames');
  dialogWatch.refuseIfOpen(tabId);
  call.tabIds.add(tabId);
  let results;
  try {
    results = await whileLive(tabId, call.signal,
      async () => {
        const first = await chrome.scripting.executeScript({ target: { tabId, allFrames: true }, func });
        const frameIds = first.filter((result) => result.result === FILES_MISSING).map((result) => result.frameId);
        if (frameIds.length === 0 || files.length === 0) return first;
        const target = { tabId, frameIds };
        // A frame that went away meanwhile is left out, as it would be from the next read.
        const again = await chrome.scripting.executeScript({ target, files })
          .then(() => chrome.scripting.executeScript({ target, func }), () => []);
        return [...first.filter((result) => result.result !== FILES_MISSING), ...again];
      }, dialogOpen);
  } catch (error) {
    throw toToolError(error);
  }
  return results.filter((result) => result.result !== null && result.result !== undefined && result.result !== FILES_MISSING);
}
