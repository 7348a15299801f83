// The frames of a tab with their frame paths ("0" for the top document, "0.2.1" below it), as
// list_frames shows them and as snapshots, locators and refs name them. A frame whose path cannot
// be told is still listed, without a path: its documentId works all the same.
import { readFrames } from './page_call.js';

// Runs inside every frame: the frame's path from the top document, by its index among its
// parent's frames, as the page agent counts them; no path when the frame cannot find itself.
function framePathHere() {
  const here = { path: null, url: location.href, title: document.title };
  const parts = [];
  /** @type {Window} */
  let current = window;
  try {
    while (current !== current.parent) {
      const parent = current.parent;
      let index = 0;
      while (index < parent.length && parent[index] !== current) index++;
      if (index === parent.length) return here;
      parts.unshift(String(index + 1));
      current = parent;
    }
  } catch {
    return here;
  }
  return { ...here, path: ['0', ...parts].join('.') };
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
  const results = await readFrames(context, tabId, framePathHere);
  return results
    .map(({ documentId, frameId, result }) => ({
      documentId, frameId, ...(typeof result.path === 'string' ? { path: result.path } : {}), url: result.url, title: result.title,
    }))
    .sort((a, b) => comparePaths(a.path, b.path));
}
