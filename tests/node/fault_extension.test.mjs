// Faults on the extension's side of the native host, with real processes: the extension (Chrome)
// going away mid-request, a frame cut off mid-body, standard output closed under the host. The
// host must end promptly with the right status, never by a signal, and leave nothing behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, exchange, requestLine, waitUntil, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');

test('the extension goes away mid-request: the host ends, the agent is closed unanswered, nothing is left', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();

  const pending = exchange(host.socket, requestLine(settings, 'list_spaces', { n: 1 }));
  await host.nextFrame((f) => f.type === 'request' && f.args?.n === 1);
  const exit = await host.stop();            // Chrome closes the host's input between frames
  assert.deepEqual(exit, { code: 0, signal: null });
  const agent = await pending;
  assert.equal(agent.closed, true);
  assert.equal(agent.data, '');
  assert.equal(existsSync(host.socket), false, 'socket file left behind');

  // The channel is free again: a new host claims it and announces itself.
  const next = new HostProcess(settings);
  t.after(() => next.kill());
  await waitUntil(() => next.frames.length > 0 || !next.alive(), 10000, 'second host ready');
  assert.equal(next.frames[0]?.type, 'ready', `second host: ${next.stderr}`);
  assert.deepEqual(await next.stop(), { code: 0, signal: null });
});

test('a frame cut off inside its body ends the host with an error line, not a crash', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  const header = Buffer.alloc(4);
  header.writeUInt32LE(10);
  host.send(Buffer.concat([header, Buffer.from('{"a":')]));
  const exit = await host.stop();
  assert.deepEqual(exit, { code: 1, signal: null });
  assert.match(host.stderr, /^Chrome Quorvane: .+\n$/);
  assert.equal(existsSync(host.socket), false, 'socket file left behind');
});

test('standard output closed under the host: it ends with an error, not a crash', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  host.child.stdout.destroy();               // nobody reads the host's frames any more
  // The next frame the host writes (the relayed request) meets a broken pipe.
  const agent = exchange(host.socket, requestLine(settings, 'list_spaces'), { timeout: 10000 });
  const exit = await host.waitExit(10000);
  assert.deepEqual(exit, { code: 1, signal: null });
  assert.match(host.stderr, /^Chrome Quorvane: .+\n$/);
  const answer = await agent;
  assert.equal(answer.data, '');
  assert.equal(existsSync(host.socket), false, 'socket file left behind');
});
