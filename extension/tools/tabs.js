// The managed tabs of a space: list, open, close, reload.
import { ToolError, navigateAndWait, requireWebUrl, waitForLoad } from '../tabs.js';
import { editTabs, isTabGone, joinSpace, liveTabs, requireSiteAccess } from '../space_tabs.js';
import { controlledSpace, managedTab } from './context.js';

async function list_tabs(context) {
  const space = await controlledSpace(context);
  const tabs = await liveTabs(context.book, space);
  return {
    spaceId: space.id,
    tabs: tabs.map((tab) => ({ tabId: tab.id, url: tab.url, title: tab.title, active: tab.active, status: tab.status })),
  };
}

// The window of the space's tab group now (the person may have moved it); a space whose group is
// gone has lost its tabs to the person and ends.
async function groupWindow(book, space) {
  try {
    return (await chrome.tabGroups.get(space.groupId)).windowId;
  } catch {
    book.remove(space);
    throw new ToolError('The tab group of this space was closed or ungrouped, which ended the space. Call create_space for a new one.');
  }
}

async function open_tab(context) {
  const { args, book, signal } = context;
  const space = await controlledSpace(context);
  requireWebUrl(args.url);
  await requireSiteAccess(args.url);
  const windowId = await groupWindow(book, space);
  const tab = await chrome.tabs.create({ windowId, url: args.url, active: false });
  try {
    await joinSpace(book, space, tab.id);
  } catch (error) {
    // A tab that could not join the group is not left behind, open and unmanaged.
    await editTabs(() => chrome.tabs.remove(tab.id)).catch(() => {});
    if (!isGroupGone(error)) throw error;
    book.remove(space);
    throw new ToolError('The tab group of this space was closed or ungrouped, which ended the space. Call create_space for a new one.');
  }
  const loaded = await waitForLoad(tab.id, signal);
  return { spaceId: space.id, tabId: tab.id, url: loaded.url || args.url };
}

const isGroupGone = (error) => /no group with id/i.test(error?.message ?? '');

async function close_tab(context) {
  const { space, tabId } = await managedTab(context);
  await editTabs(() => chrome.tabs.remove(tabId)).catch((error) => {
    if (!isTabGone(error)) throw error;
  });
  context.book.forgetTab(tabId);
  return { closed: true, spaceClosed: space.tabIds.size === 0 };
}

async function reload_tab(context) {
  const { tabId } = await managedTab(context);
  const tab = await navigateAndWait(tabId, () => chrome.tabs.reload(tabId), context.signal);
  return { tabId: tab.id, url: tab.url, status: tab.status };
}

export const TAB_TOOLS = { list_tabs, open_tab, close_tab, reload_tab };
