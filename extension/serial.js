// One queue per key: work given for a key starts only after the work given before it for the same
// key has settled. Read-modify-write updates of one storage key, and anything that must not
// overlap (screen captures and their spacing), go through it.

/** @type {Map<string, Promise<unknown>>} */
const queues = new Map();

/**
 * Runs work() after the earlier work of `key`; settles as work() does.
 * @template T @param {string} key @param {() => Promise<T>|T} work @returns {Promise<T>}
 */
export function serialized(key, work) {
  const before = queues.get(key) ?? Promise.resolve();
  const run = before.then(() => work());
  const settled = run.then(() => {}, () => {});
  queues.set(key, settled);
  settled.then(() => {
    if (queues.get(key) === settled) queues.delete(key);
  });
  return run;
}
