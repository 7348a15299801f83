// Service worker: keeps one native-messaging port to the connector's native host and answers
// the host's requests with the tools of tools.js.
//
// Host contract, as seen from here:
//   host -> us: {"type":"ready", version, tools, clients, windowsLanguage}  (first message)
//               {"type":"request", id, agentId, command, client, args, deadline}
//               {"type":"cancel", id}    (the host gave up: stop, and never answer that id)
//               {"type":"toolbar_done", id}
//   us -> host: {"type":"capabilities", "version": "1.0.4", "tools": [...]} after each "ready"
//               {"id": id, "result": value} or {"id": id, "error": "sentence"} once per request
import { SpaceBook } from './spaces.js';
import { TOOLS, TOOL_NAMES } from './tools.js';
import { ToolError } from './tabs.js';
import { joinOpenedTabs } from './opened_tabs.js';

const HOST_NAME = 'com.quorvane.chrome_connector';
const PROTOCOL_VERSION = '1.0.4';
const MAX_FRAME_BYTES = 262144;
const MAX_CANCEL_RECORDS = 50;
const RECONNECT_MIN_MS = 1000;
const RECONNECT_MAX_MS = 30000;

class Session {
  port = null;
  ready = null;
  reconnectDelay = RECONNECT_MIN_MS;
  running = new Map(); // request id -> {command, controller}
  cancelled = [];      // the last cancels received, newest last: {id, command}
  book = new SpaceBook();

  get connectorVersion() {
    return this.ready?.version ?? null;
  }

  activeRequests() {
    return [...this.running].map(([id, job]) => ({ id, command: job.command }));
  }

  cancelledRequests() {
    return [...this.cancelled];
  }

  connect() {
    const port = chrome.runtime.connectNative(HOST_NAME);
    this.port = port;
    port.onMessage.addListener((message) => this.onMessage(message));
    port.onDisconnect.addListener(() => {
      console.warn('Connector port closed:', chrome.runtime.lastError?.message ?? 'no reason given');
      this.port = null;
      this.ready = null;
      for (const job of this.running.values()) job.controller.abort(new ToolError('The connector went away.'));
      this.running.clear();
      setTimeout(() => this.connect(), this.reconnectDelay);
      this.reconnectDelay = Math.min(this.reconnectDelay * 2, RECONNECT_MAX_MS);
    });
  }

  post(message) {
    try {
      this.port?.postMessage(message);
    } catch (error) {
      console.warn('Could not send to the connector:', error.message);
    }
  }

  onMessage(message) {
    switch (message?.type) {
      case 'ready':
        this.ready = message;
        this.reconnectDelay = RECONNECT_MIN_MS;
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
    const untilDeadline = typeof deadline === 'number' ? deadline - Date.now() : 10000;
    const timer = setTimeout(() => controller.abort(new ToolError('The deadline passed.')), Math.max(0, untilDeadline));
    let reply;
    try {
      const result = await this.run({ agentId, command, client, args: args ?? {}, signal: controller.signal });
      reply = { id, result };
    } catch (error) {
      reply = { id, error: error instanceof ToolError ? error.message : `The browser failed: ${error.message}` };
    } finally {
      clearTimeout(timer);
    }
    // A cancelled request, or one past its deadline, is never answered: the host has given it up.
    if (this.running.get(id) !== job || controller.signal.aborted) return;
    this.running.delete(id);
    this.post(fitsInFrame(reply) ? reply : { id, error: 'The result is too large to send to the connector.' });
  }

  async run({ agentId, command, client, args, signal }) {
    const clients = this.ready?.clients ?? [];
    if (clients.length > 0 && !clients.includes(client)) {
      throw new ToolError('This agent client is not allowed by the connector settings.');
    }
    const tool = Object.hasOwn(TOOLS, command) ? TOOLS[command] : null;
    if (!tool) throw new ToolError('Unknown browser command.');
    return tool({ args, agentId, signal, book: this.book, session: this });
  }
}

function fitsInFrame(message) {
  return new TextEncoder().encode(JSON.stringify(message)).length <= MAX_FRAME_BYTES;
}

const session = new Session();
chrome.tabs.onRemoved.addListener((tabId) => session.book.forgetTab(tabId));
joinOpenedTabs(session.book);
session.connect();
