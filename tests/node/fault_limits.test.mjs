// Frames and lines of every size around the 262144-byte limit, against the real native host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings } from './lib/fixtures.mjs';
import { spawnSync } from 'node:child_process';
import { HostProcess, answerOf, exchange, requestLine, modeMissing, sleep, waitUntil } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');

const LIMIT = 262144;

// A request line of exactly `size` bytes, line feed included.
function lineOfSize(settings, size, tag) {
  const base = requestLine(settings, 'list_spaces', { tag, pad: '' });
  return requestLine(settings, 'list_spaces', { tag, pad: 'x'.repeat(size - base.length) });
}

// UndefinedBehaviorSanitizer (the asan stage runs these tests under it) checks an object's dynamic
// type by probing its memory through a pipe. A process without descriptors cannot make one, so
// each such check reports a bad object whose memory "cannot be printed". Those reports, and only
// those, say nothing about the host.
function withoutBlindTypeChecks(text) {
  return text.replace(/^.*runtime error: member (?:access|call) .*\n.*note: object has invalid vptr\n<memory cannot be printed>\n/gm, '');
}

function frameHeader(length) {
  const header = Buffer.alloc(4);
  header.writeUInt32LE(length);
  return header;
}

test('frame lengths outside 2..262144 end the host with "Invalid Chrome frame length."', { timeout: 60000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const cases = [
    { name: 'length 0', bytes: frameHeader(0) },
    { name: 'length 1', bytes: Buffer.concat([frameHeader(1), Buffer.from('1')]) },
    { name: 'length 262145', bytes: Buffer.concat([frameHeader(LIMIT + 1), Buffer.alloc(LIMIT + 1, 0x20)]) },
    { name: 'big-endian 2', bytes: Buffer.from([0, 0, 0, 2, 0x7b, 0x7d]) },
  ];
  for (const c of cases) {
    const host = new HostProcess(settings);
    t.after(() => host.kill());
    await host.handshake();
    host.send(c.bytes);
    const exit = await host.waitExit(10000);
    assert.deepEqual(exit, { code: 1, signal: null }, c.name);
    assert.equal(host.stderr, 'Chrome Quorvane: Invalid Chrome frame length.\n', c.name);
  }
});

test('frames of 2 and 262144 bytes are taken, and the host goes on relaying', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  host.send(Buffer.concat([frameHeader(2), Buffer.from('{}')]));
  // A capabilities message padded with spaces to exactly the limit.
  const body = JSON.stringify({ type: 'capabilities', version: '1.0.4', tools: ['list_tabs'] });
  host.send(Buffer.concat([frameHeader(LIMIT), Buffer.from(body), Buffer.alloc(LIMIT - body.length, 0x20)]));
  const pending = exchange(host.socket, requestLine(settings, 'list_tabs', { n: 1 }));
  const request = await host.nextFrame((f) => f.type === 'request' && f.command === 'list_tabs');
  host.respond(request, { result: [] });
  assert.deepEqual(answerOf(await pending), { id: request.id, result: [] });
  // list_spaces is no longer declared.
  const refused = answerOf(await exchange(host.socket, requestLine(settings, 'list_spaces')));
  assert.match(refused.error, /not negotiated/);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});

test('request lines of 262143 and 262144 bytes are relayed, 262145 is closed unanswered', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  host.onFrame((f) => { if (f.type === 'request') host.respond(f, { result: f.args.tag }); });
  for (const size of [LIMIT - 1, LIMIT]) {
    const line = lineOfSize(settings, size, `size ${size}`);
    assert.equal(Buffer.byteLength(line), size);
    assert.deepEqual(answerOf(await exchange(host.socket, line))?.result, `size ${size}`);
  }
  const over = lineOfSize(settings, LIMIT + 1, 'over');
  const result = await exchange(host.socket, over);
  assert.equal(result.closed, true);
  assert.equal(result.data, '');
  assert.equal(host.frames.some((f) => f.args?.tag === 'over'), false);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});

test('a host out of file descriptors pauses accepting, says so once, and serves when they return', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  host.onFrame((f) => { if (f.type === 'request') host.respond(f, { result: f.args.tag }); });
  const limit = (value) => {
    const run = spawnSync('prlimit', ['--pid', String(host.pid), `--nofile=${value}`], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  };
  limit('1:');  // no descriptor can be opened: accept() fails with EMFILE
  const waiting = [1, 2, 3].map((n) => exchange(host.socket, requestLine(settings, 'list_tabs', { tag: n })));
  await waitUntil(() => host.stderr !== '', 5000, 'the host to say it cannot accept');
  await sleep(300);  // several more failed attempts, said only once
  assert.equal(withoutBlindTypeChecks(host.stderr),
    'Chrome Quorvane: Agent connections cannot be accepted for now (Too many open files); the connector keeps trying.\n');
  assert.ok(host.alive());
  limit('1024:');
  const answers = await Promise.all(waiting);
  assert.deepEqual(answers.map((a) => answerOf(a)?.result), [1, 2, 3]);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
