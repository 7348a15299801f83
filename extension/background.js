// Service worker: keeps one native-messaging port to the connector's native host (connection.js)
// and answers the host's requests with the tools of tools.js.
//
// Host contract, as seen from here:
//   host -> us: {"type":"ready", version, tools, clients, windowsLanguage}  (first message)
//               {"type":"request", id, agentId, command, client, args, deadline}
//               {"type":"cancel", id}    (the host gave up: stop, and never answer that id)
//               {"type":"toolbar_done", id}
//   us -> host: {"type":"capabilities", "version": <the manifest's>, "tools": [...]} after each "ready"
//               {"id": id, "result": value} or {"id": id, "error": "sentence"} once per request
//
// The worker wakes at browser start (runtime.onStartup), on install or update, for the reconnect
// alarm, and for the side panel; every wake connects unless the connection is blocked. What the
// person decided in the side panel (paused agents, spaces taken over, blocked sites) is checked
// before every call, and every call is recorded for the panel's activity list (oversight.js).
import { calls } from './calls.js';
import { Connection, RECONNECT_ALARM } from './connection.js';
import { dialogWatch } from './dialogs.js';
import { ToolError, toToolError } from './errors.js';
import { LEASE_SETTING_KEY, leaseLength } from './lease.js';
import { Oversight } from './oversight.js';
import { mayAct } from './page_call.js';
import { fitReply } from './reply_budget.js';
import { followTabGroups } from './space_tabs.js';
import { SpaceBook } from './spaces.js';
import { TOOLS, TOOL_NAMES } from './tools.js';

const HOST_NAME = 'com.quorvane.chrome_connector';
const VERSION = chrome.runtime.getManifest().version;
const MAX_CANCEL_RECORDS = 50;

class Session {
  cancelled = [];      // the last cancels received, newest last: {id, command, agentId}
  book = new SpaceBook();
  connection = new Connection({
    hostName: HOST_NAME,
    version: VERSION,
    onMessage: (message) => this.onMessage(message),
    onClosed: () => this.onClosed(),
  });

  // The side panel's half in the worker: its checks and records hook into every call (calls.js).
  oversight = new Oversight(this);

  get ready() {
    return this.connection.ready;
  }

  get connectorVersion() {
    return this.ready?.version ?? null;
  }

  /** The running calls of one agent. @param {string} agentId */
  activeRequests(agentId) {
    return calls.running().filter((call) => call.agentId === agentId).map((call) => ({ id: call.id, command: call.command }));
  }

  /** The last cancels of one agent's calls. @param {string} agentId */
  cancelledRequests(agentId) {
    return this.cancelled.filter((record) => record.agentId === agentId).map(({ id, command }) => ({ id, command }));
  }

  post(message) {
    this.connection.post(message);
  }

  onClosed() {
    calls.end({}, 'The connector went away.');
  }

  onMessage(message) {
    switch (message?.type) {
      case 'ready':
        this.post({ type: 'capabilities', version: VERSION, tools: TOOL_NAMES });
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
    const call = calls.get(id);
    if (!call || call.ended) return;
    this.cancelled.push({ id, command: call.command, agentId: call.agentId });
    if (this.cancelled.length > MAX_CANCEL_RECORDS) this.cancelled.shift();
    call.end('The request was cancelled.');
  }

  async handle({ id, agentId, command, client, args, deadline }) {
    const call = calls.start({
      id, agentId, command, client, args: args ?? {}, deadline: typeof deadline === 'number' ? deadline : Date.now() + 10000,
    });
    let done = false;
    // A call ended by a cancel, its deadline or the connector is never answered: the host has given
    // it up. One that the extension or the user ended (a space taken back) is answered at once with
    // the reason, whatever its tool still winds down.
    const finish = (reply) => {
      if (done) return;
      done = true;
      const answered = !call.ended || call.answerWhenEnded;
      calls.finish(call, answered ? reply : null);
      if (answered) this.post(fitReply(reply));
    };
    call.signal.addEventListener('abort', () => {
      if (call.answerWhenEnded) finish({ id, error: toToolError(call.signal.reason).message });
    }, { once: true });
    let reply;
    try {
      await this.book.loaded;
      this.book.noteClient(agentId, client);
      const result = await this.run({ call, client, args: args ?? {} });
      reply = { id, result };
    } catch (error) {
      reply = { id, error: toToolError(call.ended ? call.signal.reason : error).message };
    } finally {
      await this.book.save();
    }
    finish(reply);
  }

  /** @param {{call: import('./calls.js').Call, client: string, args: Record<string, any>}} request */
  async run({ call, client, args }) {
    const clients = this.ready?.clients ?? [];
    if (clients.length > 0 && !clients.includes(client)) {
      throw new ToolError('This agent client is not allowed by the connector settings.');
    }
    const tool = Object.hasOwn(TOOLS, call.command) ? TOOLS[call.command] : null;
    if (!tool) throw new ToolError('Unknown browser command.');
    await calls.checkCall({ command: call.command, agentId: call.agentId, client, args });
    call.throwIfEnded();
    return tool({
      args, agentId: call.agentId, signal: call.signal, deadline: call.deadline, call, book: this.book, session: this,
    });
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
  const fromOurPageScript = sender.id === chrome.runtime.id && sender.tab?.id !== undefined;
  // A page's dialog notice, from the content script of the frame that shows it: only a hint.
  if (message?.type === 'page_dialog' && fromOurPageScript) {
    dialogWatch.notice({ tabId: sender.tab.id, frameId: sender.frameId ?? 0 }, message);
    return false;
  }
  // An injected page action asks whether its call still runs, just before it acts.
  if (message?.type === 'page_action' && fromOurPageScript) {
    sendResponse({ live: mayAct(message.token, sender.tab.id) });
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

followTabGroups(session.book);
session.connection.ensure();
