// An agent that stops reading its answer must not hold the host's permits: after the answer write
// limit (10 s) the host closes that connection, and the toolbar inspection it held is free again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, requestLine, sleep, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');
const kToolbarBusy = 'Another toolbar inspection is running.';

test('a stalled reader is closed after the write limit and frees the toolbar inspection', { timeout: 60000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake(['list_tabs', 'inspect_toolbar_popups']);

  // The stalled agent: sends a toolbar request, then never reads.
  const stalled = net.connect(host.socket);
  t.after(() => stalled.destroy());
  let stalledClosed = false;
  stalled.on('close', () => { stalledClosed = true; });
  stalled.on('error', () => {});
  stalled.on('connect', () => {
    stalled.write(requestLine(settings, 'inspect_toolbar_popups', { who: 'stalled' }));
    stalled.pause();
  });
  const first = await host.nextFrame((f) => f.type === 'request' && f.args?.who === 'stalled');
  // Without a tab title the answer is passed on as it is: more than the socket buffers hold.
  host.respond(first, { result: 'x'.repeat(262000) });
  await sleep(500);

  // Meanwhile the toolbar inspection is held by the stalled agent.
  const busy = answerOf(await exchange(host.socket, requestLine(settings, 'inspect_toolbar_popups', { who: 'early' })));
  assert.deepEqual(busy, { error: kToolbarBusy });

  // After the write limit the stalled connection is closed and the next inspection goes through.
  await sleep(10500);
  const later = exchange(host.socket, requestLine(settings, 'inspect_toolbar_popups', { who: 'later' }));
  const second = await host.nextFrame((f) => f.type === 'request' && f.args?.who === 'later');
  host.respond(second, { result: 'done' });
  assert.deepEqual(answerOf(await later), { id: second.id, result: 'done' });
  stalled.resume();
  await sleep(200);
  assert.equal(stalledClosed, true, 'the stalled connection is still open');
  assert.ok(host.alive(), host.stderr);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
