// Step runs answer before the native host gives up on the request (its deadline): a step still
// running shortly before the deadline is stopped, and the run reports what it completed.

// Time kept back from the deadline for the answer to reach the host.
export const ANSWER_MARGIN_MS = 1500;

/**
 * Runs work(signal) until it settles or until `stopAt` (milliseconds since 1970), whichever comes
 * first. The signal given to the work is aborted at `stopAt` too, so its waits end. Resolves to
 * {finished: true, value} or {finished: false}; the work's own failure rejects.
 * @template T
 * @param {(signal: AbortSignal) => Promise<T>} work
 * @param {AbortSignal} signal the request's signal
 * @param {number} stopAt
 * @returns {Promise<{finished: true, value: T} | {finished: false}>}
 */
export async function withinTime(work, signal, stopAt) {
  const inner = new AbortController();
  const stop = () => inner.abort(signal.reason);
  // A listener added to a signal that is already aborted never runs: follow it at once then.
  if (signal.aborted) stop();
  else signal.addEventListener('abort', stop, { once: true });
  let timer = 0;
  const timeUp = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ finished: false }), Math.max(0, stopAt - Date.now()));
  });
  const running = work(inner.signal);
  running.catch(() => {}); // a step stopped for time may still fail afterwards; nobody waits for it
  try {
    const outcome = await Promise.race([
      running.then((value) => ({ finished: /** @type {const} */ (true), value })),
      timeUp,
    ]);
    if (!outcome.finished) inner.abort(new Error('The time for this step ran out.'));
    return outcome;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', stop);
  }
}
