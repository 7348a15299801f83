// Snapshots that reach into cross-origin frames.
//
// The page agent in a document reads that document and its same-origin frames; a frame of another
// origin it can only name (its frame path and Chrome's frameId for it). The service worker reads
// such a frame through its own injection into that frame's document and merges its text, with the
// controls in it, into the snapshot under the frame's path. Its refs are numbers no other document
// was given (refs.js), so a later call with one of them goes to that frame's document.
import { framesOfTab } from './frame_paths.js';

// Cross-origin frames inside cross-origin frames are read to this depth.
const MAX_DEPTH = 3;
// A snapshot reply must stay within the connector's frame, and its reading within the connector's
// 10 s time limit: frames read later get what is left of both.
const REPLY_BUDGET_BYTES = 240000;
const READ_TIME_MS = 6500;

const bytesOf = (value) => new TextEncoder().encode(JSON.stringify(value)).length;

/** A frame path of a frame's own snapshot ("0", "0.2") moved below the frame at `path`. */
const below = (path, inner) => (inner === '0' ? path : `${path}${inner.slice(1)}`);

/**
 * Whether the tab may show a frame of another origin than its parent's (from Chrome's list of its
 * frames, without asking the pages), so that the frames' paths are worth reading at once, beside
 * the snapshot itself. A frame without an origin of its own (about:blank, srcdoc) is taken as
 * its parent's.
 * @param {number} tabId
 */
async function mayShowOtherOrigins(tabId) {
  const frames = (await chrome.webNavigation.getAllFrames({ tabId }).catch(() => null)) ?? [];
  if (frames.length < 2) return false;
  const byId = new Map(frames.map((frame) => [frame.frameId, frame]));
  return frames.some((frame) => {
    const parent = byId.get(frame.parentFrameId);
    if (!parent || /^about:(blank|srcdoc)/.test(frame.url)) return false;
    return originOf(frame.url) !== originOf(parent.url) || originOf(frame.url) === 'null';
  });
}

/**
 * The tab's frames with their paths (frame_paths.js), read while the snapshot is taken when the
 * tab may show frames of another origin; undefined otherwise.
 * @param {any} context @param {number} tabId
 * @returns {Promise<any[] | undefined>}
 */
export function framesEarly(context, tabId) {
  const frames = mayShowOtherOrigins(tabId).then((may) => (may ? framesOfTab(context, tabId) : undefined));
  frames.catch(() => {});
  return frames;
}

// At most this many frames are read ahead; any others are read once the snapshot names them.
const READ_AHEAD = 8;

const originOf = (url) => {
  try {
    return new URL(url).origin;
  } catch {
    return 'null';
  }
};

/**
 * The documents of frames that show another origin than their parent's, from the tab's frames
 * with their paths: the ones a page agent can only name. A frame without an origin of its own
 * (about:blank, srcdoc) is taken as its parent's.
 * @param {{documentId: string, path?: string, url: string}[]} frames
 */
export function otherOriginDocuments(frames) {
  const byPath = new Map(frames.filter((frame) => frame.path !== undefined).map((frame) => [frame.path, frame]));
  return frames.filter((frame) => {
    if (frame.path === undefined || frame.path === '0' || /^about:(blank|srcdoc)/.test(frame.url)) return false;
    const parent = byPath.get(frame.path.slice(0, frame.path.lastIndexOf('.')));
    return parent !== undefined && (originOf(frame.url) !== originOf(parent.url) || originOf(frame.url) === 'null');
  }).map((frame) => frame.documentId);
}

/**
 * A reader of frame snapshots that starts reading the frames of other origins as soon as their
 * documents are known (`frames`), while the top document still takes its own snapshot, each
 * within the whole reply budget. Asked for a document, it gives the snapshot read ahead when that
 * fits the budget it is asked for, and otherwise reads the document again within that budget.
 * @param {Promise<any[] | undefined>} frames framesEarly's answer
 * @param {(documentId: string, budget: number, time: number) => Promise<any>} read
 * @param {number} started when the snapshot began
 */
