// Spaces: each is one tab group of managed tabs, controlled by at most one agent at a time under a
// lease (lease.js). The book is kept in chrome.storage.session, so spaces and their control
// survive a service-worker stop; they end with the browser session.
import { ToolError } from './tabs.js';
import {
  DEFAULT_LEASE_MS, LEASE_SETTING_KEY, heldElsewhereText, leaseHolder, leaseLength, leaseRemainingMs,
} from './lease.js';
import { PERSON_HOLDER, personHolds, refuseIfTakenOver } from './person.js';

const STORAGE_KEY = 'spaces';
// The client kind of each agent that called lately (agent id -> kind), at most MAX_CLIENTS.
const CLIENTS_KEY = 'agentKinds';
const MAX_CLIENTS = 50;

/**
 * @typedef {{id: string, name: string, windowId: number, groupId: number, tabIds: Set<number>,
 *   controller: string|null, lastActive: number,
 *   sessionNames: Map<string, string>}} Space
 */

export class SpaceBook {
  /** @type {Map<string, Space>} */
  #spaces = new Map();
  /** @type {Set<Space>} */
  #unsettled = new Set();
  /** @type {Map<string, string>} agent id -> client kind */
  #clients = new Map();
  // What the last save wrote: a save that would write the same again (a call that changed no
  // space) does not wait for storage.
  #saved = '';
  leaseMs = DEFAULT_LEASE_MS;
  #now;
  /** Resolves once the stored spaces are read; every use of the book waits for it. */
  loaded;

  /** @param {{now?: () => number, storage?: chrome.storage.StorageArea|null}} [options] */
  constructor({ now = Date.now, storage = globalThis.chrome?.storage?.session ?? null } = {}) {
    this.#now = now;
    this.storage = storage;
    this.loaded = this.#load();
  }

