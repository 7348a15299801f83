// The person at the browser stays in charge of the agents: they can pause every agent in this
// browser, and take a space over (to log in, solve a challenge) and hand it back. While they hold
// a space, agents that would act in it or take it are refused with TAKEN_OVER; while agents are
// paused, every tool but the two that only describe the connection and the spaces is refused
// with PAUSED. The pause is kept in chrome.storage.session; a space's hold is kept on the space.
import { ToolError } from './errors.js';

export const PAUSE_KEY = 'agentsPaused';
// The holder that list_spaces shows for a space the person has taken over.
export const PERSON_HOLDER = 'user';

export const TAKEN_OVER = 'The person using this browser has taken over this space. ' +
  'Wait until they hand it back, or ask them what to do.';
export const PAUSED = 'The person using this browser has paused agents in this browser. ' +
  'Wait until they resume agents, or ask them what to do.';

// Tools that still answer while agents are paused: they read nothing from a page.
export const ANSWERED_WHILE_PAUSED = new Set(['connection_info', 'list_spaces']);

/**
 * The hold of the person on a space, kept as members of the space so that it is saved with it.
 * @typedef {{controller: string|null, lastActive: number, personHolds?: boolean, handBackTo?: string|null}} HeldSpace
 */

/** @param {HeldSpace} space */
export function personHolds(space) {
  return space.personHolds === true;
}

/** Fails an agent's use of a space the person holds. @param {HeldSpace} space */
export function refuseIfTakenOver(space) {
  if (personHolds(space)) throw new ToolError(TAKEN_OVER);
}

/** The person takes the space: the agent that held it is remembered for the hand-back. @param {HeldSpace} space */
export function takeOver(space) {
  if (personHolds(space)) return;
  space.handBackTo = space.controller;
  space.controller = null;
  space.personHolds = true;
}

/**
 * The person hands the space back to the agent that held it (its lease starts afresh), or leaves
 * it free when no agent held it.
 * @param {HeldSpace} space @param {number} now
 */
export function handBack(space, now) {
  if (!personHolds(space)) return;
  space.controller = space.handBackTo ?? null;
  space.lastActive = now;
  space.personHolds = false;
  space.handBackTo = null;
}

/** Fails a tool while agents are paused. @param {boolean} paused @param {string} command */
export function refuseIfPaused(paused, command) {
  if (paused && !ANSWERED_WHILE_PAUSED.has(command)) throw new ToolError(PAUSED);
}
