// The managed tabs of a space: list, open, close, reload.
import { requireWebUrl, waitForLoad } from '../tabs.js';
import { controlledSpace, managedTab } from './context.js';

async function list_tabs(context) {
  const space = await controlledSpace(context);
  const tabs = await Promise.all([...space.tabIds].map((tabId) => chrome.tabs.get(tabId)));
  return {
    spaceId: space.id,
    tabs: tabs.map((tab) => ({ tabId: tab.id, url: tab.url, title: tab.title, active: tab.active, status: tab.status })),
  };
}

async function open_tab(context) {
  const { args, book, signal } = context;
  const space = await controlledSpace(context);
  requireWebUrl(args.url);
  const tab = await chrome.tabs.create({ windowId: space.windowId, url: args.url, active: false });
  book.addTab(space, tab.id);
  await chrome.tabs.group({ groupId: space.groupId, tabIds: [tab.id] });
  const loaded = await waitForLoad(tab.id, signal);
  return { spaceId: space.id, tabId: tab.id, url: loaded.url || args.url };
}

async function close_tab(context) {
  const { space, tabId } = await managedTab(context);
  await chrome.tabs.remove(tabId);
  context.book.forgetTab(tabId);
  return { closed: true, spaceClosed: space.tabIds.size === 0 };
}

async function reload_tab(context) {
  const { tabId } = await managedTab(context);
  await chrome.tabs.reload(tabId);
  const tab = await waitForLoad(tabId, context.signal);
  return { tabId: tab.id, url: tab.url, status: tab.status };
}

export const TAB_TOOLS = { list_tabs, open_tab, close_tab, reload_tab };
