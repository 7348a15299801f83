// A click that starts a navigation of the tab says where it led: the page reports the navigation
// its click started (page_agent.js), and the service worker waits until the new document has
// committed (or the navigation failed) before it answers, so the agent's next call meets the new
// page and the answer names its address.
// A navigation that has not committed by then is reported as still under way.
const COMMIT_WAIT_MS = 8000;

const EVENTS = ['onCommitted', 'onErrorOccurred'];

/**
 * Runs act(), a page call that may click; when its answer says that a navigation of the tab's top
 * document started, waits for that navigation to commit and puts `navigatedTo` (the address it
 * committed at) in the answer, `navigationFailed` (Chrome's error) when it failed, or `navigating`
 * (the address asked for) when it had not committed in time.
 * @template T
 * @param {number} tabId
 * @param {{signal: AbortSignal, notAfter: number}} call the call's signal, and the time by which it
 *   must answer
 * @param {() => Promise<T>} act
 * @returns {Promise<T>}
 */
export async function followNavigation(tabId, { signal, notAfter }, act) {
  /** @type {{url: string, error?: string} | null} */
  let arrived = null;
  /** @type {(() => void) | null} */
  let wake = null;
  const listeners = EVENTS.map((name) => {
    const listener = (/** @type {any} */ details) => {
      if (details.tabId !== tabId || details.frameId !== 0 || arrived) return;
      arrived = { url: details.url, ...(name === 'onErrorOccurred' ? { error: details.error } : {}) };
      wake?.();
    };
    chrome.webNavigation[name].addListener(listener);
    return { name, listener };
  });
  try {
    const answer = /** @type {any} */ (await act());
    if (!answer?.navigates) return answer;
    const { url, top } = answer.navigates;
    delete answer.navigates;
    if (!top) {
      answer.navigating = url;
      return answer;
    }
    const until = Math.min(Date.now() + COMMIT_WAIT_MS, notAfter);
    if (!arrived) {
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, Math.max(0, until - Date.now()));
        const done = () => {
          clearTimeout(timer);
          signal.removeEventListener('abort', done);
          resolve(undefined);
        };
        wake = done;
        signal.addEventListener('abort', done, { once: true });
      });
    }
    signal.throwIfAborted();
    const outcome = /** @type {{url: string, error?: string} | null} */ (arrived);
    if (!outcome) answer.navigating = url;
    else if (outcome.error) answer.navigationFailed = `The navigation to ${url} failed: ${outcome.error}.`;
    else answer.navigatedTo = outcome.url;
    return answer;
  } finally {
    for (const { name, listener } of listeners) chrome.webNavigation[name].removeListener(listener);
  }
}