  async #load() {
    if (!this.storage) return;
    try {
      const stored = await this.storage.get([STORAGE_KEY, LEASE_SETTING_KEY, CLIENTS_KEY]);
      this.leaseMs = leaseLength(stored[LEASE_SETTING_KEY]);
      for (const [agentId, client] of Object.entries(stored[CLIENTS_KEY] ?? {})) {
        if (!this.#clients.has(agentId)) this.#clients.set(agentId, String(client));
      }
      const spaces = /** @type {any[]} */ (stored[STORAGE_KEY] ?? []);
      for (const saved of spaces) {
        this.#spaces.set(saved.id, {
          ...saved,
          tabIds: new Set(saved.tabIds),
          sessionNames: new Map(Object.entries(saved.sessionNames ?? {})),
        });
      }
    } catch (error) {
      console.warn('Could not read the saved spaces:', /** @type {Error} */ (error).message);
    }
  }

  /** Writes the book to storage; called after every request and every change from outside. */
  async save() {
    if (!this.storage) return;
    const spaces = this.all().map((space) => ({
      ...space, tabIds: [...space.tabIds], sessionNames: Object.fromEntries(space.sessionNames),
    }));
    const values = { [STORAGE_KEY]: spaces, [CLIENTS_KEY]: Object.fromEntries(this.#clients) };
    const text = JSON.stringify(values);
    if (text === this.#saved) return;
    await this.storage.set(values).then(() => {
      this.#saved = text;
    }, (error) => {
      console.warn('Could not save the spaces:', error.message);
    });
  }

  /** @param {{name: string, windowId: number, groupId: number, tabId: number, controller: string}} fields */
  add({ name, windowId, groupId, tabId, controller }) {
    /** @type {Space} */
    const space = {
      id: crypto.randomUUID(),
      name,
      windowId,
      groupId,
      tabIds: new Set([tabId]),
      controller,
      lastActive: this.#now(),
      sessionNames: new Map(),
    };
    this.#spaces.set(space.id, space);
    return space;
  }

  all() {
    return [...this.#spaces.values()];
  }

  /** @param {unknown} spaceId */
  get(spaceId) {
    const space = this.#spaces.get(String(spaceId).toLowerCase());
    if (!space) throw new ToolError('Unknown space. Use list_spaces to see the open spaces.');
    return space;
  }

  /**
   * The space, after making sure that agentId controls it: a free space, or one whose holder has
   * been idle for the lease length, is taken over. Every call renews the caller's lease.
   * @param {unknown} spaceId @param {string} agentId
   */
  controlled(spaceId, agentId) {
    const space = this.get(spaceId);
    refuseIfTakenOver(space);
    const now = this.#now();
    if (leaseHolder(space, agentId, now, this.leaseMs) === 'another agent') throw this.#heldElsewhere(space, now);
    space.controller = agentId;
    space.lastActive = now;
    return space;
  }

  /**
   * Gives up control: the holder may always release; another agent only once the lease lapsed.
   * @param {unknown} spaceId @param {string} agentId
   */
  release(spaceId, agentId) {
    const space = this.get(spaceId);
    refuseIfTakenOver(space);
    const now = this.#now();
    if (leaseHolder(space, agentId, now, this.leaseMs) === 'another agent') throw this.#heldElsewhere(space, now);
    space.controller = null;
    return space;
  }

  /** @param {Space} space @param {number} now */
  #heldElsewhere(space, now) {
    return new ToolError(heldElsewhereText({
      sessionName: space.controller ? space.sessionNames.get(space.controller) : null,
      client: space.controller ? this.clientOf(space.controller) : null,
      remainingMs: leaseRemainingMs(space, now, this.leaseMs),
      leaseMs: this.leaseMs,
    }));
  }

  /**
   * Remembers the client kind that an agent's calls come from, so that a refusal or the side panel
   * can name it. @param {unknown} agentId @param {unknown} client
   */
  noteClient(agentId, client) {
    if (typeof agentId !== 'string' || typeof client !== 'string' || this.#clients.get(agentId) === client) return;
    this.#clients.delete(agentId);
    this.#clients.set(agentId, client);
    while (this.#clients.size > MAX_CLIENTS) this.#clients.delete(/** @type {string} */ (this.#clients.keys().next().value));
  }

  /** The client kind of an agent's calls, when known. @param {string} agentId */
  clientOf(agentId) {
    return this.#clients.get(agentId) ?? null;
  }

  /** The user released the space by hand (from the toolbar popup). @param {unknown} spaceId */
  releaseByUser(spaceId) {
    this.get(spaceId).controller = null;
  }

  // Membership follows Chrome's tab groups (space_tabs.js reports every change): a tab belongs to
  // the space whose group it is in, and so to at most one space.

  /** The space whose tab group is groupId, or null. @param {number} groupId */
  spaceOfGroup(groupId) {
    if (groupId === undefined || groupId < 0) return null;
    return this.all().find((space) => space.groupId === groupId) ?? null;
  }

  /**
   * A tab is now in group groupId (-1: in none): it belongs to that group's space, or to none,
   * and leaves every other space at once. A space left without tabs is not ended here: its group
   * may only be on its way to another window (settle() decides). Returns the tab's space.
   * @param {number} tabId @param {number} groupId
   */
  placeTab(tabId, groupId) {
    const owner = this.spaceOfGroup(groupId);
    for (const space of this.all()) {
      if (space !== owner && space.tabIds.delete(tabId) && space.tabIds.size === 0) this.#unsettled.add(space);
    }
    owner?.tabIds.add(tabId);
    return owner;
  }

  /** The spaces that lost their last tab or their group since the last call; settle() each. */
  takeUnsettled() {
    const spaces = [...this.#unsettled].filter((space) => this.#spaces.get(space.id) === space);
    this.#unsettled.clear();
    return spaces;
  }

  /**
   * What Chrome shows of an unsettled space's group now: its tabs, or null when the group is gone.
   * A space whose group is gone (ungrouped, closed, emptied) ends; one whose group lives on (moved
   * to another window) has exactly the group's tabs.
   * @param {Space} space @param {number[]|null} groupTabIds
   */
  settle(space, groupTabIds) {
    if (this.#spaces.get(space.id) !== space) return;
    if (!groupTabIds || groupTabIds.length === 0) {
      this.remove(space);
      return;
    }
    for (const tabId of groupTabIds) this.placeTab(tabId, space.groupId);
    for (const tabId of space.tabIds) {
      if (!groupTabIds.includes(tabId)) space.tabIds.delete(tabId);
    }
  }

  /** The space that manages a tab, or null. @param {number} tabId */
  spaceOfTab(tabId) {
    return this.all().find((space) => space.tabIds.has(tabId)) ?? null;
  }

  /** @param {Space} space @param {number} tabId */
  managedTab(space, tabId) {
    if (!space.tabIds.has(tabId)) throw new ToolError('The tab is not managed by this space.');
    return tabId;
  }

  /** @param {Space} space */
  remove(space) {
    this.#spaces.delete(space.id);
  }

  /** A tab went away (closed by a tool or by the user); an empty space ends with it. @param {number} tabId */
  forgetTab(tabId) {
    for (const space of this.all()) {
      if (space.tabIds.delete(tabId) && space.tabIds.size === 0) this.remove(space);
    }
  }

  /** Chrome swapped a tab for another (a prerendered page): the new id takes the old one's place. */
  /** @param {number} addedTabId @param {number} removedTabId */
  replaceTab(addedTabId, removedTabId) {
    const space = this.spaceOfTab(removedTabId);
    if (!space) return;
    space.tabIds.delete(removedTabId);
    space.tabIds.add(addedTabId);
  }

  /**
   * Chrome reports a tab group removed: closed, ungrouped, or on its way to another window. Its
   * space is settled, not ended at once. @param {number} groupId
   */
  groupRemoved(groupId) {
    const space = this.spaceOfGroup(groupId);
    if (space) this.#unsettled.add(space);
  }

  /** @param {Space} space @param {string} agentId */
  describe(space, agentId) {
    if (personHolds(space)) return { spaceId: space.id, name: space.name, tabCount: space.tabIds.size, control: PERSON_HOLDER };
    const holder = leaseHolder(space, agentId, this.#now(), this.leaseMs);
    const control = holder === 'lapsed' ? 'none' : holder;
    /** @type {Record<string, unknown>} */
    const description = { spaceId: space.id, name: space.name, tabCount: space.tabIds.size, control };
    if (holder === 'another agent') {
      description.controlFreeInMs = leaseRemainingMs(space, this.#now(), this.leaseMs);
    }
    const sessionName = control !== 'none' && space.controller && space.sessionNames.get(space.controller);
    if (sessionName) description.sessionName = sessionName;
    return description;
  }
}
