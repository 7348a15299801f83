// Saved step sequences, kept per site origin in chrome.storage.local so that they survive worker
// stops and browser restarts: {"savedSteps": {origin: [{name, steps, savedAt}, ...]}}. Names are
// data, never object keys, so that any name ("__proto__", "constructor") is kept as given.
// Sequences hold locators only: refs name elements of one document and would never resolve in a
// later run.
import { ToolError, requireWebUrl } from '../tabs.js';
import { serialized } from '../serial.js';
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

/**
 * @typedef {{name: string, steps: any[], savedAt: string}} Saved
 * @typedef {Map<string, Map<string, Saved>>} AllSaved origin -> name -> sequence
 */

/** @returns {Promise<AllSaved>} */
async function load() {
  const stored = (await chrome.storage.local.get(KEY))[KEY] ?? {};
  /** @type {AllSaved} */
  const all = new Map();
  for (const [origin, sequences] of Object.entries(stored)) {
    // Earlier versions kept {name: {steps, savedAt}}; both forms are read.
    const list = Array.isArray(sequences) ? sequences : Object.entries(sequences).map(([name, saved]) => ({ name, ...saved }));
    all.set(origin, new Map(list.map((saved) => [saved.name, saved])));
  }
  return all;
}

/** @param {AllSaved} all */
async function store(all) {
  const stored = Object.fromEntries([...all].filter(([, sequences]) => sequences.size > 0)
    .map(([origin, sequences]) => [origin, [...sequences.values()]]));
  await chrome.storage.local.set({ [KEY]: stored });
}

// Changes run one after another, so that two saves at once cannot lose each other.
const change = (update) => serialized(KEY, update);

// A sequence must be able to run later: locators instead of refs, web addresses for navigate.
function checkSavable(steps) {
  for (const [index, step] of steps.entries()) {
    const which = `Step ${index + 1} (${step.action})`;
    if (step.ref !== undefined) {
      throw new ToolError(`${which} uses a ref. Saved sequences need locators; refs are valid only for the page that gave them.`);
    }
    if (step.action === 'navigate' || (step.action === 'wait_for' && step.url !== undefined)) {
      try {
        requireWebUrl(step.url);
      } catch (error) {
        throw new ToolError(`${which}: ${error.message}`);
      }
    }
  }
}

async function save_steps(context) {
  const { origin } = await originOf(context);
  const { name, steps } = context.args;
  checkSavable(steps);
  return change(async () => {
    const all = await load();
    const forOrigin = all.get(origin) ?? new Map();
    const replaced = forOrigin.has(name);
    forOrigin.set(name, { name, steps, savedAt: new Date().toISOString() });
    all.set(origin, forOrigin);
    await store(all);
    return { origin, name, stepCount: steps.length, replaced };
  });
}

// Saved sequences run actions in a page, so they are listed with their steps.
async function list_saved_steps(context) {
  const { origin } = await originOf(context);
  const forOrigin = (await load()).get(origin) ?? new Map();
  const sequences = [...forOrigin.values()]
    .map(({ name, steps, savedAt }) => ({ name, stepCount: steps.length, savedAt, steps }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { origin, names: sequences.map((item) => item.name), sequences };
}

function savedOrError(forOrigin, name, origin) {
  const saved = forOrigin?.get(name);
  if (!saved) {
    throw new ToolError(`No sequence named ${JSON.stringify(name)} is saved for ${origin}. Use list_saved_steps to see the saved names.`);
  }
  return saved;
}

async function run_saved_steps(context) {
  const { tabId, origin } = await originOf(context);
  const saved = savedOrError((await load()).get(origin), context.args.name, origin);
  return { name: context.args.name, ...(await runSteps(context, tabId, saved.steps)) };
}

async function forget_steps(context) {
  const { origin } = await originOf(context);
  return change(async () => {
    const all = await load();
    const forOrigin = all.get(origin);
    savedOrError(forOrigin, context.args.name, origin);
    forOrigin.delete(context.args.name);
    await store(all);
    return { origin, name: context.args.name, forgotten: true };
  });
}

export const SAVED_STEP_TOOLS = { save_steps, list_saved_steps, run_saved_steps, forget_steps };
