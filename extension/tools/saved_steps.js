// Saved step sequences, kept per site origin in chrome.storage.local so that they survive worker
// stops and browser restarts: {"savedSteps": {origin: {name: {steps, savedAt}}}}.
import { ToolError } from '../tabs.js';
import { managedTab } from './context.js';
import { runSteps } from './steps.js';

const KEY = 'savedSteps';

async function originOf(context) {
  const { tabId } = await managedTab(context);
  const tab = await chrome.tabs.get(tabId);
  let origin;
  try {
    origin = new URL(tab.url || '').origin;
  } catch {
    origin = 'null';
  }
  if (!/^https?:/.test(origin)) throw new ToolError('Sequences are saved for HTTP and HTTPS pages only.');
  return { tabId, origin };
}

async function load() {
  const stored = await chrome.storage.local.get(KEY);
  return stored[KEY] ?? {};
}

async function store(all) {
  await chrome.storage.local.set({ [KEY]: all });
}

// Changes run one after another, so that two saves at once cannot lose each other.
let changes = Promise.resolve();
function change(update) {
  const run = changes.then(update);
  changes = run.catch(() => {});
  return run;
}

async function save_steps(context) {
  const { origin } = await originOf(context);
  return change(async () => {
  const all = await load();
  const forOrigin = all[origin] ?? {};
  const replaced = Object.hasOwn(forOrigin, context.args.name);
  forOrigin[context.args.name] = { steps: context.args.steps, savedAt: new Date().toISOString() };
  all[origin] = forOrigin;
  await store(all);
  return { origin, name: context.args.name, stepCount: context.args.steps.length, replaced };
  });
}

async function list_saved_steps(context) {
  const { origin } = await originOf(context);
  const forOrigin = (await load())[origin] ?? {};
  const sequences = Object.entries(forOrigin)
    .map(([name, saved]) => ({ name, stepCount: saved.steps.length, savedAt: saved.savedAt }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { origin, names: sequences.map((item) => item.name), sequences };
}

function savedOrError(forOrigin, name, origin) {
  if (!Object.hasOwn(forOrigin, name)) {
    throw new ToolError(`No sequence named "${name}" is saved for ${origin}. Use list_saved_steps to see the saved names.`);
  }
  return forOrigin[name];
}

async function run_saved_steps(context) {
  const { tabId, origin } = await originOf(context);
  const saved = savedOrError((await load())[origin] ?? {}, context.args.name, origin);
  return { name: context.args.name, ...(await runSteps(context, tabId, saved.steps)) };
}

async function forget_steps(context) {
  const { origin } = await originOf(context);
  return change(async () => {
  const all = await load();
  const forOrigin = all[origin] ?? {};
  savedOrError(forOrigin, context.args.name, origin);
  delete forOrigin[context.args.name];
  if (Object.keys(forOrigin).length === 0) delete all[origin];
  else all[origin] = forOrigin;
  await store(all);
  return { origin, name: context.args.name, forgotten: true };
  });
}

export const SAVED_STEP_TOOLS = { save_steps, list_saved_steps, run_saved_steps, forget_steps };
