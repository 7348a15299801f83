// JavaScript dialogs open in managed tabs. A dialog stops its page's scripts, and ours with them,
// until a person answers it, so a call on such a tab fails at once with a sentence that names the
// dialog instead of waiting out its time limit.
//
// The page's notices (page/dialog_hook.js, page/dialog_relay.js) are only a hint: any script of
// the page can send one. A notice is believed only when the frame that sent it then fails to run
// a tiny probe within PROBE_MS, which is what a real dialog does to it; the record lasts until
// that probe finally runs (the dialog was answered) or the frame's document goes away. The page's
// text is quoted as the page's, cut short, after the extension's own sentence.
import './text_budget.js';
import { ActedThenDialog, DialogOpen } from './errors.js';

const KINDS = new Set(['alert', 'confirm', 'prompt']);
const MAX_MESSAGE = 100;
export const PROBE_MS = 400;

/** @typedef {{kind: string, message: string}} OpenDialog */
/** @typedef {{tabId: number, frameId: number}} Frame */

/** @param {number} tabId @param {number} frameId @returns {Promise<boolean>} whether the frame ran the probe */
function probeFrame(tabId, frameId) {
  return chrome.scripting.executeScript({
    target: { tabId, frameIds: [frameId] }, func: () => true, injectImmediately: true,
  }).then(() => true, () => true); // a frame that is gone shows no dialog either
}

export class DialogWatch {
  /** Open dialogs: tab id -> frame id -> dialog. @type {Map<number, Map<number, OpenDialog>>} */
  #open = new Map();
  /** Frames whose probe has not answered yet, each with the probe's number. @type {Map<string, number>} */
  #probing = new Map();
  #probes = 0;
  /** @type {Map<number, Set<(dialog: OpenDialog) => void>>} */
  #listeners = new Map();

  /** @param {{probe?: (tabId: number, frameId: number) => Promise<boolean>, probeMs?: number}} [options] */
  constructor({ probe = probeFrame, probeMs = PROBE_MS } = {}) {
    /** Runs a tiny script in the frame; settles once the frame ran it (or is gone). */
    this.probe = probe;
    this.probeMs = probeMs;
  }

  /**
   * A dialog notice from a frame of a tab.
   * @param {Frame} frame @param {{state?: unknown, kind?: unknown, message?: unknown}} notice
   */
  notice({ tabId, frameId }, { state, kind, message }) {
    if (state === 'closed') {
      this.#drop(tabId, frameId);
      return;
    }
    if (state !== 'open' || typeof kind !== 'string' || !KINDS.has(kind)) return;
    const key = `${tabId}:${frameId}`;
    if (this.#probing.has(key)) return; // one probe per frame at a time
    const probe = ++this.#probes;
    this.#probing.set(key, probe);
    const [text] = /** @type {any} */ (globalThis).quorvaneText.cut(String(message ?? ''), { maxUnits: MAX_MESSAGE });
    const dialog = { kind, message: text };
    let answered = false;
    const timer = setTimeout(() => {
      if (answered || this.#probing.get(key) !== probe) return;
      const frames = this.#open.get(tabId) ?? new Map();
      frames.set(frameId, dialog);
      this.#open.set(tabId, frames);
      for (const listener of [...(this.#listeners.get(tabId) ?? [])]) listener(dialog);
    }, this.probeMs);
    this.probe(tabId, frameId).then(() => {
      answered = true;
      clearTimeout(timer);
      if (this.#probing.get(key) !== probe) return; // the tab navigated meanwhile: a newer record counts
      this.#probing.delete(key);
      this.#drop(tabId, frameId);
    });
  }

  /** The tab navigated or closed: its dialogs, and the probes of its old documents, are gone. @param {number} tabId */
  forget(tabId) {
    this.#open.delete(tabId);
    for (const key of [...this.#probing.keys()]) {
      if (key.startsWith(`${tabId}:`)) this.#probing.delete(key);
    }
  }

  /** @param {number} tabId @param {number} frameId */
  #drop(tabId, frameId) {
    const frames = this.#open.get(tabId);
    frames?.delete(frameId);
    if (frames?.size === 0) this.#open.delete(tabId);
  }

  /** The dialog the tab shows now, or null. @param {number} tabId */
  openIn(tabId) {
    const frames = this.#open.get(tabId);
    return frames ? [...frames.values()][0] ?? null : null;
  }

  /** Fails when the tab shows a dialog now. @param {number} tabId */
  refuseIfOpen(tabId) {
    const dialog = this.openIn(tabId);
    if (dialog) throw dialogOpen(dialog);
  }

  /**
   * Calls `listener` when the tab opens a dialog; returns the function that stops it.
   * @param {number} tabId @param {(dialog: OpenDialog) => void} listener
   */
  onOpen(tabId, listener) {
    const listeners = this.#listeners.get(tabId) ?? new Set();
    listeners.add(listener);
    this.#listeners.set(tabId, listeners);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && this.#listeners.get(tabId) === listeners) this.#listeners.delete(tabId);
    };
  }
}

/** The page's own words, marked as such and quoted as JSON so that no quote in them ends the quote. */
function pageWords(message) {
  return message ? ` The dialog's text, as the page wrote it: ${JSON.stringify(message)}.` : '';
}

const article = (kind) => (kind === 'alert' ? 'an' : 'a');

/** @param {OpenDialog} dialog */
export function dialogOpen({ kind, message }) {
  return new DialogOpen(`The page is showing ${article(kind)} ${kind} dialog, which stops it until a person answers it ` +
    `in the browser. Ask the user to close it, then try again.${pageWords(message)}`);
}

/** @param {OpenDialog} dialog @param {string} operation */
export function actedThenDialog({ kind, message }, operation) {
  return new ActedThenDialog(`The ${operation.replace(/_/g, ' ')} was carried out, and the page then opened ` +
    `${article(kind)} ${kind} dialog, which stops it until a person answers it in the browser. Do not repeat the ` +
    `action; ask the user to answer the dialog.${pageWords(message)}`);
}

// One watch for the service worker: the page notices come in through background.js.
export const dialogWatch = new DialogWatch();
