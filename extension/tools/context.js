// What every tool family needs from a request: the space the caller controls, the managed tab
// it names, and the element a call points at. The space and tab are recorded on the call, so that
// ending the calls of a space or a tab (calls.js) reaches it.
import { ToolError } from '../errors.js';

/**
 * The request context each tool receives.
 * @typedef {object} ToolContext
 * @property {Record<string, any>} args the agent's arguments, checked against the catalog schema
 * @property {string} agentId the calling agent
 * @property {AbortSignal} signal aborted when the call ends: a cancel, its deadline, the connector
 *   going away, or the user taking its space back
 * @property {number} deadline milliseconds since 1970 at which the native host gives up the request
 * @property {import('../calls.js').Call} call the call itself (page_call.js needs it)
 * @property {import('../spaces.js').SpaceBook} book the spaces
 * @property {any} session the connection to the native host
 */

/** The space named by args.spaceId, after making sure that the caller controls it. @param {ToolContext} context */
export function controlledSpace({ args, agentId, book, call }) {
  const space = book.controlled(args.spaceId, agentId);
  call?.uses(space.id);
  return space;
}

/** The tab named by args.tabId, after making sure that it belongs to a space the caller controls. @param {ToolContext} context */
export function managedTab(context) {
  const space = controlledSpace(context);
  const tabId = context.book.managedTab(space, context.args.tabId);
  context.call?.uses(space.id, tabId);
  return { space, tabId };
}

/** The element a call or a step points at: exactly one of a snapshot ref and a locator. */
export function target({ ref, locator }) {
  if ((ref === undefined) === (locator === undefined)) {
    throw new ToolError('Provide exactly one snapshot reference or locator.');
  }
  return ref !== undefined ? { ref } : { locator };
}
