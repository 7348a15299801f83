// JavaScript dialogs open in managed tabs, as the page's dialog notices report them
// (page/dialog_hook.js, page/dialog_relay.js). A tab showing a dialog runs no script until a
// person answers it, so calls on it fail at once with a sentence that names the dialog instead of
// waiting out their deadline.
import './text_budget.js';
import { ToolError } from './tabs.js';

const KINDS = new Set(['alert', 'confirm', 'prompt']);
const MAX_MESSAGE = 200;

/** @typedef {{kind: string, message: string}} OpenDialog */

export class DialogWatch {
  /** @type {Map<number, OpenDialog>} */
  #open = new Map();
  /** @type {Map<number, Set<(dialog: OpenDialog) => void>>} */
  #listeners = new Map();

  /** A dialog notice from a page. @param {number} tabId @param {{state: string, kind: string, message: string}} notice */
  notice(tabId, { state, kind, message }) {
    if (state === 'closed') {
      this.#open.delete(tabId);
      return;
    }
    if (state !== 'open' || !KINDS.has(kind)) return;
    const [text] = /** @type {any} */ (globalThis).quorvaneText.cut(message, { maxUnits: MAX_MESSAGE });
    const dialog = { kind, message: text };
    this.#open.set(tabId, dialog);
    for (const listener of this.#listeners.get(tabId) ?? []) listener(dialog);
  }

  /** The tab navigated or closed: its dialogs are gone. @param {number} tabId */
  forget(tabId) {
    this.#open.delete(tabId);
  }

  /** Fails when the tab shows a dialog now. @param {number} tabId */
  refuseIfOpen(tabId) {
    const dialog = this.#open.get(tabId);
    if (dialog) throw dialogError(dialog);
  }

  /**
   * Runs `work`, failing as soon as the tab opens a dialog while it runs.
   * @template T @param {number} tabId @param {Promise<T>} work @returns {Promise<T>}
   */
  async unlessDialog(tabId, work) {
    this.refuseIfOpen(tabId);
    let listener = () => {};
    const opened = new Promise((_, reject) => {
      listener = (dialog) => reject(dialogError(dialog));
    });
    const listeners = this.#listeners.get(tabId) ?? new Set();
    listeners.add(listener);
    this.#listeners.set(tabId, listeners);
    try {
      return await Promise.race([work, opened]);
    } finally {
      listeners.delete(listener);
      if (listeners.size === 0) this.#listeners.delete(tabId);
    }
  }
}

/** @param {OpenDialog} dialog */
function dialogError({ kind, message }) {
  const shown = message ? `: "${message}"` : '';
  return new ToolError(`The page is showing ${kind === 'alert' ? 'an' : 'a'} ${kind} dialog${shown}. ` +
    'It stops the page until a person answers it in the browser; ask the user to close it, then try again.');
}

// One watch for the service worker: the page notices come in through background.js.
export const dialogWatch = new DialogWatch();
