// The worker half of the side panel: what the person decided, applied to every agent call, and
// the panel's commands.
//
// Every call passes `before` (agents paused, a space taken over, a blocked site: each fails the
// call at once with a sentence for the agent), every page action and navigation of a call passes
// `beforePageAction` (a blocked site), and every call ends in `after` (the activity entry); all
// three are hooks of calls.js. The person's pause, take-over and close end the calls in flight
// through calls.end, which answers their agents at once. While a call runs
// in a space, the toolbar badge and the space's tab group title say that an agent is at work.
// The panel asks `command` for everything it shows and does; the overview is the one source of
// what it shows.
import { ActivityLog, activityEntry } from './activity.js';
import { calls } from './calls.js';
import {
  ANSWERED_WHILE_PAUSED, PAUSED, PAUSE_KEY, PERSON_HOLDER, TAKEN_OVER, handBack, personHolds, refuseIfPaused,
  takeOver,
} from './person.js';
import { clientLabel } from './lease.js';
import { SitePolicy, hostOf, siteVerdict } from './site_policy.js';
import { showConnectionState } from './status_badge.js';
import { ToolError } from './errors.js';

// The command the connector sends for inspect_extension_popups.
const BACKGROUND_INSPECTION = 'inspect_extensions_background';
const BUSY_BADGE = { text: 'RUN', color: '#0969da' };
// A group's title goes back only after this long without a call, so quick calls do not flicker.
const IDLE_AFTER_MS = 700;
const CONNECT_WAIT_MS = 4000;
const CLOSED_BY_PERSON = 'The person using this browser closed this space.';

/** @param {unknown} spaceId */
const spaceKey = (spaceId) => (typeof spaceId === 'string' ? spaceId.toLowerCase() : '');

export class Oversight {
  paused = false;
  activity = new ActivityLog();
  sites = new SitePolicy();
  /** @type {Map<string, number>} space id -> calls running in it */
  #busy = new Map();
  /** @type {Map<string, ReturnType<typeof setTimeout>>} space id -> timer that ends its "at work" look */
  #idleTimers = new Map();
  /** @type {WeakMap<object, string>} a call's arguments -> the space marked busy for it */
  #busyCalls = new WeakMap();
  #session;
  loaded;

  /** @param {any} session the dispatcher: book, connection */
  constructor(session) {
    this.#session = session;
    this.loaded = this.#load();
    calls.beforeCall((request) => this.before(request));
    calls.beforePageAction((action) => this.beforePageAction(action));
    calls.afterCall((call, reply) => this.after(call, reply));
    chrome.storage.onChanged.addListener((changes, area) => {
      if (area === 'session' && changes[PAUSE_KEY]) this.paused = changes[PAUSE_KEY].newValue === true;
    });
  }

