// What every tool family needs from a request: the space the caller controls, the managed tab
// it names, and the element a call points at.
import { ToolError } from '../tabs.js';

/**
 * The request context each tool receives.
 * @typedef {object} ToolContext
 * @property {Record<string, any>} args the agent's arguments, checked against the catalog schema
 * @property {string} agentId the calling agent
 * @property {AbortSignal} signal aborted when the request is cancelled or its deadline passes
 * @property {number} deadline milliseconds since 1970 at which the native host gives up the request
 * @property {import('../spaces.js').SpaceBook} book the spaces
 * @property {any} session the connection to the native host
 */

/** The space named by args.spaceId, after making sure that the caller controls it. */
export async function controlledSpace({ args, agentId, book }) {
  return book.controlled(args.spaceId, agentId);
}

/** The tab named by args.tabId, after making sure that it belongs to a space the caller controls. */
export async function managedTab(context) {
  const space = await controlledSpace(context);
  return { space, tabId: await context.book.managedTab(space, context.args.tabId) };
}

/** The element a call or a step points at: exactly one of a snapshot ref and a locator. */
export function target({ ref, locator }) {
  if ((ref === undefined) === (locator === undefined)) {
    throw new ToolError('Give exactly one of ref and locator.');
  }
  return ref !== undefined ? { ref } : { locator };
}
