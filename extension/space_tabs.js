// Which tabs belong to which space follows Chrome's tab groups, the one thing the person sees: a
// tab belongs to the space whose group it is in, and to no space when it is in no group or in a
// group that is no space's. A tab the person drags into another space's group moves to that space;
// a tab dragged out of every group, or whose group the person ungroups or closes, leaves the
// agents' reach.
//
// A tab that a page of a space opens (a link with a target, window.open: webNavigation names the
// source tab of each) is put into the space's group, where the person sees it, and so joins the
// space. A tab the person opens themselves (Ctrl+T, even from an agent's tab) stays theirs.
import { calls } from './calls.js';
import { TabsBusy, ToolError, toToolError } from './errors.js';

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
        throw new TabsBusy('Chrome does not let tabs be changed while a person drags a tab; try again when the drag ends.');
      }
      await new Promise((resolve) => setTimeout(resolve, DRAG_RETRY_MS));
    }
  }
}

/**
 * Refuses an address on a site that Chrome's site access (which the person sets on the
 * extension's details page) keeps the extension off, before any tab opens there.
 * @param {string} url an HTTP(S) address
 */
export async function requireSiteAccess(url) {
  const { origin, host } = new URL(url);
  if (await chrome.permissions.contains({ origins: [`${origin}/*`] })) return;
  throw new ToolError(`Chrome's site access for the extension leaves out ${host}, so agents cannot work there. ` +
    "The person can allow the site on the extension's details page (chrome://extensions).");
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

// How long a space that lost its last tab or its group waits before Chrome's groups are read
// again: a group moved to another window leaves its window and arrives in the other one in steps.
const SETTLE_MS = 250;

/**
 * Reads Chrome's view of an unsettled space's group, a moment after the change, and lets the book
 * decide: the space ends with its group, or keeps the group's tabs.
 * @param {import('./spaces.js').SpaceBook} book @param {import('./spaces.js').Space} space
 */
async function settle(book, space) {
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  let groupTabIds = null;
  try {
    await chrome.tabGroups.get(space.groupId);
    groupTabIds = (await chrome.tabs.query({ groupId: space.groupId })).map((tab) => tab.id);
  } catch {
    // The group is gone.
  }
  book.settle(space, groupTabIds);
  await book.save();
}

/** Keeps the book in step with Chrome's tabs and groups. @param {import('./spaces.js').SpaceBook} book */
export function followTabGroups(book) {
  // Changes are applied in the order Chrome reports them, once the stored book is read.
  const apply = (change) => book.loaded.then(async () => {
    change();
    for (const space of book.takeUnsettled()) settle(book, space);
    await book.save();
  });
  chrome.tabs.onCreated.addListener((tab) => {
    if (tab.id !== undefined && tab.groupId >= 0) apply(() => book.placeTab(tab.id, tab.groupId));
  });
  chrome.tabs.onUpdated.addListener((tabId, change) => {
    if (change.groupId !== undefined) apply(() => book.placeTab(tabId, change.groupId));
  });
  // A call acts in a page only while the tab is still in the call's space: a run whose tab the
  // person took out of the space's group (or gave to another space) stops at its next action.
  calls.beforePageAction(({ call, tabId }) => {
    const space = book.spaceOfTab(tabId);
    if (!space || !call.spaceIds.has(space.id)) {
      throw new ToolError("The tab is no longer in the space: the person moved it out of the space's tab group.");
    }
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
    return { ...rest, notOpened: `The link opens a new tab, which could not be opened: ${toToolError(error).message}` };
  }
}
