// Sites agents may not use. A site is a host name ("example.com": that host only) or a host name
// after "*." ("*.example.com": that host and every host below it); ports and schemes do not
// matter. The person keeps a list in the side panel (chrome.storage.local, so it survives
// restarts); an administrator can set a block list and an allow-only list through Chrome policy
// (chrome.storage.managed, described by managed_schema.json), which the panel shows but cannot
// change. Calls that would open a blocked site fail before anything loads, and managed tabs are
// kept off blocked sites by session rules of declarativeNetRequest, scoped to those tabs.
import { ToolError } from './errors.js';

export const USER_SITES_KEY = 'blockedSites';
export const MANAGED_BLOCKED_KEY = 'blockedSites';
export const MANAGED_ALLOWED_KEY = 'allowedSites';

const FORM = 'A site is a host name such as example.com, or *.example.com for it and its subdomains.';

/**
 * The canonical form of a typed site: lower case, international names in their ASCII (punycode)
 * form, no trailing dot. An address is accepted too and gives its host.
 * @param {unknown} text
 * @returns {{site: string} | {error: string}}
 */
export function parseSite(text) {
  let rest = typeof text === 'string' ? text.trim() : '';
  if (!rest) return { error: `Type a site first. ${FORM}` };
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(rest)) {
    try {
      rest = new URL(rest).hostname;
    } catch {
      return { error: `That is not a valid address. ${FORM}` };
    }
  }
  const wildcard = rest.startsWith('*.');
  if (wildcard) rest = rest.slice(2);
  if (/[\s/\\?#@*]/.test(rest) || rest === '') return { error: `"${String(text).trim()}" is not a site. ${FORM}` };
  let url;
  try {
    url = new URL(`http://${rest}/`);
  } catch {
    return { error: `"${String(text).trim()}" is not a site. ${FORM}` };
  }
  if (url.port || /:\d*$/.test(rest.replace(/^\[.*\]$/, ''))) {
    return { error: 'Leave out the port: a blocked site is blocked on every port.' };
  }
  const host = url.hostname.replace(/\.$/, '');
  if (!host) return { error: `"${String(text).trim()}" is not a site. ${FORM}` };
  if (wildcard && host.startsWith('[')) return { error: 'An IP address has no subdomains; leave out the "*.".' };
  return { site: wildcard ? `*.${host}` : host };
}

/** The host an address names, as sites are written; null for addresses without one (about:blank). @param {unknown} url */
export function hostOf(url) {
  if (typeof url !== 'string') return null;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
    return parsed.hostname.replace(/\.$/, '') || null;
  } catch {
    return null;
  }
}

/** @param {string} site canonical @param {string} host */
export function siteMatches(site, host) {
  if (!site.startsWith('*.')) return host === site;
  const base = site.slice(2);
  return host === base || host.endsWith(`.${base}`);
}

/**
 * @typedef {{user: string[], blocked: string[], allowOnly: string[]}} SiteLists
 * user: the person's list; blocked and allowOnly: the administrator's.
 */

/**
 * Why agents may not open `url`, or null when they may.
 * @param {unknown} url @param {SiteLists} lists
 * @returns {{site: string, by: 'person'|'administrator'|'allow-only'} | null}
 */
export function siteVerdict(url, lists) {
  const host = hostOf(url);
  if (!host) return null;
  const admin = lists.blocked.find((site) => siteMatches(site, host));
  if (admin) return { site: admin, by: 'administrator' };
  const person = lists.user.find((site) => siteMatches(site, host));
  if (person) return { site: person, by: 'person' };
  if (lists.allowOnly.length > 0 && !lists.allowOnly.some((site) => siteMatches(site, host))) {
    return { site: host, by: 'allow-only' };
  }
  return null;
}

/** The sentence an agent gets for a verdict. @param {{site: string, by: string}} verdict */
export function blockedSentence({ site, by }) {
  if (by === 'person') {
    return `The person using this browser blocked agents on ${site}, so nothing was opened there. ` +
      'Ask them if this site is needed.';
  }
  if (by === 'administrator') {
    return `The browser's administrator blocked agents on ${site}, so nothing was opened there.`;
  }
  return `The browser's administrator allows agents only on a list of sites, and ${site} is not on it, ` +
    'so nothing was opened there.';
}

