// Element refs ("e1", "e2", ...) are numbers that no two documents of the browser session share,
// so a snapshot names each element by a short ref and still no ref can reach another document
// than the one it was given in. The service worker hands every page call a block of numbers that
// no other call holds at the same time; the page agent gives refs from it and says where it
// stopped, and the unused rest goes back when no later block was handed out meanwhile (so the
// numbers stay small). The worker remembers which document gave which numbers, so that a call
// with a ref goes to that document (a cross-origin frame's, read through its own injection), and
// a ref whose document has left the tab fails with the stale-reference sentence.
import { ToolError } from './errors.js';

const NEXT_KEY = 'refNext';
const DOCUMENTS_KEY = 'refDocuments';
// The documents remembered per browser session (the oldest are forgotten first).
const MAX_DOCUMENTS = 200;
// Numbers a snapshot or region may give (more controls than its byte budget could ever carry),
// and any other page call (the one or two elements it acts on).
const READ_BLOCK = 50000;
const ACT_BLOCK = 16;

/** @typedef {{tabId: number, documentId: string, at: number, top?: boolean, blocks: number[][]}} GivenDocument */

// The state as last read or written: storage is read once per service-worker life.
let next = 0;
let stored = 0;
/** @type {Record<string, GivenDocument> | null} */
let documents = null;
/** @type {Promise<void> | null} */
let loading = null;

function load() {
  loading ??= chrome.storage.session.get([NEXT_KEY, DOCUMENTS_KEY]).then((values) => {
    stored = Number(values[NEXT_KEY]) || 1;
    next = Math.max(next, stored);
    documents = /** @type {any} */ (values[DOCUMENTS_KEY]) ?? {};
  });
  return loading;
}

/** Resolves once reserveRefs may be called. */
export const refsReady = () => load();

/**
 * A block of numbers for one page call of `operation` (after refsReady); settleRefs ends it.
 * @param {string} operation @returns {{from: number, to: number}}
 */
export function reserveRefs(operation) {
  const size = operation === 'snapshot' || operation === 'snapshot_region' ? READ_BLOCK : ACT_BLOCK;
  const block = { from: next, to: next + size };
  next = block.to;
  return block;
}

/**
 * Ends a page call's block: `refsTo` is the first number the page did not give (undefined when the
 * page did not answer). The numbers given are remembered for the document that gave them:
 * `documentId`, or the tab's top document when the call named none.
 * @param {{from: number, to: number}} block @param {number | undefined} refsTo
 * @param {number} tabId @param {string | undefined} documentId
 * @param {string} [answeredBy] the document that answered, as Chrome reported it
 */
export async function settleRefs(block, refsTo, tabId, documentId, answeredBy) {
  const used = Number.isSafeInteger(refsTo) ? Math.min(Math.max(/** @type {number} */ (refsTo), block.from), block.to) : block.to;
  if (next === block.to) next = used;
  if (used > block.from) await remember(tabId, documentId, [block.from, used], answeredBy);
  if (next > stored || used > block.from) {
    stored = Math.max(stored, next);
    // Kept for a new service worker of the same browser session; this one goes by its own copy,
    // so the answer does not wait for the write.
    const values = { [NEXT_KEY]: stored, [DOCUMENTS_KEY]: documents };
    writing = writing.then(() => chrome.storage.session.set(values)).catch(() => {});
  }
}

/** @type {Promise<void>} the storage writes, in order */
let writing = Promise.resolve();

async function remember(tabId, documentId, [from, to], answeredBy) {
  const top = documentId === undefined;
  const id = documentId ?? answeredBy ?? (await chrome.webNavigation.getFrame({ tabId, frameId: 0 }).catch(() => null))?.documentId;
  if (!id || !documents) return;
  const entry = documents[id] ?? { tabId, documentId: id, at: 0, blocks: [], ...(top ? { top } : {}) };
  entry.at = Date.now();
  const last = entry.blocks[entry.blocks.length - 1];
  if (last && last[1] === from) last[1] = to;
  else entry.blocks.push([from, to]);
  documents[id] = entry;
  const ids = Object.keys(documents);
  if (ids.length > MAX_DOCUMENTS) {
    ids.sort((a, b) => /** @type {any} */ (documents)[a].at - /** @type {any} */ (documents)[b].at);
    for (const old of ids.slice(0, ids.length - MAX_DOCUMENTS)) delete documents[old];
  }
}

/**
 * The document that a ref was given in, when the call must go there rather than to the tab's top
 * document (a cross-origin frame's document, or one the call named when the ref was given);
 * undefined otherwise, and the page then refuses a ref it did not give. A ref whose frame document
 * has left the tab fails here with the stale-reference sentence.
 * @param {number} tabId @param {string | undefined} ref
 */
export async function documentOfRef(tabId, ref) {
  const number = Number(/^e(\d{1,15})$/.exec(String(ref ?? ''))?.[1]);
  if (!number) return undefined;
  await load();
  const given = Object.values(documents ?? {})
    .find((entry) => entry.blocks.some(([from, to]) => number >= from && number < to));
  if (!given || given.tabId !== tabId) return undefined;
  const frames = (await chrome.webNavigation.getAllFrames({ tabId })) ?? [];
  if (!frames.some((frame) => frame.documentId === given.documentId)) {
    // A top document that has gone was navigated away from: the page now in the tab refuses the
    // ref itself, saying so.
    if (given.top) return undefined;
    throw new ToolError(`Unknown reference ${ref}: that element is no longer on the page. Take a new snapshot.`);
  }
  return given.documentId;
}
