// Step sequences: run_steps, and the runner that saved sequences share. Steps run in order; the
// first that fails stops the run, which then reports the completed actions and the error. A run
// stops in time to answer before the request's deadline (step_time.js).
import { ToolError, requireWebUrl, runInPage, sleep, waitForLoad } from '../tabs.js';
import { sameUrl } from '../url_match.js';
import { managedTab, target } from './context.js';
import { ANSWER_MARGIN_MS, withinTime } from './step_time.js';

const DEFAULT_WAIT_MS = 5000;

async function waitFor(tabId, step, signal) {
  const timeoutMs = step.timeoutMs ?? DEFAULT_WAIT_MS;
  const until = Date.now() + timeoutMs;
  const pageCondition = { text: step.text, locator: step.locator, loadState: step.loadState, frame: step.frame };
  for (;;) {
    const tab = await chrome.tabs.get(tabId);
    let met = step.url === undefined || sameUrl(tab.url, step.url);
    if (met) met = await runInPage(tabId, 'check', pageCondition).catch(() => false);
    if (met) return;
    if (Date.now() >= until) throw new ToolError(`The condition did not hold within ${timeoutMs} ms.`);
    await sleep(100, signal);
  }
}

// The page operation of each element action, with the values it takes from the step.
const ELEMENT_ACTIONS = {
  click: () => ({}),
  focus: () => ({}),
  hover: () => ({}),
  double_click: () => ({}),
  fill: (step) => ({ value: step.value }),
  select: (step) => ({ value: step.value }),
};

async function runStep(tabId, step, signal) {
  if (Object.hasOwn(ELEMENT_ACTIONS, step.action)) {
    return runInPage(tabId, step.action, { target: target(step), ...ELEMENT_ACTIONS[step.action](step) });
  }
  switch (step.action) {
    case 'scroll':
      return runInPage(tabId, 'scroll', {
        target: { ref: step.ref, locator: step.locator }, frame: step.frame,
        direction: step.direction, amount: step.amount,
      });
    case 'navigate':
      requireWebUrl(step.url);
      await chrome.tabs.update(tabId, { url: step.url });
      await waitForLoad(tabId, signal);
      return undefined;
    case 'wait_for':
      return waitFor(tabId, step, signal);
    default:
      throw new ToolError(`Unknown step action ${step.action}.`);
  }
}

/**
 * Runs steps in the tab; the result holds `completed` actions and, when one failed, `error`. A
 * step still running ANSWER_MARGIN_MS before `deadline` is stopped: `error` says so and
 * `unfinishedStep` gives its number.
 * @param {number} tabId @param {any[]} steps @param {AbortSignal} signal
 * @param {number} deadline milliseconds since 1970 at which the host gives up the request
 */
export async function runSteps(tabId, steps, signal, deadline) {
  /** @type {{tabId: number, completed: string[], error?: string, unfinishedStep?: number}} */
  const result = { tabId, completed: [] };
  const stopAt = deadline - ANSWER_MARGIN_MS;
  for (const [index, step] of steps.entries()) {
    let outcome;
    try {
      outcome = await withinTime((stepSignal) => runStep(tabId, step, stepSignal), signal, stopAt);
    } catch (error) {
      if (signal.aborted) throw error;
      result.error = `Step ${index + 1} (${step.action}) failed: ${error.message}`;
      return result;
    }
    if (!outcome.finished) {
      result.error = `Step ${index + 1} (${step.action}) did not finish before the request's time limit; ` +
        'the steps before it completed. Run the remaining steps in another call.';
      result.unfinishedStep = index + 1;
      return result;
    }
    result.completed.push(step.action);
  }
  return result;
}

async function run_steps(context) {
  const { tabId } = await managedTab(context);
  /** @type {Record<string, any>} */
  const result = await runSteps(tabId, context.args.steps, context.signal, context.deadline);
  const scope = context.args.snapshot;
  if (!result.error && (scope === 'viewport' || scope === 'full_page')) {
    const taken = await withinTime(() => runInPage(tabId, 'snapshot', { scope }), context.signal,
      context.deadline - ANSWER_MARGIN_MS);
    if (taken.finished) result.snapshot = taken.value;
    else result.snapshotError = 'No time was left for the snapshot. Call snapshot.';
  }
  return result;
}

export const STEP_TOOLS = { run_steps };
