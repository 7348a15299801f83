// Which tabs belong to which space follows Chrome's tab groups, the one thing the person sees: a
// tab belongs to the space whose group it is in, and to no space when it is in no group or in a
// group that is no space's. A tab the person drags into another space's group moves to that space;
// a tab dragged out of every group, or whose group the person ungroups or closes, leaves the
// agents' reach.
//
// A tab that a page of a space opens (a link with a target, window.open: webNavigation names the
// source tab of each) is put into the space's group, where the person sees it, and so joins the
// space. A tab the person opens themselves (Ctrl+T, even from an agent's tab) stays theirs.
import { ToolError } from './tabs.js';

// Chrome refuses tab edits while the person drags a tab; they succeed once the drag ends.
const DRAGGING = /cannot be edited right now/i;
const DRAG_RETRIES = 20;
const DRAG_RETRY_MS = 100;

/**
 * Runs one chrome.tabs or chrome.tabGroups edit, retrying it briefly while a drag blocks edits.
 * @template T @param {() => Promise<T>} edit @returns {Promise<T>}
 */
export async function editTabs(edit) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await edit();
    } catch (error) {
      if (!DRAGGING.test(error?.message ?? '')) throw error;
      if (attempt >= DRAG_RETRIES) {
        throw new ToolError('Chrome does not let tabs be changed while a person drags a tab; try again when the drag ends.');
      }
      await new Promise((resolve) => setTimeout(resolve, DRAG_RETRY_MS));
    }
  }
}

/** Whether an error of chrome.tabs says that the tab no longer exists. @param {unknown} error */
export const isTabGone = (error) => /no tab with id/i.test(/** @type {Error} */ (error)?.message ?? '');

/**
 * The space's tabs as Chrome has them now, in the order of the book; ids of tabs that have just
 * closed are dropped (and forgotten) instead of failing the call.
 * @param {import('./spaces.js').SpaceBook} book @param {import('./spaces.js').Space} space
 * @returns {Promise<chrome.tabs.Tab[]>}
 */
export async function liveTabs(book, space) {
  const found = await Promise.all([...space.tabIds].map((tabId) => chrome.tabs.get(tabId).catch((error) => {
    if (!isTabGone(error)) throw error;
    book.forgetTab(tabId);
    return null;
  })));
  return found.filter((tab) => tab !== null);
}

/**
 * Puts a tab into the space's group, where the person sees it; the tab then belongs to the space.
 * @param {import('./spaces.js').SpaceBook} book @param {import('./spaces.js').Space} space
 * @param {number} tabId
 */
export async function joinSpace(book, space, tabId) {
  await editTabs(() => chrome.tabs.group({ groupId: space.groupId, tabIds: [tabId] }));
  book.placeTab(tabId, space.groupId);
}

/** Keeps the book in step with Chrome's tabs and groups. @param {import('./spaces.js').SpaceBook} book */
export function followTabGroups(book) {
  // Changes are applied in the order Chrome reports them, once the stored book is read.
  const apply = (change) => book.loaded.then(async () => {
    change();
    await book.save();
  });
  chrome.tabs.onCreated.addListener((tab) => {
    if (tab.id !== undefined && tab.groupId >= 0) apply(() => book.placeTab(tab.id, tab.groupId));
  });
  chrome.tabs.onUpdated.addListener((tabId, change) => {
    if (change.groupId !== undefined) apply(() => book.placeTab(tabId, change.groupId));
  });
  chrome.tabs.onRemoved.addListener((tabId) => apply(() => book.forgetTab(tabId)));
  chrome.tabs.onReplaced.addListener((addedTabId, removedTabId) => apply(() => book.replaceTab(addedTabId, removedTabId)));
  chrome.tabGroups.onRemoved.addListener((group) => apply(() => book.groupRemoved(group.id)));
  chrome.webNavigation.onCreatedNavigationTarget.addListener(async ({ sourceTabId, tabId }) => {
    await book.loaded;
    const space = book.spaceOfTab(sourceTabId);
    if (!space || space.tabIds.has(tabId)) return;
    try {
      await joinSpace(book, space, tabId);
      await book.save();
    } catch (error) {
      // A tab in a popup window cannot join a group; it stays outside the space.
      console.warn('A tab opened by a managed page could not join its space:', /** @type {Error} */ (error).message);
    }
  });
}

/**
 * The answer of a click, after opening the link it followed into a new tab (the page answered
 * `opensTab`): the address opens beside the tab, in the space and its group, and the answer says
 * `openedTabId`, or `notOpened` with the reason.
 * @param {import('./spaces.js').SpaceBook} book @param {number} tabId @param {Record<string, any>} answer
 */
export async function openClickedLink(book, tabId, answer) {
  if (typeof answer?.opensTab !== 'string') return answer;
  const { opensTab: url, ...rest } = answer;
  const space = book.spaceOfTab(tabId);
  try {
    if (!space) throw new Error('the tab is no longer in a space');
    const opener = await chrome.tabs.get(tabId);
    const tab = await editTabs(() => chrome.tabs.create({
      windowId: opener.windowId, index: opener.index + 1, openerTabId: tabId, url, active: false,
    }));
    try {
      await joinSpace(book, space, tab.id);
    } catch (error) {
      await editTabs(() => chrome.tabs.remove(tab.id)).catch(() => {});
      throw error;
    }
    return { ...rest, openedTabId: tab.id };
  } catch (error) {
    return { ...rest, notOpened: `The link opens a new tab, which could not be opened: ${error.message}` };
  }
}
