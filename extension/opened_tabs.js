// Tabs that a managed page opens (a link with target=_blank, window.open) join the space of the
// page that opened them: webNavigation names the source tab of every tab a page opens, noopener
// links included. Chrome also puts such a tab into its opener's tab group, which is the space's
// group, so a tab that enters a space's group joins that space too.
/** @param {import('./spaces.js').SpaceBook} book */
export function joinOpenedTabs(book) {
  const join = async (findSpace, tab) => {
    await book.loaded;
    const space = findSpace();
    if (!space || space.tabIds.has(tab.id)) return;
    book.addTab(space, tab.id);
    await book.save();
  };
  const spaceOfGroup = (groupId) => book.all().find((space) => space.groupId === groupId) ?? null;

  chrome.tabs.onCreated.addListener((tab) => {
    if (tab.id === undefined) return;
    join(() => {
      const byGroup = tab.groupId !== undefined && tab.groupId >= 0 ? spaceOfGroup(tab.groupId) : null;
      return byGroup ?? (tab.openerTabId !== undefined ? book.spaceOfTab(tab.openerTabId) : null);
    }, tab);
  });
  chrome.tabs.onUpdated.addListener((tabId, change, tab) => {
    if (change.groupId !== undefined && change.groupId >= 0) join(() => spaceOfGroup(change.groupId), tab);
  });
  chrome.webNavigation.onCreatedNavigationTarget.addListener(({ sourceTabId, tabId }) => {
    join(() => book.spaceOfTab(sourceTabId), { id: tabId });
  });
}
