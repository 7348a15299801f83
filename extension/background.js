// Service worker: keeps one native-messaging port to the connector's native host (connection.js)
// and answers the host's requests with the tools of tools.js.
//
// Host contract, as seen from here:
//   host -> us: {"type":"ready", version, tools, clients, windowsLanguage}  (first message)
//               {"type":"request", id, agentId, command, client, args, deadline}
//               {"type":"cancel", id}    (the host gave up: stop, and never answer that id)
//               {"type":"toolbar_done", id}
//   us -> host: {"type":"capabilities", "version": "1.0.4", "tools": [...]} after each "ready"
//               {"id": id, "result": value} or {"id": id, "error": "sentence"} once per request
//
// The worker wakes at browser start (runtime.onStartup), on install or update, for the reconnect
// alarm, and for the popup; every wake connects unless the connection is blocked.
import { Connection, RECONNECT_ALARM } from './connection.js';
import { dialogWatch } from './dialogs.js';
import { LEASE_SETTING_KEY, leaseLength } from './lease.js';
import { fitReply } from './reply_budget.js';
import { followTabGroups } from './space_tabs.js';
import { SpaceBook } from './spaces.js';
import { TOOLS, TOOL_NAMES } from './tools.js';
import { ToolError } from './tabs.js';

const HOST_NAME = 'com.quorvane.chrome_connector';
const PROTOCOL_VERSION = '1.0.4';
const MAX_CANCEL_RECORDS = 50;

class Session {
  running = new Map(); // request id -> {command, controller}
  cancelled = [];      // the last cancels received, newest last: {id, command}
  book = new SpaceBook();
  connection = new Connection({
    hostName: HOST_NAME,
    onMessage: (message) => this.onMessage(message),
    onClosed: () => this.onClosed(),
  });

  get ready() {
    return this.connection.ready;
  }

  get connectorVersion() {
    return this.ready?.version ?? null;
  }

  activeRequests() {
    return [...this.running].map(([id, job]) => ({ id, command: job.command }));
  }

  cancelledRequests() {
    return [...this.cancelled];
  }

  post(message) {
    this.connection.post(message);
  }

  onClosed() {
    for (const job of this.running.values()) job.controller.abort(new ToolError('The connector went away.'));
    this.running.clear();
  }

  onMessage(message) {
    switch (message?.type) {
      case 'ready':
        this.post({ type: 'capabilities', version: PROTOCOL_VERSION, tools: TOOL_NAMES });
        break;
      case 'request':
        this.handle(message);
        break;
      case 'cancel':
        this.cancel(message.id);
        break;
      default:
        break; // "toolbar_done" and anything newer: nothing to do here.
    }
  }

  cancel(id) {
    const job = this.running.get(id);
    if (!job) return;
    this.running.delete(id);
    this.cancelled.push({ id, command: job.command });
    if (this.cancelled.length > MAX_CANCEL_RECORDS) this.cancelled.shift();
    job.controller.abort(new ToolError('The request was cancelled.'));
  }

  async handle({ id, agentId, command, client, args, deadline }) {
    const controller = new AbortController();
    const job = { command, controller };
    this.running.set(id, job);
    const until = typeof deadline === 'number' ? deadline : Date.now() + 10000;
    const timer = setTimeout(() => controller.abort(new ToolError('The deadline passed.')), Math.max(0, until - Date.now()));
    let reply;
    try {
      await this.book.loaded;
      const result = await this.run({ agentId, command, client, args: args ?? {}, signal: controller.signal, deadline: until });
      reply = { id, result };
    } catch (error) {
      reply = { id, error: error instanceof ToolError ? error.message : `The browser failed: ${error.message}` };
    } finally {
      clearTimeout(timer);
      await this.book.save();
    }
    // A cancelled request, or one past its deadline, is never answered: the host has given it up.
    if (this.running.get(id) !== job || controller.signal.aborted) return;
    this.running.delete(id);
    this.post(fitReply(reply));
  }

  async run({ agentId, command, client, args, signal, deadline }) {
    const clients = this.ready?.clients ?? [];
    if (clients.length > 0 && !clients.includes(client)) {
      throw new ToolError('This agent client is not allowed by the connector settings.');
    }
    const tool = Object.hasOwn(TOOLS, command) ? TOOLS[command] : null;
    if (!tool) throw new ToolError('Unknown browser command.');
    return tool({ args, agentId, signal, deadline, book: this.book, session: this });
  }

  // What the toolbar popup shows.
  async overview() {
    await this.book.loaded;
    const now = Date.now();
    return {
      connection: this.connection.status,
      leaseMs: this.book.leaseMs,
      spaces: this.book.all().map((space) => ({
        spaceId: space.id,
        name: space.name,
        tabCount: space.tabIds.size,
        controlled: Boolean(space.controller),
        sessionName: (space.controller && space.sessionNames.get(space.controller)) || null,
        idleMs: now - space.lastActive,
      })),
    };
  }

  // Commands from the toolbar popup, the extension's own page.
  async fromPopup(message) {
    switch (message.type) {
      case 'overview':
        return this.overview();
      case 'reconnect':
        await this.connection.reconnect();
        return this.overview();
      case 'release_space':
        await this.book.loaded;
        this.book.releaseByUser(message.spaceId);
        await this.book.save();
        return this.overview();
      default:
        throw new ToolError('Unknown popup command.');
    }
  }
}

const session = new Session();

// Listeners are registered at the top level, so that Chrome wakes the worker for them.
chrome.runtime.onStartup.addListener(() => session.connection.ensure());
chrome.runtime.onInstalled.addListener(() => session.connection.ensure());
chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === RECONNECT_ALARM) session.connection.ensure();
});
chrome.tabs.onRemoved.addListener((tabId) => dialogWatch.forget(tabId));
chrome.storage.onChanged.addListener((changes, area) => {
  if (area === 'session' && changes[LEASE_SETTING_KEY]) {
    session.book.leaseMs = leaseLength(changes[LEASE_SETTING_KEY].newValue);
  }
});
chrome.tabs.onUpdated.addListener((tabId, change) => {
  if (change.status === 'loading') dialogWatch.forget(tabId);
});
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  // A page's dialog notice, from the content script of the tab that shows it.
  if (message?.type === 'page_dialog' && sender.id === chrome.runtime.id && sender.tab?.id !== undefined) {
    dialogWatch.notice(sender.tab.id, message);
    return false;
  }
  // Only the extension's own popup page may ask (content scripts report the page's address).
  const fromPopup = sender.id === chrome.runtime.id && sender.url === chrome.runtime.getURL('popup.html');
  if (!fromPopup || typeof message?.type !== 'string') return false;
  session.fromPopup(message).then(
    (value) => sendResponse({ value }),
    (error) => sendResponse({ error: error.message }),
  );
  return true;
});

followTabGroups(session.book);
session.connection.ensure();
