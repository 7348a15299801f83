// Other installed extensions: list_extensions, the background inspection (sent by the connector
// as "inspect_extensions_background" for inspect_extension_popups) and the preparation of a
// toolbar popup inspection, which the native host then carries out in the browser window.
import { ToolError } from '../errors.js';
import { liveTabs } from '../space_tabs.js';
import { controlledSpace, managedTab } from './context.js';

// What a background receiver gets: chrome.runtime.onMessageExternal with this message, and
// what it answers (any JSON) becomes the target's `result`.
const INSPECT_MESSAGE_TYPE = 'quorvane.inspect';
const MAX_RESULT_CHARS = 60000;
// How long a background receiver may take to answer. One that answers later, or not at all, has
// no receiver for this message as far as the inspection goes, and the toolbar popup is tried.
const ANSWER_WAIT_MS = 5000;
// Time kept back from the call's deadline for the answer to reach the connector.
const ANSWER_MARGIN_MS = 1000;

async function installed() {
  const all = await chrome.management.getAll();
  return all.filter((item) => item.type === 'extension' && item.id !== chrome.runtime.id);
}

function extensionSummary(item) {
  return {
    extensionId: item.id, name: item.name, version: item.version, enabled: item.enabled,
    installType: item.installType,
  };
}

async function list_extensions({ args }) {
  const filter = (args.name ?? '').trim().toLowerCase();
  const found = (await installed())
    .filter((item) => !filter || item.name.toLowerCase().includes(filter) || item.id === filter)
    .sort((a, b) => a.name.localeCompare(b.name));
  return { extensions: found.map(extensionSummary) };
}

// The installed extension a target names: its id, else an exact name (any case), else the one
// extension whose name contains it.
function resolve(all, { extensionId, name }) {
  if (extensionId) {
    const item = all.find((candidate) => candidate.id === extensionId);
    if (!item) return { error: `No installed extension has the id ${extensionId}.` };
    return { item };
  }
  const wanted = name.trim().toLowerCase();
  const exact = all.filter((candidate) => candidate.name.toLowerCase() === wanted);
  const matches = exact.length > 0 ? exact : all.filter((candidate) => candidate.name.toLowerCase().includes(wanted));
  if (matches.length === 1) return { item: matches[0] };
  if (matches.length === 0) return { error: `No installed extension is named "${name}". Use list_extensions.` };
  return { error: `${matches.length} installed extensions match "${name}"; give its extensionId.` };
}

// What askBackground's timer gives when the answer is late.
const LATE = Symbol('late');

/**
 * Asks one extension's background, waiting at most waitMs for its answer.
 * @param {chrome.management.ExtensionInfo} item @param {object} request @param {number} waitMs
 */
async function askBackground(item, request, waitMs) {
  if (!item.enabled) return { status: 'disabled' };
  let timer = 0;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(LATE), Math.max(0, waitMs));
  });
  try {
    const answer = await Promise.race([chrome.runtime.sendMessage(item.id, request), late]);
    if (answer === LATE) return { status: 'no_receiver' };
    const text = JSON.stringify(answer ?? null);
    if (text.length > MAX_RESULT_CHARS) return { status: 'too_large', error: 'The extension answered with too much data.' };
    return { status: 'ok', result: answer ?? null };
  } catch (error) {
    // No listener at all, or listeners that let the message go without an answer.
    if (/receiving end does not exist|could not establish connection|port closed before a response/i.test(error.message)) {
      return { status: 'no_receiver' };
    }
    return { status: 'error', error: error.message };
  } finally {
    clearTimeout(timer);
  }
}
// The managed tab to inspect: the one given, else the space's active tab, else its first.
async function inspectedTab(context) {
  if (context.args.tabId !== undefined) return managedTab(context).tabId;
  const space = controlledSpace(context);
  const tabs = await liveTabs(context.book, space);
  const tab = tabs.find((candidate) => candidate.active) ?? tabs[0];
  if (!tab) throw new ToolError('The space has no tabs.');
  return tab.id;
}

async function inspect_extensions_background(context) {
  const tabId = await inspectedTab(context);
  const tab = await chrome.tabs.get(tabId);
  const all = await installed();
  const request = { type: INSPECT_MESSAGE_TYPE, tabId, url: tab.url, title: tab.title };
  const waitMs = Math.min(ANSWER_WAIT_MS, context.deadline - ANSWER_MARGIN_MS - Date.now());
  context.call.throwIfEnded();
  // The targets are asked together, so that a slow one does not hold up the others.
  const extensions = await Promise.all(context.args.extensions.map(async (requested) => {
    const { item, error } = resolve(all, requested);
    if (!item) return { status: 'not_found', extensionId: requested.extensionId ?? null, name: requested.name ?? null, error };
    return { extensionId: item.id, name: item.name, ...(await askBackground(item, request, waitMs)) };
  }));
  return { tabId, targetUrl: tab.url, extensions };
}

// What the host's popup driver needs: the title of the product tab, which must be the selected
// tab of Chrome's focused window (the driver works on whatever window is in front, so a person's
// own tab there must never get the popup), and each extension by the name that Chrome's
// Extensions menu shows.
async function inspect_toolbar_popups(context) {
  const { tabId } = managedTab(context);
  const tab = await chrome.tabs.get(tabId);
  const expectedUrl = context.args.expectedUrl;
  if (typeof expectedUrl === 'string' && tab.url !== expectedUrl) {
    throw new ToolError('The tab no longer shows the inspected page; inspect it again.');
  }
  if (!tab.active) {
    throw new ToolError('The tab is not the selected tab of its window, and popups are never opened on another tab. ' +
      'Use a space created with create_space and separateWindow, whose tab is selected in its own window; ' +
      'popups also need that window in front: ask the user to click it, then try again.');
  }
  const all = await installed();
  const extensions = context.args.extensions.map((requested) => {
    const { item, error } = resolve(all, requested);
    if (!item) throw new ToolError(error);
    const entry = { name: item.name, extensionId: item.id };
    for (const key of ['actionButton', 'waitForText', 'timeoutMs']) {
      if (requested[key] !== undefined) entry[key] = requested[key];
    }
    return entry;
  });
  const front = await chrome.windows.getLastFocused().catch(() => null);
  if (!front || front.id !== tab.windowId) {
    throw new ToolError('The tab\'s window is not the window in front, and popups are never opened over another window. ' +
      'Ask the user to bring the space\'s window to the front, then try again.');
  }
  return { tabId, tabTitle: tab.title ?? '', extensions };
}

export const EXTENSION_TOOLS = { list_extensions, inspect_extensions_background, inspect_toolbar_popups };
