// The frames of a tab with their frame paths ("0" for the top document, "0.2.1" below it), as
// list_frames shows them and as snapshots, locators and refs name them (page/tree.js gives the
// rule: the k-th frame element of the parent's document, shadow trees included).
//
// A frame reads its own place when it can read its parent's document; a frame below a parent of
// another origin knows only its index in the parent's window.frames, and the parent says which
// path each of those indices has. A frame in a shadow tree of a parent of another origin is in no
// window.frames: it gets the one place of its parent that no other frame took, when exactly one is
// left. A frame whose path cannot be told is still listed, without a path: its documentId works all
// the same.
import { readFrames } from './page_call.js';

// Runs inside every frame; page/tree.js is loaded where it answers that it is missing (the value
// of page_call.js FILES_MISSING: the function is serialized, so it cannot import it).
const frameReport = () => /** @type {any} */ (globalThis).quorvaneTree?.frameReport() ?? 'quorvane:files-missing';

/**
 * The paths of the frames of a tab, by frameId.
 * @typedef {{index?: number, windowIndex?: number, children?: (number|null)[]}} FrameReport what a
 *   frame says of itself (page/tree.js frameReport)
 * @param {{frameId: number, result?: FrameReport}[]} reports the frames that answered
 * @param {{frameId: number, parentFrameId: number}[]} links every frame of the tab, with its parent
 * @returns {Map<number, string>}
 */
export function pathsOfFrames(reports, links) {
  const parentOf = new Map(links.map((frame) => [frame.frameId, frame.parentFrameId]));
  const said = new Map(reports.filter((report) => report.result).map((report) => [report.frameId, report.result ?? {}]));
  /** @type {Map<number, number[]>} */
  const childrenOf = new Map();
  for (const { frameId, parentFrameId } of links) {
    if (parentFrameId < 0) continue;
    if (!childrenOf.has(parentFrameId)) childrenOf.set(parentFrameId, []);
    childrenOf.get(parentFrameId)?.push(frameId);
  }
  /** @type {Map<number, number>} a frame's index among its parent's frame elements, from 1 */
  const indexOf = new Map();
  for (const [frameId, report] of said) {
    const parent = said.get(parentOf.get(frameId) ?? -1);
    if (report.index !== undefined) {
      indexOf.set(frameId, report.index);
    } else if (report.windowIndex !== undefined) {
      const at = parent?.children?.indexOf(report.windowIndex) ?? -1;
      if (at >= 0) indexOf.set(frameId, at + 1);
    }
  }
  for (const [parentId, children] of childrenOf) {
    const places = said.get(parentId)?.children;
    if (!places) {
      for (const child of children) indexOf.delete(child);
      continue;
    }
    // Two frames that claim one place (the page changed while they answered) get no path.
    const claims = new Map();
    for (const child of children) {
      const index = indexOf.get(child);
      if (index !== undefined) claims.set(index, (claims.get(index) ?? 0) + 1);
    }
    for (const child of children) {
      const index = indexOf.get(child);
      if (index !== undefined && (claims.get(index) > 1 || index > places.length)) indexOf.delete(child);
    }
    const unplaced = children.filter((child) => !indexOf.has(child));
    const free = places.map((_, at) => at + 1).filter((index) => !claims.has(index));
    if (unplaced.length === 1 && free.length === 1 && children.length === places.length) indexOf.set(unplaced[0], free[0]);
  }
  /** @type {Map<number, string>} */
  const paths = new Map();
  const pathOf = (frameId, depth = 0) => {
    if (frameId === 0) return '0';
    if (paths.has(frameId)) return paths.get(frameId);
    const index = indexOf.get(frameId);
    const parent = parentOf.get(frameId);
    if (index === undefined || parent === undefined || parent < 0 || depth > 64) return undefined;
    const above = pathOf(parent, depth + 1);
    return above === undefined ? undefined : `${above}.${index}`;
  };
  for (const { frameId } of links) {
    const path = pathOf(frameId);
    if (path !== undefined) paths.set(frameId, path);
  }
  return paths;
}

/** Orders frame paths as the tree reads: "0", "0.1", "0.1.1", "0.2", "0.10"; no path comes last. */
export function comparePaths(a, b) {
  if (a === undefined || b === undefined) return (a === undefined ? 1 : 0) - (b === undefined ? 1 : 0);
  const left = a.split('.').map(Number);
  const right = b.split('.').map(Number);
  for (let index = 0; index < Math.min(left.length, right.length); index++) {
    if (left[index] !== right[index]) return left[index] - right[index];
  }
  return left.length - right.length;
}

/**
 * The active documents of the tab that the extension may read, in path order:
 * {documentId, frameId, path?, url, title} each.
 * @param {{call: import('./calls.js').Call}} context @param {number} tabId
 */
export async function framesOfTab(context, tabId) {
  const reports = await readFrames(context, tabId, frameReport, ['page/tree.js']);
  const links = (await chrome.webNavigation.getAllFrames({ tabId })) ?? [];
  const paths = pathsOfFrames(reports, links);
  return reports
    .map(({ documentId, frameId, result }) => {
      const path = paths.get(frameId);
      return { documentId, frameId, ...(path === undefined ? {} : { path }), url: result.url, title: result.title };
    })
    .sort((a, b) => comparePaths(a.path, b.path));
}