export function readingAhead(frames, read, started) {
  /** @type {Map<string, Promise<any>>} */
  const ahead = new Map();
  const ready = frames.then((list) => {
    for (const documentId of otherOriginDocuments(list ?? []).slice(0, READ_AHEAD)) {
      const reading = read(documentId, REPLY_BUDGET_BYTES, started + READ_TIME_MS - Date.now());
      reading.catch(() => {});
      ahead.set(documentId, reading);
    }
  }, () => {});
  /** @param {string} documentId @param {number} budget @param {number} time */
  const reader = async (documentId, budget, time) => {
    await ready;
    const reading = ahead.get(documentId);
    ahead.delete(documentId);
    const early = reading ? await reading.catch(() => null) : null;
    if (early && bytesOf(early) <= budget) return early;
    return read(documentId, budget, time);
  };
  // The reads that the snapshot did not need end before the call answers: no page work of the
  // call goes on after its answer.
  reader.settle = async () => {
    await ready;
    await Promise.all([...ahead.values()].map((reading) => reading.catch(() => null)));
  };
  return reader;
}

/**
 * Completes a snapshot with the frames of other origins that its page agent could only name:
 * each is read in its own document and merged under its frame path. `read(documentId, budget)`
 * takes one document's snapshot within `budget` bytes and `time` milliseconds. Frames of one
 * level are read side by side, each within its share of what is left of the byte budget.
 * @param {any} context the call's context @param {number} tabId @param {any} snapshot
 * @param {(documentId: string, budget: number, time: number) => Promise<any>} read
 * @param {string} [documentId] the document the snapshot was taken in, when known
 * @param {number} [started] when the snapshot began
 * @param {Promise<any[] | undefined>} [frames] framesOfTab's answer when it was asked already
 */
export async function withFrameSnapshots(context, tabId, snapshot, read, documentId, started = Date.now(), frames) {
  const until = started + READ_TIME_MS;
  if (!(snapshot.frames ?? []).some((frame) => frame.crossOrigin)) return snapshot;
  const top = documentId ?? (await chrome.webNavigation.getFrame({ tabId, frameId: 0 }))?.documentId;
  const documents = new Map(((await frames?.catch(() => undefined)) ?? (await framesOfTab(context, tabId)))
    .filter((frame) => frame.path !== undefined).map((frame) => [frame.path, frame.documentId]));
  const base = [...documents].find(([, id]) => id === top)?.[0] ?? '0';
  await readOtherOrigins(snapshot, read, documents, base, 0, until, REPLY_BUDGET_BYTES - bytesOf(snapshot));
  return snapshot;
}

// Reads the cross-origin frames that `snapshot` names (its frame paths are relative to the
// document at path `base`) and merges them into it, their paths relative to the same document,
// within `budget` bytes more.
async function readOtherOrigins(snapshot, read, documents, base, depth, until, budget) {
  const pending = (snapshot.frames ?? []).filter((frame) => frame.crossOrigin);
  if (pending.length === 0) return;
  const share = Math.floor(budget / pending.length);
  const time = until - Date.now();
  await Promise.all(pending.map(async (frame) => {
    const documentId = documents.get(below(base, frame.frame));
    if (!documentId || depth >= MAX_DEPTH || share < 2000 || time < 500) {
      frame.notRead = 'This frame was not read; list_frames gives its documentId, and snapshot reads it with it.';
      snapshot.truncated = true;
      return;
    }
    let inner;
    try {
      inner = await read(documentId, share, time);
    } catch (error) {
      frame.notRead = `This frame could not be read: ${error.message}`;
      return;
    }
    await readOtherOrigins(inner, read, documents, below(base, frame.frame), depth + 1, until, share - bytesOf(inner));
    frame.url = inner.url ?? frame.url;
    frame.title = inner.title;
    frame.text = inner.text;
    if (inner.invisibleTextLeftOut) frame.invisibleTextLeftOut = inner.invisibleTextLeftOut;
    if (inner.leftOut) frame.leftOut = inner.leftOut;
    const nested = (inner.frames ?? []).map((child) => ({ ...child, frame: below(frame.frame, child.frame) }));
    snapshot.frames.splice(snapshot.frames.indexOf(frame) + 1, 0, ...nested);
    if (inner.truncated) snapshot.truncated = true;
  }));
}
