// The last step before a reply leaves for the native host: every string in it is made well formed,
// and a reply whose JSON text would exceed the host's frame limit has its longest strings cut
// (by whole code points) until it fits, each object that lost text marked `truncated: true`. Only
// a reply whose structure alone is too large becomes an error.
import './text_budget.js';

export const MAX_FRAME_BYTES = 262144;
// Room left for the difference between our size count and the host's own writing of the frame.
const MARGIN_BYTES = 1024;
// Short strings (ids, refs, roles) are never cut: a cut id is worse than no reply.
const MIN_CUT_BYTES = 200;
// Members whose content is not text and must arrive whole or not at all.
const UNCUTTABLE = new Set(['id', 'jpeg', 'ref', 'spaceId', 'documentId']);
const TOO_LARGE = 'The result is too large to send to the connector.';

const { cut, jsonBytes } = /** @type {any} */ (globalThis).quorvaneText;

/** @typedef {{holder: any, key: string|number, bytes: number}} Leaf */

/**
 * Makes every string of `value` well formed in place, and lists the strings that may be cut.
 * @param {any} value @param {Leaf[]} leaves
 * @returns {any}
 */
function sanitize(value, leaves) {
  if (typeof value === 'string') return value.toWellFormed();
  if (value === null || typeof value !== 'object') return value;
  const entries = Array.isArray(value) ? value.entries() : Object.entries(value);
  for (const [key, item] of entries) {
    const clean = sanitize(item, leaves);
    if (clean !== item) value[key] = clean;
    if (typeof clean === 'string' && !UNCUTTABLE.has(String(key))) {
      const bytes = jsonBytes(clean);
      if (bytes > MIN_CUT_BYTES) leaves.push({ holder: value, key, bytes });
    }
  }
  return value;
}

/** @param {any} message */
function frameBytes(message) {
  return new TextEncoder().encode(JSON.stringify(message)).length;
}

/**
 * The cap on any one string's bytes that removes at least `excess` bytes in total.
 * @param {Leaf[]} leaves @param {number} excess
 */
function capFor(leaves, excess) {
  let low = MIN_CUT_BYTES;
  let high = Math.max(...leaves.map((leaf) => leaf.bytes));
  const saved = (/** @type {number} */ cap) => leaves.reduce((sum, leaf) => sum + Math.max(0, leaf.bytes - cap), 0);
  if (saved(low) < excess) return null;
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (saved(middle) >= excess) low = middle; else high = middle;
  }
  return low;
}

/**
 * The message to send for `reply` ({id, result} or {id, error}), within the frame limit.
 * @param {{id: string, result?: any, error?: string}} reply
 */
export function fitReply(reply) {
  /** @type {Leaf[]} */
  const leaves = [];
  const message = sanitize(reply, leaves);
  for (let round = 0; round < 4; round += 1) {
    const excess = frameBytes(message) - (MAX_FRAME_BYTES - MARGIN_BYTES);
    if (excess <= 0) return message;
    const cap = capFor(leaves, excess);
    if (cap === null) break;
    for (const leaf of leaves) {
      if (leaf.bytes <= cap) continue;
      [leaf.holder[leaf.key]] = cut(leaf.holder[leaf.key], { maxBytes: cap });
      leaf.bytes = jsonBytes(leaf.holder[leaf.key]);
      const marked = Array.isArray(leaf.holder) ? message.result : leaf.holder;
      if (marked && typeof marked === 'object' && !Array.isArray(marked)) marked.truncated = true;
    }
  }
  return { id: message.id, error: TOO_LARGE };
}
