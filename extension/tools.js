// The browser commands that this reference extension implements, one function per tool. Each
// takes the request context {args, agentId, signal, book, session} and returns the result value
// or throws a ToolError whose message the agent sees unchanged.
import {
  ToolError, currentNormalWindowId, requireWebUrl, runInPage, sleep, waitForLoad,
} from './tabs.js';

const EXTENSION_VERSION = chrome.runtime.getManifest().version;
const SCREENSHOT_QUALITIES = [70, 50, 35, 20];
const MAX_SCREENSHOT_BASE64 = 200000;
const DEFAULT_WAIT_MS = 5000;

function target({ ref, locator }) {
  if ((ref === undefined) === (locator === undefined)) {
    throw new ToolError('Give exactly one of ref and locator.');
  }
  return ref !== undefined ? { ref } : { locator };
}

async function connection_info({ session }) {
  return {
    extensionVersion: EXTENSION_VERSION,
    connectorVersion: session.connectorVersion,
    tools: TOOL_NAMES,
    reference: true,
    activeRequests: session.activeRequests(),
    cancelledRequests: session.cancelledRequests(),
  };
}

async function list_spaces({ book, agentId }) {
  return { spaces: book.all().map((space) => book.describe(space, agentId)) };
}

async function create_space({ args, agentId, book, signal }) {
  requireWebUrl(args.url);
  let tab;
  if (args.separateWindow) {
    const window = await chrome.windows.create({ url: args.url, focused: false, type: 'normal' });
    tab = window.tabs[0];
  } else {
    const windowId = await currentNormalWindowId();
    tab = await chrome.tabs.create({ windowId, url: args.url, active: false });
  }
  const name = args.name ?? new URL(args.url).hostname;
  const groupId = await chrome.tabs.group({ tabIds: [tab.id], createProperties: { windowId: tab.windowId } });
  await chrome.tabGroups.update(groupId, { title: name, color: 'blue' });
  const space = book.add({ name, windowId: tab.windowId, groupId, tabId: tab.id, controller: agentId });
  const loaded = await waitForLoad(tab.id, signal);
  return { ...book.describe(space, agentId), tabId: tab.id, url: loaded.url || args.url };
}

async function request_control({ args, agentId, book }) {
  return book.describe(book.controlled(args.spaceId, agentId), agentId);
}

async function release_space({ args, agentId, book }) {
  return book.describe(book.release(args.spaceId, agentId), agentId);
}

