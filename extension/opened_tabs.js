// Tabs that a managed page opens (a link with target=_blank, window.open) join the space of the
// page that opened them, in its tab group.
/** @param {import('./spaces.js').SpaceBook} book */
export function joinOpenedTabs(book) {
  chrome.tabs.onCreated.addListener(async (tab) => {
    if (tab.openerTabId === undefined || tab.id === undefined) return;
    const space = book.spaceOfTab(tab.openerTabId);
    if (!space || space.tabIds.has(tab.id)) return;
    book.addTab(space, tab.id);
    try {
      if (tab.windowId === space.windowId) await chrome.tabs.group({ groupId: space.groupId, tabIds: [tab.id] });
    } catch (error) {
      console.warn('Could not group an opened tab with its space:', error.message);
    }
  });
}
