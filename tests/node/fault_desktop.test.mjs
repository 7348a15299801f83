// Toolbar jobs against an X server that misbehaves (a fake one, tests/node/lib/fake_x_server.mjs):
// the host runs each job in a helper process, so an X server that goes away fails the job with a
// sentence instead of ending the host, and one that stops answering costs the job its time limit,
// after which the helper is ended, the agent told, and the next job runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, requestLine, waitUntil } from './lib/fault_host.mjs';
import { FakeXServer } from './lib/fake_x_server.mjs';

const LOST = 'The connection to the X display was lost during the toolbar inspection.';

async function startHost(t, fake) {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const env = { ...process.env, DISPLAY: `:${fake.display}` };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.AT_SPI_BUS_ADDRESS;
  const host = new HostProcess(settings, { env });
  t.after(() => host.kill());
  await host.handshake(['list_spaces', 'inspect_toolbar_popups']);
  // The extension prepares every toolbar request at once, and answers the others with "probe".
  host.onFrame((frame) => {
    if (frame.type !== 'request') return;
    host.respond(frame, {
      result: frame.command === 'inspect_toolbar_popups' ? { tabTitle: 'Inbox', extensions: [{ name: 'Notes' }] } : 'probe',
    });
  });
  return host;
}

function inspect(host) {
  return exchange(host.socket, requestLine(host.settings, 'inspect_toolbar_popups', { extensions: [{ name: 'Notes' }] }),
    { timeout: 60000 });
}

test('an X server that goes away fails the toolbar job, and the host serves on', { timeout: 60000 }, async (t) => {
  const fake = new FakeXServer('die');
  await fake.start();
  t.after(() => fake.close());
  const host = await startHost(t, fake);

  for (let round = 1; round <= 2; ++round) {
    const answer = answerOf(await inspect(host));
    assert.deepEqual(answer, { error: LOST }, `round ${round}`);
    assert.equal(fake.connections, round);
    assert.ok(fake.requests.includes(16), 'the job reached the X server');
    assert.ok(host.alive());
  }
  const done = host.frames.filter((frame) => frame.type === 'toolbar_done');
  assert.equal(done.length, 2);
  assert.equal(answerOf(await exchange(host.socket, requestLine(host.settings, 'list_spaces', { probe: true }))).result, 'probe');
  assert.deepEqual(host.children(), []);
  assert.equal(host.stderr, '');
});

test('an X server that stops answering costs one job its limit, then the next job runs', { timeout: 90000 }, async (t) => {
  const fake = new FakeXServer('hang');
  await fake.start();
  t.after(() => fake.close());
  const host = await startHost(t, fake);

  const first = inspect(host);
  await waitUntil(() => fake.connections === 1, 10000, 'the helper to connect');
  // Other agents are served while the job waits.
  assert.equal(answerOf(await exchange(host.socket, requestLine(host.settings, 'list_spaces', { probe: true }))).result, 'probe');
  assert.deepEqual(answerOf(await first), { error: 'Toolbar inspection cancelled.' });
  assert.ok(host.frames.some((frame) => frame.type === 'toolbar_done'));
  assert.deepEqual(host.children(), [], 'the helper was ended');

  fake.mode = 'die';
  assert.deepEqual(answerOf(await inspect(host)), { error: LOST });
  assert.ok(host.alive());
});
