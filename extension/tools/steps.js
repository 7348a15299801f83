// Step sequences: run_steps, and the runner that saved sequences share. Steps run in order; the
// first that fails stops the run, which then reports the completed actions and the error. A run
// stops in time to answer before the request's deadline (step_time.js), and stops at once when
// its call ends (a cancel, the connector going away): before every step and inside every wait.
// A step stopped at the time limit never acts afterwards: its page action is abandoned with it.
import { calls } from '../calls.js';
import { PageNavigating, toToolError } from '../errors.js';
import { runInPage } from '../page_call.js';
import { ToolError, navigateAndWait, requireWebUrl, sleep } from '../tabs.js';
import { followNavigation } from '../follow_navigation.js';
import { openClickedLink } from '../space_tabs.js';
import { sameUrl } from '../url_match.js';
import { managedTab, target } from './context.js';
import { ANSWER_MARGIN_MS, withinTime } from './step_time.js';

const DEFAULT_WAIT_MS = 5000;
const POLL_MS = 100;

// A wait_for step: polls until every condition holds. Only "not yet" keeps it waiting, and a
// page between documents counts as "not yet"; any other failure (a selector that is not valid, a
// frame path that leads nowhere, a dialog, a closed tab) ends the step with its own sentence.
async function waitFor(context, tabId, step, signal, stopAt) {
  const timeoutMs = step.timeoutMs ?? DEFAULT_WAIT_MS;
  const until = Date.now() + timeoutMs;
  const pageCondition = { text: step.text, locator: step.locator, loadState: step.loadState, frame: step.frame };
  for (;;) {
    signal.throwIfAborted();
    let met = true;
    if (step.url !== undefined) met = sameUrl((await chrome.tabs.get(tabId)).url, step.url);
    if (met) {
      try {
        met = await runInPage(context, tabId, 'wait_for', pageCondition, { signal, notAfter: stopAt });
      } catch (error) {
        if (!(error instanceof PageNavigating)) throw error;
        met = false;
      }
    }
    if (met) return;
    if (Date.now() >= until) throw new ToolError(`The condition did not hold within ${timeoutMs} ms.`);
    await sleep(POLL_MS, signal);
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

async function runStep(context, tabId, step, signal, stopAt) {
  const inPage = (operation, values) => runInPage(context, tabId, operation, values, { signal, notAfter: stopAt });
  if (Object.hasOwn(ELEMENT_ACTIONS, step.action)) {
    const act = () => inPage(step.action, { target: target(step), ...ELEMENT_ACTIONS[step.action](step) });
    if (step.action !== 'click') return act();
    // A link that opens a new tab opens as a tab of the space, and a click that navigates the tab
    // ends once the new document is there, as for the click tool.
    return openClickedLink(context.book, tabId, await followNavigation(tabId, { signal, notAfter: stopAt }, act));
  }
  switch (step.action) {
    case 'scroll':
      return inPage('scroll', {
        target: { ref: step.ref, locator: step.locator }, frame: step.frame,
        direction: step.direction, amount: step.amount,
      });
    case 'navigate':
      requireWebUrl(step.url);
      await calls.checkPageAction(context.call, tabId, 'navigate', step.url);
      signal.throwIfAborted();
      await navigateAndWait(tabId, () => chrome.tabs.update(tabId, { url: step.url }), signal);
      return undefined;
    case 'wait_for':
      return waitFor(context, tabId, step, signal, stopAt);
    default:
      throw new ToolError(`Unknown step action ${step.action}.`);
  }
}

/**
 * Runs steps in the tab; the result holds `completed` actions and, when one failed, `error`. A
 * step still running ANSWER_MARGIN_MS before the deadline is stopped: `error` says so and
 * `unfinishedStep` gives its number. A call that ended (cancelled, its connector gone) rejects
 * with the reason, before its next step starts or as soon as its current step waits.
 * @param {import('./context.js').ToolContext} context @param {number} tabId @param {any[]} steps
 */
export async function runSteps(context, tabId, steps) {
  const { call } = context;
  /** @type {{tabId: number, completed: string[], error?: string, unfinishedStep?: number, navigations?: any[]}} */
  const result = { tabId, completed: [] };
  const stopAt = call.deadline - ANSWER_MARGIN_MS;
  for (const [index, step] of steps.entries()) {
    call.throwIfEnded();
    let outcome = /** @type {{finished: boolean, value?: unknown}} */ ({ finished: false });
    if (Date.now() < stopAt) {
      try {
        outcome = await withinTime((stepSignal) => runStep(context, tabId, step, stepSignal, stopAt), call.signal, stopAt);
      } catch (error) {
        call.throwIfEnded();
        result.error = `Step ${index + 1} (${step.action}) failed: ${toToolError(error).message}`;
        return result;
      }
    }
    call.throwIfEnded();
    // A click step that led to another address says so.
    const led = /** @type {any} */ (outcome.value);
    const address = led?.navigatedTo ?? led?.navigating;
    if (address) (result.navigations ??= []).push({ step: index + 1, [led.navigatedTo ? 'navigatedTo' : 'navigating']: address });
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
  const { tabId } = managedTab(context);
  /** @type {Record<string, any>} */
  const result = await runSteps(context, tabId, context.args.steps);
  const scope = context.args.snapshot;
  if (!result.error && (scope === 'viewport' || scope === 'full_page')) {
    const stopAt = context.deadline - ANSWER_MARGIN_MS;
    const taken = await withinTime((signal) => runInPage(context, tabId, 'snapshot', { scope }, { signal, notAfter: stopAt }),
      context.call.signal, stopAt);
    if (taken.finished) result.snapshot = taken.value;
    else result.snapshotError = 'No time was left for the snapshot. Call snapshot.';
  }
  return result;
}

export const STEP_TOOLS = { run_steps };
