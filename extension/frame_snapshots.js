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

/** The documents of the tab's frames by their frame paths from the top document. */
async function documentsByPath(context, tabId) {
  const frames = await framesOfTab(context, tabId);
  return new Map(frames.filter((frame) => frame.path !== undefined).map((frame) => [frame.path, frame.documentId]));
}

/**
 * Completes a snapshot with the frames of other origins that its page agent could only name:
 * each is read in its own document and merged under its frame path. `read(documentId, budget)`
 * takes one document's snapshot within `budget` bytes and `time` milliseconds.
 * @param {any} context the call's context @param {number} tabId @param {any} snapshot
 * @param {(documentId: string, budget: number, time: number) => Promise<any>} read
 * @param {string} [documentId] the document the snapshot was taken in, when the call named one
 */
export async function withFrameSnapshots(context, tabId, snapshot, read, documentId, started = Date.now()) {
  const until = started + READ_TIME_MS;
  if (!(snapshot.frames ?? []).some((frame) => frame.crossOrigin)) return snapshot;
  const top = documentId ?? (await chrome.webNavigation.getFrame({ tabId, frameId: 0 }))?.documentId;
  const documents = await documentsByPath(context, tabId);
  const base = [...documents].find(([, id]) => id === top)?.[0] ?? '0';
  await readOtherOrigins(tabId, snapshot, read, documents, base, 0, until);
  return snapshot;
}

// Reads the cross-origin frames that `snapshot` names (its frame paths are relative to the
// document at path `base`) and merges them into it, their paths relative to the same document.
async function readOtherOrigins(tabId, snapshot, read, documents, base, depth, until) {
  const pending = (snapshot.frames ?? []).filter((frame) => frame.crossOrigin);
  for (const frame of pending) {
    const documentId = documents.get(below(base, frame.frame));
    const left = REPLY_BUDGET_BYTES - bytesOf(snapshot);
    const time = until - Date.now();
    if (!documentId || depth >= MAX_DEPTH || left < 2000 || time < 500) {
      frame.notRead = 'This frame was not read; list_frames gives its documentId, and snapshot reads it with it.';
      snapshot.truncated = true;
      continue;
    }
    let inner;
    try {
      inner = await read(documentId, left, time);
    } catch (error) {
      frame.notRead = `This frame could not be read: ${error.message}`;
      continue;
    }
    await readOtherOrigins(tabId, inner, read, documents, below(base, frame.frame), depth + 1, until);
    frame.url = inner.url ?? frame.url;
    frame.title = inner.title;
    frame.text = inner.text;
    if (inner.invisibleTextLeftOut) frame.invisibleTextLeftOut = inner.invisibleTextLeftOut;
    if (inner.leftOut) frame.leftOut = inner.leftOut;
    const nested = (inner.frames ?? []).map((child) => ({ ...child, frame: below(frame.frame, child.frame) }));
    snapshot.frames.splice(snapshot.frames.indexOf(frame) + 1, 0, ...nested);
    if (inner.truncated) snapshot.truncated = true;
  }
}
