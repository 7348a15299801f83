// The life of each call from the connector: from its request until its answer, a cancel, its time
// limit or the connector going away, whichever comes first. A call that ended acts on nothing
// afterwards: its signal is aborted with the reason (a CallEnded error), and every page action
// asks whether its call still runs before it acts (page_call.js).
//
// Other parts of the extension end calls and refuse them through this module:
//   calls.end(filter, sentence, {answer})  ends the running calls that used a space or a tab, of
//                                  an agent, or that a predicate picks, or all; with answer, their
//                                  agents are told the sentence at once (else nobody is answered);
//   calls.beforeCall(check)        a check run before every tool; it throws a ToolError to refuse;
//   calls.beforePageAction(check)  a check run before every page action of a call (the tab and
//                                  the operation are known then, and the address of a navigation);
//                                  it throws a ToolError to refuse;
//   calls.afterCall(listener)      told of every call once it has its answer, or ended unanswered.
import { CallEnded } from './errors.js';

/**
 * @typedef {object} CallFields
 * @property {string} id the request id
 * @property {string} agentId the calling agent
 * @property {string} command the tool
 * @property {number} deadline milliseconds since 1970 at which the connector gives up the call
 * @property {string} [client] the agent's client name
 * @property {Record<string, any>} [args] the tool's arguments
 */

export class Call {
  #controller = new AbortController();
  /** Spaces and tabs this call has used so far, for ending the calls of one of them. */
  spaceIds = new Set();
  tabIds = new Set();

  /** @param {CallFields} fields */
  constructor({ id, agentId, command, deadline, client = '', args = {} }) {
    this.id = id;
    this.agentId = agentId;
    this.command = command;
    this.deadline = deadline;
    this.client = client;
    this.args = args;
  }

  /** Aborted, with a CallEnded reason, once the call ended. */
  get signal() {
    return this.#controller.signal;
  }

  get ended() {
    return this.#controller.signal.aborted;
  }

  /** Whether the agent is still answered, with the reason, after the call ended. */
  answerWhenEnded = false;

  /**
   * Ends the call; the first reason stays. A call ended by a cancel, its time limit or the
   * connector is not answered (the connector gave it up); with `answer`, the agent is told why.
   * @param {string} sentence @param {{answer?: boolean}} [options]
   */
  end(sentence, { answer = false } = {}) {
    if (this.ended) return;
    this.answerWhenEnded = answer;
    this.#controller.abort(new CallEnded(sentence));
  }

  /** Throws the reason of a call that ended. */
  throwIfEnded() {
    this.#controller.signal.throwIfAborted();
  }

  /** Records that the call uses a space and, when given, one of its tabs. @param {string} spaceId @param {number} [tabId] */
  uses(spaceId, tabId) {
    this.spaceIds.add(spaceId);
    if (tabId !== undefined) this.tabIds.add(tabId);
  }
}

/**
 * @typedef {{spaceId?: string, tabId?: number, agentId?: string}|((call: Call) => boolean)} CallFilter
 *   which calls to end: those matching every given field, or those the predicate picks; an empty
 *   filter ends every call
 * @typedef {{command: string, agentId: string, client: string, args: Record<string, any>}} CallRequest
 * @typedef {(request: CallRequest) => void|Promise<void>} CallCheck
 * @typedef {(call: Call, reply: {id: string, result?: any, error?: string}|null) => void} CallListener
 * @typedef {(action: {call: Call, tabId: number, operation: string, url?: string}) => void|Promise<void>} PageActionCheck
 *   operation is a page operation of page_agent.js, or "navigate" with the address in url
 */

export class CallBook {
  /** @type {Map<string, Call>} */
  #running = new Map();
  /** @type {Map<Call, ReturnType<typeof setTimeout>>} */
  #timers = new Map();
  /** @type {CallCheck[]} */
  #callChecks = [];
  /** @type {PageActionCheck[]} */
  #pageChecks = [];
  /** @type {CallListener[]} */
  #afterListeners = [];
  /** @type {WeakMap<AbortSignal, Call>} */
  #bySignal = new WeakMap();

  /** A call starts; it ends by itself at its deadline. @param {CallFields} fields */
  start(fields) {
    const call = new Call(fields);
    this.#running.set(call.id, call);
    this.#bySignal.set(call.signal, call);
    const timer = setTimeout(() => call.end('The request\'s time limit passed.'), Math.max(0, call.deadline - Date.now()));
    this.#timers.set(call, timer);
    return call;
  }

  /**
   * The call has its answer, or ended unanswered (reply null): it is no longer running.
   * @param {Call} call @param {{id: string, result?: any, error?: string}|null} reply
   */
  finish(call, reply) {
    clearTimeout(this.#timers.get(call));
    this.#timers.delete(call);
    if (this.#running.get(call.id) === call) this.#running.delete(call.id);
    for (const listener of this.#afterListeners) {
      try {
        listener(call, reply);
      } catch (error) {
        console.warn('A listener of finished calls failed:', /** @type {Error} */ (error).message);
      }
    }
  }

  /**
   * The deadline of the call whose signal this is (Infinity for another signal), so that a wait
   * given only a signal can still return in time for the answer.
   * @param {AbortSignal} signal
   */
  deadlineOf(signal) {
    return this.#bySignal.get(signal)?.deadline ?? Infinity;
  }

  /** @param {string} id */
  get(id) {
    return this.#running.get(id) ?? null;
  }

  running() {
    return [...this.#running.values()];
  }

  /**
   * Ends the running calls that match: those that used the space or the tab, or of the agent;
   * every call for an empty filter. Returns the calls it ended.
   * @param {CallFilter} filter @param {string} sentence what the agent is told
   * @param {{answer?: boolean}} [options] answer: the agent is still answered, with the sentence
   */
  end(filter, sentence, options = {}) {
    const ended = this.running().filter((call) => !call.ended && matches(call, filter));
    for (const call of ended) call.end(sentence, options);
    return ended;
  }

  /** @param {CallCheck} check */
  beforeCall(check) {
    this.#callChecks.push(check);
  }

  /** @param {PageActionCheck} check */
  beforePageAction(check) {
    this.#pageChecks.push(check);
  }

  /** @param {CallListener} listener */
  afterCall(listener) {
    this.#afterListeners.push(listener);
  }

  /** Runs the checks before a tool. @param {CallRequest} request */
  async checkCall(request) {
    for (const check of this.#callChecks) await check(request);
  }

  /**
   * Runs the checks before a page action.
   * @param {Call} call @param {number} tabId @param {string} operation @param {string} [url] for "navigate"
   */
  async checkPageAction(call, tabId, operation, url) {
    for (const check of this.#pageChecks) await check({ call, tabId, operation, url });
    call.throwIfEnded();
  }
}

/** @param {Call} call @param {CallFilter} filter */
function matches(call, filter) {
  if (typeof filter === 'function') return filter(call);
  const { spaceId, tabId, agentId } = filter;
  if (spaceId !== undefined && !call.spaceIds.has(spaceId)) return false;
  if (tabId !== undefined && !call.tabIds.has(tabId)) return false;
  if (agentId !== undefined && call.agentId !== agentId) return false;
  return true;
}

// The calls of this service worker.
export const calls = new CallBook();
