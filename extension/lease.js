// Control of a space is a lease: the controlling agent keeps it while it acts, and once it has
// been idle for the lease length the next agent that asks takes it over. Agents restart with a new
// id each time, so without a lease a restarted agent would be locked out of its own spaces.

export const DEFAULT_LEASE_MS = 10 * 60 * 1000;
// Tests shorten the lease by setting this key in chrome.storage.session from the extension's own
// context; pages and agents cannot reach that storage area.
export const LEASE_SETTING_KEY = 'leaseMs';

/**
 * @typedef {{controller: string|null, lastActive: number}} Lease
 */

/**
 * Who holds the space for `agentId` at `now`: "none", "you", "another agent", or "lapsed" (another
 * agent held it but has been idle for the lease length).
 * @param {Lease} space @param {string} agentId @param {number} now @param {number} leaseMs
 */
export function leaseHolder(space, agentId, now, leaseMs) {
  if (!space.controller) return 'none';
  if (space.controller === agentId) return 'you';
  return now - space.lastActive >= leaseMs ? 'lapsed' : 'another agent';
}

/** Milliseconds until another agent's lease lapses (0 when it already has). */
/** @param {Lease} space @param {number} now @param {number} leaseMs */
export function leaseRemainingMs(space, now, leaseMs) {
  return Math.max(0, space.lastActive + leaseMs - now);
}

/** @param {unknown} value a stored setting; anything but a positive whole number means the default */
export function leaseLength(value) {
  return Number.isSafeInteger(value) && /** @type {number} */ (value) > 0 ? /** @type {number} */ (value) : DEFAULT_LEASE_MS;
}

/** @param {number} ms */
export function describeDuration(ms) {
  const seconds = Math.ceil(ms / 1000);
  if (seconds < 120) return `${seconds} s`;
  return `${Math.ceil(seconds / 60)} min`;
}

// The kinds of agent client that the connector tells apart (by the name the client gives), as a
// person reads them in refusals and in the side panel. Agents of one kind are told apart by their
// session names.
/** @type {Record<string, string>} */
const CLIENT_LABELS = { codex: 'a Codex agent', claude: 'a Claude agent', gemini: 'a Gemini agent' };

/** An agent of client kind `client`, in words: "a Claude agent"; "an agent" for any other kind. */
export function clientLabel(client) {
  return typeof client === 'string' && Object.hasOwn(CLIENT_LABELS, client) ? CLIENT_LABELS[client] : 'an agent';
}

/**
 * Why an agent may not act in a space another agent holds, in words it can pass on: who holds it,
 * when the lease lapses, and how the person steps in now.
 * @param {{sessionName?: string|null, client?: string|null, remainingMs: number, leaseMs: number}} holder
 */
export function heldElsewhereText({ sessionName, client, remainingMs, leaseMs }) {
  const kind = client ? clientLabel(client) : null;
  const who = sessionName ? `session "${sessionName}"${kind ? ` (${kind})` : ''}` : kind;
  return `Another agent controls this space${who ? `: ${who}` : ''}. It becomes free when that agent releases ` +
    `it, or after ${describeDuration(leaseMs)} without activity (in about ${describeDuration(remainingMs)}). ` +
    'The user can step in now in the extension\'s side panel (its toolbar button): Take over or Close space.';
}
