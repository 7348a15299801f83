// The side panel: the connection with its Connect agent button, Pause agents, the spaces with
// Show, Take over, Hand back and Close space, Share this tab, the sites agents may not use, and
// the activity list. Everything comes from the service worker's overview (oversight.js), asked
// for every second and after every button; the page keeps no state of its own.

const STATE_TEXT = {
  connected: 'Connected: agents can use this browser.',
  connecting: 'Connecting to the connector…',
  retrying: 'Not connected to the connector; trying again by itself. Choose Connect agent to try now.',
  blocked: 'Not connected to the connector. Choose Connect agent to try again.',
  mismatch: 'Connected to a connector of another version: every call fails until both versions match.',
};
const REFRESH_MS = 1000;

/** @param {Record<string, unknown>} message */
async function ask(message) {
  const answer = await chrome.runtime.sendMessage(message);
  if (!answer) throw new Error('The extension did not answer.');
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

/** @param {string} id */
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/**
 * A button that runs a panel command; `key` finds it again after the list is drawn anew, so that
 * keyboard focus stays where it was.
 * @param {string} label @param {string} key @param {() => Promise<unknown>} run
 */
function button(label, key, run) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = label;
  element.dataset.key = key;
  element.addEventListener('click', run);
  return element;
}

/** @param {string} tag @param {string} text @param {string} [className] */
function element(tag, text, className) {
  const made = document.createElement(tag);
  made.textContent = text;
  if (className) made.className = className;
  return made;
}

function showConnection(overview) {
  const { connection, extensionVersion, connectorVersion } = overview;
  const state = byId('state');
  state.textContent = STATE_TEXT[connection.state] ?? connection.state;
  state.className = `state state-${connection.state}`;
  byId('versions').textContent = `Extension version ${extensionVersion}; connector version ${
    connectorVersion ?? 'not known until connected'}.`;
  const error = byId('error');
  error.hidden = !connection.lastError || connection.state === 'connected';
  error.textContent = connection.lastError ?? '';
  const pause = byId('pause');
  pause.textContent = overview.paused ? 'Resume agents' : 'Pause agents';
}

function holderText(space) {
  if (space.holder === 'user') return `You hold control${space.agent ? ` (taken over from ${space.agent})` : ''}.`;
  if (space.holder === 'agent') {
    const agent = space.agent ?? 'an agent';
    return `${agent[0].toUpperCase()}${agent.slice(1)} holds control.`;
  }
  return 'Free: no agent holds it.';
}

function showSpaces(overview) {
  byId('no-spaces').hidden = overview.spaces.length > 0;
  byId('spaces').replaceChildren(...overview.spaces.map((space) => {
    const item = document.createElement('li');
    const headingId = `space-${space.spaceId}`;
    const heading = element('h3', space.name);
    heading.id = headingId;
    item.setAttribute('aria-labelledby', headingId);
    const tabs = `${space.tabCount} tab${space.tabCount === 1 ? '' : 's'}`;
    item.append(heading, element('p', `${space.site || 'no web page'} · ${tabs}`, 'quiet'));
    item.append(element('p', holderText(space)));
    item.append(element('p', space.busy ? 'An agent call is running now.' : 'No call is running.', space.busy ? 'busy' : 'quiet'));
    const id = space.spaceId;
    const row = document.createElement('div');
    row.className = 'row';
    row.append(button('Show', `show:${id}`, () => act({ type: 'show_space', spaceId: id })));
    row.append(space.holder === 'user'
      ? button('Hand back', `hold:${id}`, () => act({ type: 'hand_back', spaceId: id }))
      : button('Take over', `hold:${id}`, () => act({ type: 'take_over', spaceId: id })));
    row.append(button('Close space', `close:${id}`, () => act({ type: 'close_space', spaceId: id })));
    for (const control of row.querySelectorAll('button')) control.setAttribute('aria-describedby', headingId);
    item.append(row);
    return item;
  }));
}

function showSites(overview) {
  const { user, blocked, allowOnly } = overview.sites;
  const entries = [
    ...blocked.map((site) => ({ site, policy: true })),
    ...user.filter((site) => !blocked.includes(site)).map((site) => ({ site, policy: false })),
  ];
  byId('sites').replaceChildren(...entries.map(({ site, policy }) => {
    const item = document.createElement('li');
    item.append(element('code', site));
    if (policy) item.append(element('span', 'set by your administrator', 'quiet'));
    else {
      const unblock = button('Unblock', `unblock:${site}`, () => act({ type: 'unblock_site', site }));
      const name = item.firstElementChild;
      name.id = `site-${entries.findIndex((entry) => entry.site === site)}`;
      unblock.setAttribute('aria-describedby', name.id);
      item.append(unblock);
    }
    return item;
  }));
  const allow = byId('allow-only');
  allow.hidden = allowOnly.length === 0;
  allow.textContent = `Your administrator lets agents use only: ${allowOnly.join(', ')}.`;
}

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });

function showActivity(overview) {
  const { activity } = overview;
  byId('no-activity').hidden = activity.length > 0;
  const table = byId('activity');
  table.hidden = activity.length === 0;
  table.querySelector('tbody').replaceChildren(...activity.map((entry) => {
    const row = document.createElement('tr');
    const time = document.createElement('td');
    const when = document.createElement('time');
    when.dateTime = new Date(entry.time).toISOString();
    when.textContent = timeFormat.format(entry.time);
    time.append(when);
    row.append(time, element('td', entry.agent), element('td', entry.tool), element('td', entry.target),
      element('td', entry.outcome, entry.ok ? '' : 'failed'));
    return row;
  }));
}

let shownText = '';

function show(overview) {
  const text = JSON.stringify(overview);
  if (text === shownText) return;
  shownText = text;
  const focused = /** @type {HTMLElement|null} */ (document.activeElement)?.dataset?.key;
  showConnection(overview);
  showSpaces(overview);
  showSites(overview);
  showActivity(overview);
  if (focused) /** @type {HTMLElement|null} */ (document.querySelector(`[data-key="${CSS.escape(focused)}"]`))?.focus();
}

/** @param {string} text */
function say(text) {
  byId('outcome').textContent = text;
}

/** @param {Record<string, unknown>} message */
async function act(message) {
  try {
    show(await ask(message));
    return true;
  } catch (failure) {
    say(failure.message);
    return false;
  }
}

byId('connect').addEventListener('click', async () => {
  say('Connecting…');
  if (!(await act({ type: 'connect' }))) return;
  const error = byId('error');
  say(byId('state').textContent + (error.hidden ? '' : ` ${error.textContent}`));
});

byId('pause').addEventListener('click', async () => {
  const pausing = byId('pause').textContent === 'Pause agents';
  if (await act({ type: pausing ? 'pause' : 'resume' })) {
    say(pausing ? 'Agents are paused in this browser.' : 'Agents may work again.');
  }
});

byId('share').addEventListener('click', async () => {
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true }).catch(() => []);
  const web = tab && /^https?:/.test(tab.url ?? '') ? tab.id : undefined;
  if (await act({ type: 'share_tab', tabId: web })) say('The tab is shared: agents find it with list_spaces.');
});

byId('block-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const input = /** @type {HTMLInputElement} */ (byId('site'));
  if (await act({ type: 'block_site', site: input.value })) {
    say(`Agents may not use ${input.value.trim()} any more.`);
    input.value = '';
  }
});

act({ type: 'overview' });
setInterval(() => act({ type: 'overview' }), REFRESH_MS);
