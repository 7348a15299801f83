// The toolbar badge of the extension's connection, in Node with a stand-in for Chrome's APIs: `!`
// while it retries (a connector that is not installed stays there, trying again up to once a
// minute), and `OFF` only when the host ended before it was ready three times in a row, which is
// how another profile holding the connector's channel shows.
import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

const badges = [];
const ports = [];
globalThis.chrome = {
  storage: { session: { get: async () => ({}), set: async () => {} } },
  alarms: { get: async () => ({}), create: async () => {} },
  action: {
    setBadgeText: async ({ text }) => { badges.push(text); },
    setBadgeBackgroundColor: async () => {},
    setTitle: async () => {},
  },
  runtime: {
    lastError: undefined,
    connectNative() {
      const listeners = { message: [], disconnect: [] };
      const port = {
        onMessage: { addListener: (f) => listeners.message.push(f) },
        onDisconnect: { addListener: (f) => listeners.disconnect.push(f) },
        postMessage() {},
        disconnect() {},
        // The browser closes the port with `reason` as its last error.
        close(reason) {
          globalThis.chrome.runtime.lastError = { message: reason };
          for (const f of listeners.disconnect) f();
          globalThis.chrome.runtime.lastError = undefined;
        },
      };
      ports.push(port);
      return port;
    },
  },
};
const { Connection } = await import('../../extension/connection.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));

beforeEach(() => {
  badges.length = 0;
  ports.length = 0;
  mock.timers.enable({ apis: ['setTimeout'] });
});
afterEach(() => mock.timers.reset());

// Opens a connection and lets the browser close each port it opens with `reason`, `times` times,
// waiting out each retry delay; returns the connection.
async function closedTimes(reason, times) {
  const connection = new Connection({ hostName: 'test.host', onMessage() {}, onClosed() {} });
  await connection.ensure();
  for (let round = 0; round < times; round++) {
    assert.equal(ports.length, round + 1, `round ${round}: a port was opened`);
    ports.at(-1).close(reason);
    mock.timers.tick(60000);
    await settle();
  }
  return connection;
}

test('a host that ends before it is ready three times in a row turns the badge to OFF, and retrying stops', async () => {
  const connection = await closedTimes('Native host has exited.', 3);
  assert.equal(connection.status.state, 'blocked');
  assert.equal(badges.at(-1), 'OFF');
  assert.deepEqual(badges.filter((text) => text !== '…'), ['!', '!', 'OFF']);
  mock.timers.tick(600000);
  await settle();
  assert.equal(ports.length, 3, 'it went on trying after OFF');
});

test('a connector that is not installed keeps the badge at ! and goes on trying', async () => {
  const connection = await closedTimes('Specified native messaging host not found.', 6);
  assert.equal(connection.status.state, 'connecting');  // the seventh attempt is under way
  assert.equal(badges.at(-1), '…');
  assert.ok(!badges.includes('OFF'));
  assert.match(connection.status.lastError, /^The connector is not installed for this browser profile\./);
});
