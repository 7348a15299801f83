// The native-messaging connection to the connector's native host, and its life across browser
// starts and service-worker stops.
//
// States (kept in chrome.storage.session so that the popup and a restarted worker see them):
//   "connecting"  a port is open and the host has not said "ready" yet
//   "connected"   the host said "ready"; requests flow
//   "mismatch"    the host said "ready" but is of another version than the extension: it refuses
//                 every call, so the popup names both versions and what to do
//   "retrying"    the port closed; another attempt is scheduled (timer, and an alarm that wakes a
//                 stopped worker)
//   "blocked"     the host ended before "ready" several times in a row: another Chrome profile
//                 holds the connector's channel. No more attempts until the user chooses Connect agent
//                 (or the browser starts again).
import { showConnectionState } from './status_badge.js';

// A stopped worker loses its timers; this alarm wakes it once a minute to connect again (a
// running, connected worker does nothing on it).
export const RECONNECT_ALARM = 'quorvane-reconnect';
const RECONNECT_ALARM_MINUTES = 1;
const STORAGE_KEY = 'connection';
const RETRY_MIN_MS = 1000;
const RETRY_MAX_MS = 60000;
// A second host of the same profile may start while the previous one still ends; only a run of
// early exits means that the channel belongs to someone else.
const EARLY_EXITS_BEFORE_BLOCKED = 3;
// A connection that ends sooner than this after "ready" counts as a failed attempt for the
// backoff, so that a host that fails right after starting is not restarted every second.
const STABLE_MS = 10000;

export const CHANNEL_TAKEN =
  'The connector ended before it was ready. Another Chrome profile may already be connected. ' +
  'Close Chrome in that profile (or, if there is none, reinstall the connector), then choose Connect agent in the side panel.';

/**
 * @typedef {{state: string, lastError: string|null, since: number, attempts: number,
 *   earlyExits: number, connectorVersion: string|null, extensionVersion?: string}} ConnectionStatus
 */

/** The sentence for a connector of another version. @param {string|null} connector @param {string} extension */
export function versionMismatch(connector, extension) {
  return `The connector (version ${connector ?? 'unknown'}) and this extension (version ${extension}) differ, ` +
    'so the connector refuses every call. Install the same version of both: update the connector or the ' +
    'extension, then choose Connect agent in the side panel.';
}

/** @returns {ConnectionStatus} */
function initialStatus() {
  return {
    state: 'retrying', lastError: null, since: Date.now(), attempts: 0, earlyExits: 0, connectorVersion: null,
  };
}

export class Connection {
  /** @type {chrome.runtime.Port|null} */
  port = null;
  /** @type {any} the host's "ready" message while connected */
  ready = null;
  /** @type {ConnectionStatus} */
  status = initialStatus();
  #hostName;
  #onMessage;
  #onClosed;
  #timer = 0;
  #loaded;
  #version;
  #readyAt = 0;

  /**
   * @param {{hostName: string, version: string, onMessage: (message: any) => void, onClosed: () => void}} options
   */
  constructor({ hostName, version, onMessage, onClosed }) {
    this.#hostName = hostName;
    this.#version = version;
    this.#onMessage = onMessage;
    this.#onClosed = onClosed;
    this.#loaded = chrome.storage.session.get(STORAGE_KEY).then((stored) => {
      const saved = /** @type {Partial<ConnectionStatus>|undefined} */ (stored[STORAGE_KEY]);
      if (saved) this.status = { ...initialStatus(), ...saved };
    }).catch(() => {});
  }

  /** Connects unless connected, connecting or blocked: called whenever the worker wakes. */
  async ensure() {
    await this.#loaded;
    await keepAlarm();
    if (this.port) return;
    if (this.status.state === 'blocked') {
      showConnectionState(this.status);
      return;
    }
    this.#open();
  }

  /** The user's Connect agent (or a fresh install): forget the backoff and any block, connect now. */
  async reconnect() {
    await this.#loaded;
    this.status.attempts = 0;
    this.status.earlyExits = 0;
    if (this.port) {
      const port = this.port;
      this.port = null;
      port.disconnect();
      this.#closed(port, 'Reconnecting at the user\'s request.');
    }
    this.#open();
  }

  /** @param {any} message */
  post(message) {
    try {
      this.port?.postMessage(message);
    } catch (error) {
      console.warn('Could not send to the connector:', /** @type {Error} */ (error).message);
    }
  }

  #open() {
    clearTimeout(this.#timer);
    const port = chrome.runtime.connectNative(this.#hostName);
    this.port = port;
    this.ready = null;
    this.#update({ state: 'connecting' });
    port.onMessage.addListener((message) => {
      if (this.port !== port) return;
      if (message?.type === 'ready') {
        this.ready = message;
        this.#readyAt = Date.now();
        const connectorVersion = typeof message.version === 'string' ? message.version : null;
        const same = connectorVersion === this.#version;
        this.#update({
          state: same ? 'connected' : 'mismatch', lastError: same ? null : versionMismatch(connectorVersion, this.#version),
          earlyExits: 0, connectorVersion, extensionVersion: this.#version,
        });
      }
      this.#onMessage(message);
    });
    port.onDisconnect.addListener(() => {
      const reason = chrome.runtime.lastError?.message ?? 'The connector closed the connection.';
      if (this.port === port) this.#closed(port, reason);
    });
  }

  /** @param {chrome.runtime.Port} port @param {string} reason */
  #closed(port, reason) {
    const wasReady = this.ready !== null;
    if (this.port === port) this.port = null;
    this.ready = null;
    this.#onClosed();
    const earlyExits = wasReady ? 0 : this.status.earlyExits + 1;
    const hostExited = /exited/i.test(reason);
    if (!wasReady && hostExited && earlyExits >= EARLY_EXITS_BEFORE_BLOCKED) {
      this.#update({ state: 'blocked', lastError: CHANNEL_TAKEN, earlyExits, connectorVersion: null });
      return;
    }
    const stable = wasReady && Date.now() - this.#readyAt >= STABLE_MS;
    const attempts = stable ? 0 : this.status.attempts + 1;
    this.#update({
      state: 'retrying', lastError: describeClose(reason), attempts, earlyExits: hostExited ? earlyExits : 0,
      connectorVersion: null,
    });
    const delayMs = Math.min(RETRY_MIN_MS * 2 ** attempts, RETRY_MAX_MS);
    this.#timer = setTimeout(() => this.ensure(), delayMs);
  }

  /** @param {Partial<ConnectionStatus>} change */
  #update(change) {
    const state = change.state ?? this.status.state;
    const since = state === this.status.state ? this.status.since : Date.now();
    this.status = { ...this.status, ...change, since };
    chrome.storage.session.set({ [STORAGE_KEY]: this.status }).catch(() => {});
    showConnectionState(this.status);
  }
}

async function keepAlarm() {
  try {
    if (!(await chrome.alarms.get(RECONNECT_ALARM))) {
      await chrome.alarms.create(RECONNECT_ALARM, { periodInMinutes: RECONNECT_ALARM_MINUTES });
    }
  } catch (error) {
    console.warn('Could not set the reconnect alarm:', /** @type {Error} */ (error).message);
  }
}

/** @param {string} reason Chrome's text for a closed native port */
function describeClose(reason) {
  if (/not found/i.test(reason)) {
    return 'The connector is not installed for this browser profile. Run its installer, then choose Connect agent in the side panel.';
  }
  if (/forbidden/i.test(reason)) {
    return 'The connector is installed for another extension id. Reinstall it for this extension.';
  }
  return reason;
}
