// Spaces and their control: create (or reopen), list, take and release control, name the
// session, close.
import { ToolError, currentNormalWindowId, navigateAndWait, requireWebUrl, waitForLoad } from '../tabs.js';
import { toToolError } from '../errors.js';
import { editTabs, isTabGone, liveTabs, requireSiteAccess } from '../space_tabs.js';
import { controlledSpace } from './context.js';

async function list_spaces({ book, agentId }) {
  return { spaces: book.all().map((space) => book.describe(space, agentId)) };
}

// A space named like an open one reopens it: its first tab is brought to the address, under the
// caller's control, instead of a second space of that name being made. Spaces named after
// their host by default are never reopened, so that one site can have several spaces.
async function reopen(space, { args, agentId, book, signal }) {
  const controlled = await book.controlled(space.id, agentId);
  const [tab] = await liveTabs(book, controlled);
  if (!tab) throw new ToolError('The space has no tabs left. Call create_space again.');
  const tabId = tab.id;
  const loaded = await navigateAndWait(tabId, () => editTabs(() => chrome.tabs.update(tabId, { url: args.url })), signal);
  return { ...book.describe(controlled, agentId), tabId, url: loaded.url || args.url, reopened: true };
}

async function create_space(context) {
  const { args, agentId, book, signal } = context;
  requireWebUrl(args.url);
  await requireSiteAccess(args.url);
  const name = args.name ?? new URL(args.url).hostname;
  const existing = args.name !== undefined && book.all().find((space) => space.name === name && space.tabIds.size > 0);
  if (existing) return reopen(existing, context);
  let tab;
  if (args.separateWindow) {
    const window = await chrome.windows.create({ url: args.url, focused: false, type: 'normal' });
    tab = window.tabs[0];
  } else {
    const windowId = await currentNormalWindowId();
    tab = await chrome.tabs.create({ windowId, url: args.url, active: false });
  }
  const groupId = await editTabs(() => chrome.tabs.group({ tabIds: [tab.id], createProperties: { windowId: tab.windowId } }));
  await editTabs(() => chrome.tabGroups.update(groupId, { title: name, color: 'blue' }));
  const space = book.add({ name, windowId: tab.windowId, groupId, tabId: tab.id, controller: agentId });
  const loaded = await waitForLoad(tab.id, signal);
  return { ...book.describe(space, agentId), tabId: tab.id, url: loaded.url || args.url };
}

async function request_control(context) {
  return context.book.describe(await controlledSpace(context), context.agentId);
}

async function release_space({ args, agentId, book }) {
  return book.describe(book.release(args.spaceId, agentId), agentId);
}

async function set_session_name(context) {
  const space = await controlledSpace(context);
  space.sessionNames.set(context.agentId, context.args.name);
  return context.book.describe(space, context.agentId);
}

// Closes every tab of the space that still exists, one by one (a tab that is closing already is
// no failure), and only then forgets the space: a tab that could not be closed stays managed.
// The tabs leave their group first: a closed group may stay as a saved group (a chip in the
// bookmarks bar), while a group whose tabs all left it ends.
async function close_space(context) {
  const space = await controlledSpace(context);
  const tabIds = [...space.tabIds];
  await editTabs(() => chrome.tabs.ungroup(/** @type {[number, ...number[]]} */ (tabIds))).catch(() => {});
  const closing = await Promise.allSettled(tabIds.map((tabId) => editTabs(() => chrome.tabs.remove(tabId))));
  const failed = closing.find((outcome) => outcome.status === 'rejected' && !isTabGone(outcome.reason));
  if (failed) {
    const reason = /** @type {PromiseRejectedResult} */ (failed).reason;
    throw new ToolError(`Some tabs of the space could not be closed, so it stays open. ${toToolError(reason).message}`);
  }
  context.book.remove(space);
  return { closed: true };
}

export const SPACE_TOOLS = { list_spaces, create_space, request_control, release_space, set_session_name, close_space };