async function set_session_name({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  space.sessionNames.set(agentId, args.name);
  return book.describe(space, agentId);
}

async function list_tabs({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  const tabs = await Promise.all([...space.tabIds].map((tabId) => chrome.tabs.get(tabId)));
  return {
    spaceId: space.id,
    tabs: tabs.map((tab) => ({ tabId: tab.id, url: tab.url, title: tab.title, active: tab.active, status: tab.status })),
  };
}

async function open_tab({ args, agentId, book, signal }) {
  const space = book.controlled(args.spaceId, agentId);
  requireWebUrl(args.url);
  const tab = await chrome.tabs.create({ windowId: space.windowId, url: args.url, active: false });
  await chrome.tabs.group({ groupId: space.groupId, tabIds: [tab.id] });
  space.tabIds.add(tab.id);
  const loaded = await waitForLoad(tab.id, signal);
  return { spaceId: space.id, tabId: tab.id, url: loaded.url || args.url };
}

async function close_tab({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  await chrome.tabs.remove(book.managedTab(space, args.tabId));
  book.forgetTab(args.tabId);
  return { closed: true, spaceClosed: space.tabIds.size === 0 };
}

async function close_space({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  book.remove(space);
  await chrome.tabs.remove([...space.tabIds]);
  return { closed: true };
}

async function reload_tab({ args, agentId, book, signal }) {
  const space = book.controlled(args.spaceId, agentId);
  await chrome.tabs.reload(book.managedTab(space, args.tabId));
  const tab = await waitForLoad(args.tabId, signal);
  return { tabId: tab.id, url: tab.url, status: tab.status };
}

async function snapshot({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  const tabId = book.managedTab(space, args.tabId);
  return { tabId, ...(await runInPage(tabId, 'snapshot', { scope: args.scope })) };
}

async function click({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  return runInPage(book.managedTab(space, args.tabId), 'click', { target: target(args) });
}

async function fill({ args, agentId, book }) {
  const space = book.controlled(args.spaceId, agentId);
  return runInPage(book.managedTab(space, args.tabId), 'fill', { target: target(args), value: args.value });
}

async function waitFor(tabId, step, signal) {
  const timeoutMs = step.timeoutMs ?? DEFAULT_WAIT_MS;
  const until = Date.now() + timeoutMs;
  const pageCondition = { text: step.text, locator: step.locator, loadState: step.loadState };
  for (;;) {
    const tab = await chrome.tabs.get(tabId);
    let met = step.url === undefined || tab.url === step.url;
    if (met) met = await runInPage(tabId, 'check', pageCondition).catch(() => false);
    if (met) return;
    if (Date.now() >= until) throw new ToolError(`The condition did not hold within ${timeoutMs} ms.`);
    await sleep(100, signal);
  }
}

async function runStep(tabId, step, signal) {
  switch (step.action) {
    case 'click':
    case 'focus':
      return runInPage(tabId, step.action, { target: target(step) });
    case 'fill':
      return runInPage(tabId, 'fill', { target: target(step), value: step.value });
    case 'navigate':
      requireWebUrl(step.url);
      await chrome.tabs.update(tabId, { url: step.url });
      await waitForLoad(tabId, signal);
      return undefined;
    case 'wait_for':
      return waitFor(tabId, step, signal);
    default:
      throw new ToolError(`The reference extension does not implement the ${step.action} action.`);
  }
}

async function run_steps({ args, agentId, book, signal }) {
  const space = book.controlled(args.spaceId, agentId);
  const tabId = book.managedTab(space, args.tabId);
  const result = { tabId, completed: [] };
  for (const [index, step] of args.steps.entries()) {
    try {
      await runStep(tabId, step, signal);
    } catch (error) {
      if (signal.aborted) throw error;
      result.error = `Step ${index + 1} (${step.action}) failed: ${error.message}`;
      return result;
    }
    result.completed.push(step.action);
  }
  if (args.snapshot === 'viewport' || args.snapshot === 'full_page') {
    result.snapshot = await runInPage(tabId, 'snapshot', { scope: args.snapshot });
  }
  return result;
}

// chrome.tabs.captureVisibleTab allows two captures a second; calls are spaced accordingly.
let lastCapture = 0;

async function screenshot({ args, agentId, book, signal }) {
  const space = book.controlled(args.spaceId, agentId);
  const tab = await chrome.tabs.get(book.managedTab(space, args.tabId));
  if (!/^https?:/.test(tab.url || '')) throw new ToolError('Only HTTP and HTTPS pages can be captured.');
  if (!tab.active) {
    throw new ToolError('The tab must already be active in its own window; screenshots never switch tabs.');
  }
  for (const quality of SCREENSHOT_QUALITIES) {
    await sleep(Math.max(0, lastCapture + 550 - Date.now()), signal);
    lastCapture = Date.now();
    const dataUrl = await chrome.tabs.captureVisibleTab(tab.windowId, { format: 'jpeg', quality });
    const jpeg = dataUrl.slice(dataUrl.indexOf(',') + 1);
    if (jpeg.length <= MAX_SCREENSHOT_BASE64) return { tabId: tab.id, jpeg };
  }
  throw new ToolError('The screenshot is too large to send.');
}

export const TOOLS = {
  connection_info, list_spaces, create_space, request_control, release_space, set_session_name,
  list_tabs, open_tab, close_tab, close_space, reload_tab, snapshot, click, fill, run_steps, screenshot,
};
export const TOOL_NAMES = Object.keys(TOOLS);
