// Tools that read or act on one managed page through the page agent: snapshots, clicks, keys,
// drags, and the frames of the page. Each may name a document (documentId from list_frames) to
// act in that frame's own document instead of the top one.
import { runInPage } from '../page_call.js';
import { framesOfTab } from '../frame_paths.js';
import { framesEarly, readingAhead, withFrameSnapshots } from '../frame_snapshots.js';
import { followNavigation } from '../follow_navigation.js';
import { openClickedLink } from '../space_tabs.js';
import { managedTab, target } from './context.js';
import { ANSWER_MARGIN_MS } from './step_time.js';

async function inPage(context, operation, values) {
  const { tabId } = managedTab(context);
  return runInPage(context, tabId, operation, values, { documentId: context.args.documentId });
}

// A snapshot of the page, completed with the frames of other origins, each read in its own
// document (frame_snapshots.js). When the tab shows such frames, their paths and then their own
// snapshots are read while the page takes its snapshot.
async function snapshot(context) {
  const { tabId } = managedTab(context);
  const { scope, documentId } = context.args;
  const started = Date.now();
  const frames = framesEarly(context, tabId);
  const readOne = (frameDocument, budget, time) =>
    runInPage(context, tabId, 'snapshot', { scope, budget, time }, { documentId: frameDocument });
  // Frames are read ahead only for the top document's snapshot (their paths are the tab's).
  const ahead = documentId === undefined ? readingAhead(frames, readOne, started) : null;
  try {
    let answeredBy = documentId;
    const value = await runInPage(context, tabId, 'snapshot', { scope },
      { documentId, answeredIn: (id) => { answeredBy = id; } });
    return { tabId, ...(await withFrameSnapshots(context, tabId, value, ahead ?? readOne, answeredBy, started, frames)) };
  } finally {
    await ahead?.settle();
  }
}

const snapshot_region = (context) => inPage(context, 'snapshot_region', { target: { locator: context.args.locator } });
// A link that opens a new tab opens as a tab of the space (the page cannot open it: the click
// has no user activation); a click that navigates the tab answers once the new document is there.
const click = async (context) => openClickedLink(context.book, context.args.tabId,
  await followNavigation(context.args.tabId, { signal: context.call.signal, notAfter: context.call.deadline - ANSWER_MARGIN_MS },
    () => inPage(context, 'click', { target: target(context.args) })));
const fill = (context) => inPage(context, 'fill', { target: target(context.args), value: context.args.value });
const press_key = (context) => inPage(context, 'press_key', { target: { locator: context.args.locator }, key: context.args.key });
const click_point = (context) => inPage(context, 'click_point', { x: context.args.x, y: context.args.y });
const drag_to = (context) => inPage(context, 'drag_to', {
  source: { locator: context.args.locator }, destination: { locator: context.args.destination },
});

// The active documents of the tab that the extension may read, with their frame paths.
async function list_frames(context) {
  const { tabId } = managedTab(context);
  return { tabId, frames: await framesOfTab(context, tabId) };
}

export const PAGE_TOOLS = { snapshot, snapshot_region, click, fill, press_key, click_point, drag_to, list_frames };
