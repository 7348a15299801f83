// The toolbar popup: the connection state and its last error, a Reconnect button, and the spaces
// with a way to release an agent's control by hand. It asks the service worker for everything.

const STATE_TEXT = {
  connected: 'Connected.',
  connecting: 'Connecting…',
  retrying: 'Not connected; trying again.',
  blocked: 'Not connected. Choose Reconnect to try again.',
  mismatch: 'Connected to a connector of another version: calls fail until both versions match.',
};

/** @param {Record<string, unknown>} message */
async function ask(message) {
  const answer = await chrome.runtime.sendMessage(message);
  if (!answer) throw new Error('The extension did not answer.');
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

/** @param {number} ms */
function idle(ms) {
  const minutes = Math.floor(ms / 60000);
  return minutes < 1 ? 'active just now' : `idle ${minutes} min`;
}

function show(overview) {
  const { connection, spaces } = overview;
  const state = document.getElementById('state');
  state.textContent = STATE_TEXT[connection.state] ?? connection.state;
  state.className = `state-${connection.state}`;
  const error = document.getElementById('error');
  error.hidden = !connection.lastError || connection.state === 'connected';
  error.textContent = connection.lastError ?? '';
  document.getElementById('no-spaces').hidden = spaces.length > 0;
  const list = document.getElementById('spaces');
  list.replaceChildren(...spaces.map((space) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    const holder = space.controlled
      ? `controlled by ${space.sessionName ?? 'an agent'}, ${idle(space.idleMs)}`
      : 'free';
    label.textContent = `${space.name} (${space.tabCount} tab${space.tabCount === 1 ? '' : 's'}): ${holder}`;
    item.append(label);
    if (space.controlled) {
      const release = document.createElement('button');
      release.type = 'button';
      release.textContent = 'Release';
      release.addEventListener('click', () => act({ type: 'release_space', spaceId: space.spaceId }));
      item.append(release);
    }
    return item;
  }));
}

/** @param {Record<string, unknown>} message */
async function act(message) {
  try {
    show(await ask(message));
  } catch (failure) {
    const error = document.getElementById('error');
    error.hidden = false;
    error.textContent = failure.message;
  }
}

document.getElementById('reconnect').addEventListener('click', () => act({ type: 'reconnect' }));
act({ type: 'overview' });
setInterval(() => act({ type: 'overview' }), 2000);
