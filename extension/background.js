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
// alarm, and for the side panel; every wake connects unless the connection is blocked. What the
// person decided in the side panel (paused agents, spaces taken over, blocked sites) is checked
// before every call, and every call is recorded for the panel's activity list (oversight.js).
import { Connection, RECONNECT_ALARM } from './connection.js';
import { dialogWatch } from './dialogs.js';
import { LEASE_SETTING_KEY, leaseLength } from './lease.js';
import { fitReply } from './reply_budget.js';
import { joinOpenedTabs } from './opened_tabs.js';
import { Oversight } from './oversight.js';
import { SpaceBook } from './spaces.js';
import { TOOLS, TOOL_NAMES } from './tools.js';
import { ToolError } from './tabs.js';

const HOST_NAME = 'com.quorvane.chrome_connector';
const PROTOCOL_VERSION = '1.0.4';
const MAX_CANCEL_RECORDS = 50;

class Session {
  running = new Map(); // request id -> {command, args, controller}
  cancelled = [];      // the last cancels received, newest last: {id, command}
  book = new SpaceBook();
  connection = new Connection({
    hostName: HOST_NAME,
    onMessage: (message) => this.onMessage(message),
    onClosed: () => this.onClosed(),
  });
  oversight = new Oversight(this);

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

  /**
   * Ends the running calls that `picks` chooses at once: each is answered with `message` and its
   * work is aborted. The person's pause, take-over and close use it.
   * @param {(job: {command: string, args: any}) => boolean} picks @param {string} message
   */
  endCalls(picks, message) {
    for (const [id, job] of [...this.running]) {
      if (!picks(job)) continue;
      this.running.delete(id);
      job.endedWith = message;
      job.controller.abort(new ToolError(message));
      this.post({ id, error: message });
    }
  }

  async handle({ id, agentId, command, client, args, deadline }) {
    const controller = new AbortController();
    /** @type {{command: string, args: any, controller: AbortController, endedWith?: string}} */
    const job = { command, args: args ?? {}, controller };
    this.running.set(id, job);
    const until = typeof deadline === 'number' ? deadline : Date.now() + 10000;
    const timer = setTimeout(() => controller.abort(new ToolError('The deadline passed.')), Math.max(0, until - Date.now()));
    const call = { agentId, client, command, args: args ?? {} };
    let reply;
    try {
      await this.book.loaded;
      await this.oversight.before(call);
      const result = await this.run({ agentId, command, client, args: args ?? {}, signal: controller.signal, deadline: until });
      reply = { id, result };
    } catch (error) {
      reply = { id, error: error instanceof ToolError ? error.message : `The browser failed: ${error.message}` };
    } finally {
      clearTimeout(timer);
      await this.book.save();
    }
    // A cancelled request, or one past its deadline, is never answered: the host has given it up.
    const givenUp = this.running.get(id) !== job || controller.signal.aborted;
    this.oversight.after(call, givenUp ? (job.endedWith ? { error: job.endedWith } : null) : reply);
    if (givenUp) return;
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
}

const session = new Session();

// The toolbar button opens the side panel.
chrome.sidePanel?.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});
// Listeners are registered at the top level, so that Chrome wakes the worker for them.
chrome.runtime.onStartup.addListener(() => session.connection.ensure());
chrome.runtime.onInstalled.addListener(() => session.connection.ensure());
chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === RECONNECT_ALARM) session.connection.ensure();
});
chrome.tabs.onRemoved.addListener(async (tabId) => {
  dialogWatch.forget(tabId);
  await session.book.loaded;
  session.book.forgetTab(tabId);
  await session.book.save();
});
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
  // Only the extension's own side panel may ask (content scripts report the page's address).
  const fromPanel = sender.id === chrome.runtime.id && sender.url === chrome.runtime.getURL('panel.html');
  if (!fromPanel || typeof message?.type !== 'string') return false;
  session.oversight.command(message).then(
    (value) => sendResponse({ value }),
    (error) => sendResponse({ error: error.message }),
  );
  return true;
});

joinOpenedTabs(session.book);
session.connection.ensure();
