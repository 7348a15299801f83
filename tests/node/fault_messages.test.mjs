// One bad message never ends the real native host for everyone: a response from the extension
// that holds an escaped lone surrogate, nests deeper than the reader takes, or repeats a member
// name concerns only the request it answers; an agent request that grows past the message limit
// when written again fails alone. After each, the next request is still answered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, encodeFrame, exchange, requestLine, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');
const kUnreadable = "The extension's answer could not be read by the connector.";

// Sends one agent request, waits for it to reach the extension, answers it with the raw body that
// `bodyFor(id)` gives, and returns the agent's answer.
async function callAnsweredWith(host, settings, token, bodyFor) {
  const pending = exchange(host.socket, requestLine(settings, 'list_tabs', { token }));
  const request = await host.nextFrame((f) => f.type === 'request' && f.args?.token === token);
  host.send(encodeFrame(bodyFor(request.id)));
  return answerOf(await pending);
}

async function expectStillServing(host, settings, token) {
  const answer = await callAnsweredWith(host, settings, token, (id) => JSON.stringify({ id, result: token }));
  assert.deepEqual(answer, { id: answer.id, result: token });
}

test('responses the reader cannot take fail only their own request; the host goes on', { timeout: 60000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();

  // What Chrome sends when the extension posts a string holding half a surrogate pair.
  const surrogate = await callAnsweredWith(host, settings, 'surrogate',
    (id) => `{"id":"${id}","result":{"title":"tab \\ud83d"}}`);
  assert.deepEqual(surrogate.result, { title: 'tab \ufffd' });
  await expectStillServing(host, settings, 'after surrogate');

  // As deep as Chrome's own JSON writer goes: relayed whole.
  let deep = 'leaf';
  for (let i = 0; i < 200; ++i) deep = { child: deep };
  const relayed = await callAnsweredWith(host, settings, 'deep', (id) => JSON.stringify({ id, result: deep }));
  assert.deepEqual(relayed.result, deep);

  const unreadable = {
    'far too deep': (id) => `{"id":"${id}","result":${'['.repeat(100000)}${']'.repeat(100000)}}`,
    'a repeated member': (id) => `{"id":"${id}","result":{"a":1,"a":2}}`,
  };
  for (const [name, bodyFor] of Object.entries(unreadable)) {
    const answer = await callAnsweredWith(host, settings, name, bodyFor);
    assert.equal(answer.error, kUnreadable, name);
    await expectStillServing(host, settings, `after ${name}`);
  }

  // Not JSON at all, and no id to go by: dropped.
  host.send(encodeFrame('this is not JSON'));
  await expectStillServing(host, settings, 'after garbage');
  assert.ok(host.alive(), host.stderr);
  assert.equal(host.stderr, '');
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});

test('a request that grows past the message limit when written again fails alone', { timeout: 60000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();

  // 1e15 is written back as 1000000000000000.0: the line fits, the frame to Chrome would not.
  const args = `[${Array(50000).fill('1e15').join(',')}]`;
  const line = requestLine(settings, 'list_tabs').replace('"args":{}', `"args":${args}`);
  assert.ok(line.length < 262144);
  const answer = answerOf(await exchange(host.socket, line));
  assert.deepEqual(answer, { error: 'Connector message is too large.' });
  assert.equal(host.frames.filter((f) => f.type === 'request' && Array.isArray(f.args)).length, 0);

  await expectStillServing(host, settings, 'after the large request');
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