  async #load() {
    const stored = await chrome.storage.session.get(PAUSE_KEY).catch(() => ({}));
    this.paused = stored[PAUSE_KEY] === true;
    await Promise.all([this.activity.loaded, this.sites.loaded]);
  }

  get #book() {
    return this.#session.book;
  }

  /**
   * Checks a call before it runs; throws the sentence the agent gets.
   * @param {{command: string, args: Record<string, any>}} call
   */
  async before({ command, args }) {
    await this.loaded;
    refuseIfPaused(this.paused, command);
    const space = this.#spaceOf(args.spaceId);
    if (space && personHolds(space) && command !== 'list_spaces') throw new ToolError(TAKEN_OVER);
    if (command === 'create_space' || command === 'open_tab') this.sites.refuse(args.url);
    if (command === 'run_steps' && Array.isArray(args.steps)) {
      for (const step of args.steps) if (step?.action === 'navigate') this.sites.refuse(step.url);
    }
    if (space && Number.isInteger(args.tabId) && space.tabIds.has(args.tabId) && !leavesThePage(command, args)) {
      await this.#refuseTab(args.tabId);
    }
    if (space) {
      this.#busyCalls.set(args, space.id);
      this.#markBusy(space);
    }
  }

  /**
   * Checks each page action and navigation of a call: a navigation to a blocked site, or an
   * action on a tab that shows one, fails.
   * @param {{tabId: number, operation: string, url?: string}} action
   */
  async beforePageAction({ tabId, operation, url }) {
    await this.loaded;
    if (operation === 'navigate') this.sites.refuse(url);
    else await this.#refuseTab(tabId);
  }

  /** @param {number} tabId */
  async #refuseTab(tabId) {
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) return;
    this.sites.refuse(tab.url);
    this.sites.refuse(tab.pendingUrl);
  }

  /**
   * Records a call once it has its answer, or was given up.
   * @param {{agentId: string, command: string, args: Record<string, any>}} call
   * @param {{id?: string, result?: any, error?: string} | null} reply null when the host gave the call up
   */
  after({ agentId, command, args }, reply) {
    const busySpace = args ? this.#busyCalls.get(args) : undefined;
    if (busySpace) {
      this.#busyCalls.delete(args);
      this.#markIdle(busySpace);
    }
    const space = this.#spaceOf(args?.spaceId);
    const runError = typeof reply?.result?.error === 'string' ? reply.result.error : null;
    const error = reply === null ? 'Given up: the call was cancelled or ran out of time.' : (reply.error ?? runError);
    this.activity.add(activityEntry({
      time: Date.now(), agentId, agentName: this.#sessionName(agentId), tool: catalogName(command), args,
      spaceName: space?.name ?? null, error,
    }));
  }

  /** @param {unknown} spaceId */
  #spaceOf(spaceId) {
    const key = spaceKey(spaceId);
    return key ? this.#book.all().find((space) => space.id === key) ?? null : null;
  }

  /** @param {string} agentId */
  #sessionName(agentId) {
    for (const space of this.#book.all()) {
      const name = space.sessionNames.get(agentId);
      if (name) return name;
    }
    return null;
  }

  /** The agent as the panel names it: its session name, else its kind. @param {string|null} agentId */
  #agentName(agentId, space) {
    if (!agentId) return null;
    return space.sessionNames.get(agentId) ?? this.#sessionName(agentId) ?? clientLabel(this.#book.clientOf(agentId));
  }

  #markBusy(space) {
    clearTimeout(this.#idleTimers.get(space.id));
    this.#idleTimers.delete(space.id);
    const count = (this.#busy.get(space.id) ?? 0) + 1;
    this.#busy.set(space.id, count);
    if (count === 1) this.#showBusy(space, true);
  }

  /** @param {string} spaceId */
  #markIdle(spaceId) {
    const count = (this.#busy.get(spaceId) ?? 0) - 1;
    if (count > 0) {
      this.#busy.set(spaceId, count);
      return;
    }
    this.#busy.delete(spaceId);
    clearTimeout(this.#idleTimers.get(spaceId));
    this.#idleTimers.set(spaceId, setTimeout(() => {
      this.#idleTimers.delete(spaceId);
      if (this.#busy.has(spaceId)) return;
      const space = this.#spaceOf(spaceId);
      if (space) this.#showBusy(space, false);
      else this.#showBadge();
    }, IDLE_AFTER_MS));
  }

  /** The group's title and the badge say whether an agent is at work. */
  #showBusy(space, busy) {
    chrome.tabGroups.update(space.groupId, { title: busy ? `${space.name} · agent at work` : space.name }).catch(() => {});
    this.#showBadge();
  }

  #showBadge() {
    const status = this.#session.connection.status;
    const working = [...this.#busy.keys()].map((id) => this.#spaceOf(id)).filter(Boolean);
    if (working.length === 0 || status.state !== 'connected') {
      showConnectionState(status);
      return;
    }
    Promise.all([
      chrome.action.setBadgeText({ text: BUSY_BADGE.text }),
      chrome.action.setBadgeBackgroundColor({ color: BUSY_BADGE.color }),
      chrome.action.setTitle({ title: `Chrome Quorvane: an agent is at work in ${working.map((s) => s.name).join(', ')}.` }),
    ]).catch(() => {});
  }

  /** Everything the panel shows. */
  async overview() {
    await this.loaded;
    await this.#book.loaded;
    const connection = this.#session.connection.status;
    const spaces = await Promise.all(this.#book.all().map(async (space) => {
      const tabs = await Promise.all([...space.tabIds].map((tabId) => chrome.tabs.get(tabId).catch(() => null)));
      const shown = tabs.find((tab) => tab?.active) ?? tabs.find(Boolean);
      const holds = personHolds(space);
      const agentId = holds ? space.handBackTo ?? null : space.controller;
      return {
        spaceId: space.id,
        name: space.name,
        site: hostOf(shown?.url ?? shown?.pendingUrl) ?? '',
        tabCount: space.tabIds.size,
        holder: holds ? PERSON_HOLDER : space.controller ? 'agent' : 'none',
        agent: this.#agentName(agentId, space),
        busy: this.#busy.has(space.id),
      };
    }));
    return {
      connection: { state: connection.state, lastError: connection.lastError },
      extensionVersion: chrome.runtime.getManifest().version,
      connectorVersion: connection.connectorVersion ?? null,
      paused: this.paused,
      spaces,
      activity: this.activity.entries,
      sites: this.sites.lists,
    };
  }

  /** A command from the side panel. @param {any} message */
  async command(message) {
    await this.loaded;
    await this.#book.loaded;
    switch (message.type) {
      case 'overview':
        break;
      case 'connect':
        await this.#connect();
        break;
      case 'pause':
        await this.#setPaused(true);
        break;
      case 'resume':
        await this.#setPaused(false);
        break;
      case 'show_space':
        await this.#show(this.#book.get(message.spaceId));
        break;
      case 'take_over':
        this.#takeOver(this.#book.get(message.spaceId));
        break;
      case 'hand_back':
        handBack(this.#book.get(message.spaceId), Date.now());
        break;
      case 'release_space':
        this.#book.get(message.spaceId).controller = null;
        break;
      case 'close_space':
        await this.#close(this.#book.get(message.spaceId));
        break;
      case 'share_tab':
        await this.#share(message.tabId);
        break;
      case 'block_site':
        await this.sites.block(message.site);
        break;
      case 'unblock_site':
        await this.sites.unblock(message.site);
        break;
      default:
        throw new ToolError('Unknown panel command.');
    }
    await this.#book.save();
    return this.overview();
  }

  /** Connect agent: starts the link again and waits a little for its outcome. */
  async #connect() {
    const connection = this.#session.connection;
    await connection.reconnect();
    const until = Date.now() + CONNECT_WAIT_MS;
    while (connection.status.state === 'connecting' && Date.now() < until) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  /** @param {boolean} paused */
  async #setPaused(paused) {
    this.paused = paused;
    await chrome.storage.session.set({ [PAUSE_KEY]: paused });
    if (paused) calls.end((call) => !ANSWERED_WHILE_PAUSED.has(call.command), PAUSED, { answer: true });
  }

  #takeOver(space) {
    takeOver(space);
    calls.end(inSpace(space.id), TAKEN_OVER, { answer: true });
  }

  async #show(space) {
    const tabs = await Promise.all([...space.tabIds].map((tabId) => chrome.tabs.get(tabId).catch(() => null)));
    const tab = tabs.find((candidate) => candidate?.active) ?? tabs.find(Boolean);
    if (!tab) throw new ToolError('The space has no tab left.');
    await chrome.tabs.update(tab.id, { active: true });
    await chrome.windows.update(tab.windowId, { focused: true });
  }

  async #close(space) {
    calls.end(inSpace(space.id), CLOSED_BY_PERSON, { answer: true });
    const tabIds = [...space.tabIds];
    this.#book.remove(space);
    await chrome.tabs.remove(tabIds).catch(() => {});
  }

  /**
   * The person hands a tab to the agents: it becomes a free space of its own, in a new tab group
   * named after its site. Without a tab id, the tab the person looked at last.
   * @param {unknown} tabId
   */
  async #share(tabId) {
    const tab = Number.isInteger(tabId)
      ? await chrome.tabs.get(/** @type {number} */ (tabId)).catch(() => null)
      : await lastSeenWebTab(this.#book);
    const address = tab?.url || tab?.pendingUrl;
    const host = hostOf(address);
    if (!tab || !host) throw new ToolError('Open an HTTP or HTTPS page in a tab first, then choose Share this tab.');
    if (this.#book.spaceOfTab(tab.id)) throw new ToolError('This tab is already in a space.');
    const verdict = siteVerdict(address, this.sites.lists);
    if (verdict) throw new ToolError(`Agents may not use ${verdict.site}; unblock it first to share this tab.`);
    const groupId = await chrome.tabs.group({ tabIds: [tab.id], createProperties: { windowId: tab.windowId } });
    await chrome.tabGroups.update(groupId, { title: host, color: 'green' });
    this.#book.add({ name: host, windowId: tab.windowId, groupId, tabId: tab.id, controller: null });
  }
}

/** Picks the calls that name or use a space. @param {string} spaceId */
function inSpace(spaceId) {
  return (/** @type {import('./calls.js').Call} */ call) => call.spaceIds.has(spaceId) || spaceKey(call.args?.spaceId) === spaceId;
}

/**
 * Calls that may use a tab showing a blocked site: closing it, and steps that first navigate it
 * elsewhere (their address is checked like any other).
 * @param {string} command @param {Record<string, any>} args
 */
function leavesThePage(command, args) {
  return command === 'close_tab' || (command === 'run_steps' && args.steps?.[0]?.action === 'navigate');
}

/** @param {string} command */
function catalogName(command) {
  return command === BACKGROUND_INSPECTION ? 'inspect_extension_popups' : command;
}

/** The web tab the person looked at last that no space manages. @param {any} book */
async function lastSeenWebTab(book) {
  const tabs = await chrome.tabs.query({ windowType: 'normal' });
  const candidates = tabs.filter((tab) => hostOf(tab.url || tab.pendingUrl) && !book.spaceOfTab(tab.id));
  candidates.sort((a, b) => (b.lastAccessed ?? 0) - (a.lastAccessed ?? 0));
  return candidates[0] ?? null;
}