/** @param {string} text */
function escapeRegex(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** A regular expression (RE2) that matches the addresses of a site. @param {string} site */
export function siteRegex(site) {
  const wildcard = site.startsWith('*.');
  const host = escapeRegex(wildcard ? site.slice(2) : site);
  return `^https?://([^/?#@]*@)?${wildcard ? '([^/?#@:]+\\.)?' : ''}${host}\\.?(:[0-9]+)?([/?#]|$)`;
}

const RESOURCE_TYPES = /** @type {chrome.declarativeNetRequest.ResourceType[]} */ (['main_frame', 'sub_frame']);

/**
 * The session rules that keep the managed tabs off the blocked sites: the administrator's
 * allow-only list first blocks everything else, then every blocked site is blocked again above
 * the allowed ones. No rule when no tab is managed.
 * @param {SiteLists} lists @param {number[]} tabIds
 * @returns {chrome.declarativeNetRequest.Rule[]}
 */
export function siteRules(lists, tabIds) {
  if (tabIds.length === 0) return [];
  const rules = [];
  let id = 1;
  const rule = (priority, type, regexFilter) => {
    const condition = { tabIds, resourceTypes: RESOURCE_TYPES, ...(regexFilter ? { regexFilter } : {}) };
    rules.push({ id: id++, priority, action: { type }, condition });
  };
  if (lists.allowOnly.length > 0) {
    rule(1, 'block', '^https?://');
    for (const site of lists.allowOnly) rule(2, 'allow', siteRegex(site));
  }
  for (const site of [...lists.blocked, ...lists.user]) rule(3, 'block', siteRegex(site));
  return /** @type {chrome.declarativeNetRequest.Rule[]} */ (rules);
}

/** @param {unknown} value a stored or policy list; anything that is not a site is left out */
function siteList(value) {
  if (!Array.isArray(value)) return [];
  const sites = [];
  for (const entry of value) {
    const parsed = parseSite(entry);
    if ('site' in parsed && !sites.includes(parsed.site)) sites.push(parsed.site);
  }
  return sites;
}

/** The managed tabs of the stored book of spaces. @param {unknown} spaces */
function managedTabIds(spaces) {
  if (!Array.isArray(spaces)) return [];
  return [...new Set(spaces.flatMap((space) => (Array.isArray(space?.tabIds) ? space.tabIds : [])))]
    .filter((tabId) => Number.isInteger(tabId) && tabId >= 0).sort((a, b) => a - b);
}

export class SitePolicy {
  /** @type {SiteLists} */
  lists = { user: [], blocked: [], allowOnly: [] };
  /** @type {number[]} */
  #tabIds = [];
  #rulesUpdate = Promise.resolve();
  /** Resolves once the lists are read. */
  loaded;

  constructor() {
    this.loaded = globalThis.chrome?.storage ? this.#load() : Promise.resolve();
  }

  async #load() {
    const [local, managed, session] = await Promise.all([
      chrome.storage.local.get(USER_SITES_KEY).catch(() => ({})),
      chrome.storage.managed.get([MANAGED_BLOCKED_KEY, MANAGED_ALLOWED_KEY]).catch(() => ({})),
      chrome.storage.session.get('spaces').catch(() => ({ spaces: [] })),
    ]);
    this.lists = {
      user: siteList(local[USER_SITES_KEY]),
      blocked: siteList(managed[MANAGED_BLOCKED_KEY]),
      allowOnly: siteList(managed[MANAGED_ALLOWED_KEY]),
    };
    this.#tabIds = managedTabIds(session.spaces);
    chrome.storage.onChanged.addListener((changes, area) => this.#changed(changes, area));
    this.#refreshRules();
  }

  /** @param {Record<string, chrome.storage.StorageChange>} changes @param {string} area */
  #changed(changes, area) {
    if (area === 'local' && changes[USER_SITES_KEY]) this.lists.user = siteList(changes[USER_SITES_KEY].newValue);
    else if (area === 'managed') {
      if (changes[MANAGED_BLOCKED_KEY]) this.lists.blocked = siteList(changes[MANAGED_BLOCKED_KEY].newValue);
      if (changes[MANAGED_ALLOWED_KEY]) this.lists.allowOnly = siteList(changes[MANAGED_ALLOWED_KEY].newValue);
    } else if (area === 'session' && changes.spaces) {
      const tabIds = managedTabIds(changes.spaces.newValue);
      if (tabIds.join() === this.#tabIds.join()) return;
      this.#tabIds = tabIds;
    } else {
      return;
    }
    this.#refreshRules();
  }

  /** Puts the rules for the current lists and managed tabs in place, one update at a time. */
  #refreshRules() {
    const rules = siteRules(this.lists, this.#tabIds);
    this.#rulesUpdate = this.#rulesUpdate.then(async () => {
      const old = await chrome.declarativeNetRequest.getSessionRules();
      await chrome.declarativeNetRequest.updateSessionRules({
        removeRuleIds: old.map((rule) => rule.id), addRules: rules,
      });
    }).catch((error) => console.warn('Could not update the blocked-site rules:', error.message));
    return this.#rulesUpdate;
  }

  /** Throws the agent's sentence when agents may not open `url`. @param {unknown} url */
  refuse(url) {
    const verdict = siteVerdict(url, this.lists);
    if (verdict) throw new ToolError(blockedSentence(verdict));
  }

  /** The person blocks a site. @param {unknown} text */
  async block(text) {
    await this.loaded;
    const parsed = parseSite(text);
    if ('error' in parsed) throw new ToolError(parsed.error);
    if (this.lists.blocked.includes(parsed.site)) throw new ToolError(`${parsed.site} is already blocked by policy.`);
    if (!this.lists.user.includes(parsed.site)) await this.#storeUser([...this.lists.user, parsed.site]);
    return parsed.site;
  }

  /** The person unblocks one of their own entries; policy entries stay. @param {unknown} site */
  async unblock(site) {
    await this.loaded;
    if (this.lists.blocked.includes(String(site)) && !this.lists.user.includes(String(site))) {
      throw new ToolError('That site is blocked by your administrator\'s policy and cannot be unblocked here.');
    }
    await this.#storeUser(this.lists.user.filter((entry) => entry !== site));
  }

  /** @param {string[]} sites */
  async #storeUser(sites) {
    this.lists = { ...this.lists, user: sites };
    await chrome.storage.local.set({ [USER_SITES_KEY]: sites });
    await this.#refreshRules();
  }

  /** Makes sure the rules cover these managed tabs now (a tool added one). @param {number[]} tabIds */
  async cover(tabIds) {
    const missing = tabIds.filter((tabId) => !this.#tabIds.includes(tabId));
    if (missing.length === 0) return;
    this.#tabIds = [...this.#tabIds, ...missing].sort((a, b) => a - b);
    await this.#refreshRules();
  }
}
