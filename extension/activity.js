// The activity list of the side panel: every tool call that reached the extension, newest first,
// with its time, the agent (its session name, else the start of its id), the tool, its target in
// a few words and its outcome. Kept in chrome.storage.session (it ends with the browser session)
// and bounded. An entry is built from the call's arguments by naming what was acted on, never by
// copying them: a typed value, a file's bytes or a protected field's text never enter it.

export const ACTIVITY_KEY = 'activity';
export const MAX_ENTRIES = 500;
const MAX_TARGET = 90;
const MAX_OUTCOME = 200;

/**
 * @typedef {{time: number, agent: string, tool: string, target: string, outcome: string, ok: boolean}} ActivityEntry
 */

/** @param {string} text @param {number} max */
function clip(text, max) {
  const chars = [...text];
  return chars.length <= max ? text : `${chars.slice(0, max - 1).join('')}…`;
}

/** An address in a few words: host and path, without its query or fragment (they may hold tokens). @param {unknown} url */
export function shortAddress(url) {
  if (typeof url !== 'string') return '';
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return parsed.protocol;
    return `${parsed.host}${parsed.pathname === '/' ? '' : parsed.pathname}`;
  } catch {
    return 'an invalid address';
  }
}

/**
 * What a locator or ref points at: the accessible name, else the role, else the CSS selector with
 * its quoted and attribute values left out (they may spell a value).
 * @param {any} where {ref?, locator?}
 */
export function elementWords(where) {
  const locator = where?.locator;
  if (locator && typeof locator === 'object') {
    if (typeof locator.name === 'string') return `"${clip(locator.name, 40)}"${locator.role ? ` ${locator.role}` : ''}`;
    if (typeof locator.role === 'string') return locator.role;
    if (typeof locator.css === 'string') {
      return clip(locator.css.replace(/(["'])(?:\\.|(?!\1).)*\1/g, '…').replace(/\[([^\]=~|^$*]+)([~|^$*]?=)[^\]]*\]/g, '[$1$2…]'), 40);
    }
  }
  if (typeof where?.ref === 'string') return `element ${clip(where.ref, 20)}`;
  return '';
}

/** A key in a few words: a named key (Enter, Shift+Tab) is shown, a character is not (it may be typed text). @param {unknown} key */
function keyWords(key) {
  if (typeof key !== 'string') return 'a key';
  const base = key.split('+').pop() ?? '';
  return [...base].length > 1 ? key : 'a character key';
}

/** @param {any} step */
function stepWords(step) {
  switch (step?.action) {
    case 'navigate':
      return `navigate ${shortAddress(step.url)}`;
    case 'wait_for':
      return 'wait';
    case 'scroll':
      return `scroll ${step.direction ?? ''}`.trim();
    default:
      return `${String(step?.action ?? 'step')} ${elementWords(step)}`.trim();
  }
}

/**
 * The target of a call in a few words, built from the arguments' names and addresses only.
 * @param {string} tool @param {Record<string, any>} args @param {string|null} spaceName
 */
export function targetWords(tool, args, spaceName) {
  const inSpace = spaceName ? ` in ${spaceName}` : '';
  switch (tool) {
    case 'create_space':
    case 'open_tab':
      return shortAddress(args.url);
    case 'click':
    case 'snapshot_region':
    case 'download_link':
      return `${elementWords(args)}${inSpace}`;
    case 'fill':
      return `${elementWords(args)}${inSpace}`;
    case 'press_key':
      return `${keyWords(args.key)} at ${elementWords(args)}${inSpace}`;
    case 'drag_to':
      return `${elementWords(args)} to ${elementWords({ locator: args.destination })}${inSpace}`;
    case 'click_point':
      return `point ${Number(args.x)},${Number(args.y)}${inSpace}`;
    case 'attach_file':
      return `file "${clip(String(args.filename ?? ''), 40)}" into ${elementWords(args)}${inSpace}`;
    case 'run_steps':
      return (Array.isArray(args.steps) ? args.steps.map(stepWords).join(', ') : '') + inSpace;
    case 'save_steps':
    case 'run_saved_steps':
    case 'forget_steps':
      return `sequence "${clip(String(args.name ?? ''), 40)}"${inSpace}`;
    case 'download_status':
    case 'cancel_download':
      return `download ${Number(args.downloadId)}${inSpace}`;
    case 'set_session_name':
      return `"${clip(String(args.name ?? ''), 40)}"${inSpace}`;
    case 'list_extensions':
      return typeof args.name === 'string' && args.name ? `"${clip(args.name, 40)}"` : '';
    case 'inspect_extension_popups':
    case 'inspect_toolbar_popups':
      return (Array.isArray(args.extensions) ? args.extensions : [])
        .map((target) => clip(String(target?.name ?? target?.extensionId ?? ''), 30)).join(', ') + inSpace;
    default:
      return spaceName ?? '';
  }
}

/** Every typed value and file content among a call's arguments, so that an outcome cannot repeat it. @param {any} args */
function typedValues(args) {
  const values = [];
  const take = (value) => {
    if (typeof value === 'string' && value) values.push(value);
  };
  take(args?.value);
  take(args?.base64);
  if (Array.isArray(args?.steps)) for (const step of args.steps) take(step?.value);
  return values;
}

/** An error sentence without any typed value of the call in it. @param {string} text @param {string[]} values */
function withoutValues(text, values) {
  let clean = text;
  for (const value of values) {
    clean = clean.split(`"${value}"`).join('"…"');
    if ([...value].length >= 4) clean = clean.split(value).join('…');
  }
  return clean;
}

/**
 * One entry of the list.
 * @param {{time: number, agentId: string, agentName?: string|null, tool: string, args: any,
 *   spaceName?: string|null, error?: string|null}} call
 * @returns {ActivityEntry}
 */
export function activityEntry({ time, agentId, agentName = null, tool, args, spaceName = null, error = null }) {
  const agent = agentName ? clip(agentName, 40) : `agent ${String(agentId ?? '').slice(0, 8) || '?'}`;
  const target = clip(targetWords(tool, args ?? {}, spaceName).trim(), MAX_TARGET);
  const outcome = error ? clip(withoutValues(String(error), typedValues(args)), MAX_OUTCOME) : 'done';
  return { time, agent, tool, target, outcome, ok: !error };
}

export class ActivityLog {
  /** @type {ActivityEntry[]} newest first */
  entries = [];
  #storage;
  #saving = null;
  loaded;

  /** @param {{storage?: chrome.storage.StorageArea|null}} [options] */
  constructor({ storage = globalThis.chrome?.storage?.session ?? null } = {}) {
    this.#storage = storage;
    this.loaded = this.#load();
  }

  async #load() {
    if (!this.#storage) return;
    const stored = await this.#storage.get(ACTIVITY_KEY).catch(() => ({}));
    const saved = stored[ACTIVITY_KEY];
    if (Array.isArray(saved)) this.entries = [...this.entries, ...saved].slice(0, MAX_ENTRIES);
  }

  /** @param {ActivityEntry} entry */
  add(entry) {
    this.entries.unshift(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.length = MAX_ENTRIES;
    this.#save();
  }

  /** Writes once for any number of entries added meanwhile. */
  #save() {
    if (!this.#storage || this.#saving) return;
    this.#saving = this.loaded.then(() => new Promise((resolve) => setTimeout(resolve, 50))).then(async () => {
      this.#saving = null;
      await this.#storage.set({ [ACTIVITY_KEY]: this.entries });
    }).catch((error) => console.warn('Could not save the activity list:', error.message));
  }
}
