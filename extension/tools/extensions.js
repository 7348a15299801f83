// Other installed extensions: list_extensions, the background inspection (sent by the connector
// as "inspect_extensions_background" for inspect_extension_popups) and the preparation of a
// toolbar popup inspection, which the native host then carries out in the browser window.
import { ToolError } from '../tabs.js';
import { liveTabs } from '../space_tabs.js';
import { controlledSpace, managedTab } from './context.js';

// What a background receiver gets: chrome.runtime.onMessageExternal with this message, and
// what it answers (any JSON) becomes the target's `result`.
const INSPECT_MESSAGE_TYPE = 'quorvane.inspect';
const MAX_RESULT_CHARS = 60000;

async function installed() {
  const all = await chrome.management.getAll();
  return all.filter((item) => item.type === 'extension' && item.id !== chrome.runtime.id);
}

function describe(item) {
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
  return { extensions: found.map(describe) };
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

async function askBackground(item, request) {
  if (!item.enabled) return { status: 'disabled' };
  try {
    const answer = await chrome.runtime.sendMessage(item.id, request);
    const text = JSON.stringify(answer ?? null);
    if (text.length > MAX_RESULT_CHARS) return { status: 'too_large', error: 'The extension answered with too much data.' };
    return { status: 'ok', result: answer ?? null };
  } catch (error) {
    if (/receiving end does not exist|could not establish connection/i.test(error.message)) return { status: 'no_receiver' };
    return { status: 'error', error: error.message };
  }
}

// The managed tab to inspect: the one given, else the space's active tab, else its first.
async function inspectedTab(context) {
  if (context.args.tabId !== undefined) return (await managedTab(context)).tabId;
  const space = await controlledSpace(context);
  const tabs = await liveTabs(context.book, space);
  const tab = tabs.find((candidate) => candidate.active) ?? tabs[0];
  if (!tab) throw new ToolError('The space has no tabs.');
  return tab.id;
}

async function inspect_extensions_background(context) {
  const tabId = await inspectedTab(context);
  const tab = await chrome.tabs.get(tabId);
  const all = await installed();
  const extensions = [];
  for (const requested of context.args.extensions) {
    const { item, error } = resolve(all, requested);
    if (!item) {
      extensions.push({ status: 'not_found', extensionId: requested.extensionId ?? null, name: requested.name ?? null, error });
      continue;
    }
    const request = { type: INSPECT_MESSAGE_TYPE, tabId, url: tab.url, title: tab.title };
    extensions.push({ extensionId: item.id, name: item.name, ...(await askBackground(item, request)) });
  }
  return { tabId, targetUrl: tab.url, extensions };
}

// What the host's popup driver needs: the title of the product tab, which must be the selected
// tab of its window, and each extension by the name that Chrome's Extensions menu shows.
async function inspect_toolbar_popups(context) {
  const { tabId } = await managedTab(context);
  const tab = await chrome.tabs.get(tabId);
  const expectedUrl = context.args.expectedUrl;
  if (typeof expectedUrl === 'string' && tab.url !== expectedUrl) {
    throw new ToolError('The tab no longer shows the inspected page; inspect it again.');
  }
  if (!tab.active) {
    throw new ToolError('The tab is not the selected tab of its window, and popups are never opened on another tab. ' +
      'Use a space created with create_space and separateWindow, whose tab is selected in its own window.');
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
  return { tabId, tabTitle: tab.title ?? '', extensions };
}

export const EXTENSION_TOOLS = { list_extensions, inspect_extensions_background, inspect_toolbar_popups };
