// Spaces: each is one tab group of managed tabs, controlled by at most one agent at a time.
// The book lives in the service worker's memory; an open native-messaging port keeps the worker
// alive, and the reference extension does not restore spaces after a browser restart.
import { ToolError } from './tabs.js';

export class SpaceBook {
  #spaces = new Map();

  add({ name, windowId, groupId, tabId, controller }) {
    const space = {
      id: crypto.randomUUID(),
      name,
      windowId,
      groupId,
      tabIds: new Set([tabId]),
      controller,
      sessionNames: new Map(),
    };
    this.#spaces.set(space.id, space);
    return space;
  }

  all() {
    return [...this.#spaces.values()];
  }

  get(spaceId) {
    const space = this.#spaces.get(String(spaceId).toLowerCase());
    if (!space) throw new ToolError('Unknown space. Use list_spaces to see the open spaces.');
    return space;
  }

  // The space, after making sure that agentId controls it; a free space is taken over.
  controlled(spaceId, agentId) {
    const space = this.get(spaceId);
    if (space.controller && space.controller !== agentId) {
      throw new ToolError('Another agent controls this space. Wait until it releases the space.');
    }
    space.controller = agentId;
    return space;
  }

  // Gives up the caller's control of a space; another agent's control cannot be given up.
  release(spaceId, agentId) {
    const space = this.get(spaceId);
    if (space.controller && space.controller !== agentId) {
      throw new ToolError('Another agent controls this space; only that agent can release it.');
    }
    space.controller = null;
    return space;
  }

  addTab(space, tabId) {
    space.tabIds.add(tabId);
  }

  // The space that manages a tab, or null.
  spaceOfTab(tabId) {
    return this.all().find((space) => space.tabIds.has(tabId)) ?? null;
  }

  managedTab(space, tabId) {
    if (!space.tabIds.has(tabId)) throw new ToolError('The tab is not managed by this space.');
    return tabId;
  }

  remove(space) {
    this.#spaces.delete(space.id);
  }

  // A managed tab went away (closed by a tool or by the user); an empty space ends with it.
  forgetTab(tabId) {
    for (const space of this.#spaces.values()) {
      if (space.tabIds.delete(tabId) && space.tabIds.size === 0) this.remove(space);
    }
  }

  describe(space, agentId) {
    let control = 'none';
    if (space.controller) control = space.controller === agentId ? 'you' : 'another agent';
    const description = { spaceId: space.id, name: space.name, tabCount: space.tabIds.size, control };
    const sessionName = space.controller && space.sessionNames.get(space.controller);
    if (sessionName) description.sessionName = sessionName;
    return description;
  }
}
