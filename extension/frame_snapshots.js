// Snapshots that reach into cross-origin frames, and refs that find their own document again.
//
// The page agent in a document reads that document and its same-origin frames; a frame of another
// origin it can only name (its frame path and Chrome's frameId for it). The service worker reads
// such a frame through its own injection into that frame's document, merges its text and controls
// into the snapshot under the frame's path, and remembers which document each ref's document tag
// (the part before the dot) belongs to. A later call with that ref then goes to that document; once
// the document is gone from the tab, the ref fails with the stale-reference sentence, never acting
// in another document.
import { ToolError } from './errors.js';
import { framesOfTab } from './frame_paths.js';

const STORE_KEY = 'refDocuments';
// The documents remembered per browser session (the oldest are forgotten first).
const MAX_DOCUMENTS = 200;
// Cross-origin frames inside cross-origin frames are read to this depth.
const MAX_DEPTH = 3;
// A snapshot reply must stay within the connector's frame, and its reading within the connector's
// 10 s time limit: frames read later get what is left of both.
const REPLY_BUDGET_BYTES = 240000;
const READ_TIME_MS = 6500;

const tagOf = (ref) => String(ref).split('.')[0];
const bytesOf = (value) => new TextEncoder().encode(JSON.stringify(value)).length;

// The table as last read or written: storage is read once per service-worker life, and written
// only when a document is new to it.
/** @typedef {{tabId: number, documentId: string, at: number, top?: boolean}} GivenDocument */
/** @type {Record<string, GivenDocument> | null} */
let known = null;

/** @returns {Promise<Record<string, GivenDocument>>} */
async function remembered() {
  if (!known) {
    const stored = await chrome.storage.session.get(STORE_KEY);
    known = /** @type {any} */ (stored[STORE_KEY]) ?? {};
  }
  return known;
}

/**
 * Notes that the refs of `snapshot` were given in document `documentId` of tab `tabId`; `top` when
 * that document was the tab's top document.
 */
async function rememberDocument(tabId, documentId, snapshot, top = false) {
  const ref = snapshot.controls?.find((control) => control.ref)?.ref;
  if (!ref || !documentId) return;
  const documents = await remembered();
  const entry = documents[tagOf(ref)];
  if (entry && entry.tabId === tabId && entry.documentId === documentId) return;
  documents[tagOf(ref)] = { tabId, documentId, at: Date.now(), ...(top ? { top } : {}) };
  const tags = Object.keys(documents);
  if (tags.length > MAX_DOCUMENTS) {
    tags.sort((a, b) => documents[a].at - documents[b].at);
    for (const tag of tags.slice(0, tags.length - MAX_DOCUMENTS)) delete documents[tag];
  }
  await chrome.storage.session.set({ [STORE_KEY]: documents });
}

/**
 * The document that a ref was given in, when it was given by a cross-origin frame read through
 * the extension; undefined for refs of the top document (or of a document the call names). A ref
 * whose document has left the tab fails here with the stale-reference sentence.
 * @param {number} tabId @param {string | undefined} ref
 */
export async function documentOfRef(tabId, ref) {
  if (ref === undefined) return undefined;
  const given = (await remembered())[tagOf(ref)];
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
  const top = documentId ?? (await chrome.webNavigation.getFrame({ tabId, frameId: 0 }))?.documentId;
  await rememberDocument(tabId, top, snapshot, documentId === undefined);
  if (!(snapshot.frames ?? []).some((frame) => frame.crossOrigin)) return snapshot;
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
    await rememberDocument(tabId, documentId, inner);
    await readOtherOrigins(tabId, inner, read, documents, below(base, frame.frame), depth + 1, until);
    frame.url = inner.url ?? frame.url;
    frame.title = inner.title;
    frame.text = inner.text;
    if (inner.invisibleTextLeftOut) frame.invisibleTextLeftOut = inner.invisibleTextLeftOut;
    if (inner.leftOut) frame.leftOut = inner.leftOut;
    snapshot.controls.push(...(inner.controls ?? []).map((control) => ({ ...control, frame: below(frame.frame, control.frame ?? '0') })));
    const nested = (inner.frames ?? []).map((child) => ({ ...child, frame: below(frame.frame, child.frame) }));
    snapshot.frames.splice(snapshot.frames.indexOf(frame) + 1, 0, ...nested);
    if (inner.truncated) snapshot.truncated = true;
  }
}
