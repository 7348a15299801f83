// Faults on the agents' side of the native host, with real processes: an agent that goes away
// mid-request, a peer that trickles one byte a second, and the host dying while `mcp` processes
// wait on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { exe, makeSettings } from './lib/fixtures.mjs';
import { HostProcess, exchange, kNotFound, requestLine, sleep, waitUntil, answerOf, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');
const skipAgents = skip || modeMissing('mcp');

test('an agent that goes away mid-request: the extension gets "cancel" for it at once, a late answer is dropped', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();

  let connection;
  const gone = exchange(host.socket, requestLine(settings, 'list_spaces', { n: 'leaver' }), {
    onConnect: (c) => { connection = c; },
  });
  const request = await host.nextFrame((f) => f.type === 'request' && f.args?.n === 'leaver');
  connection.destroy();
  await gone;
  // Well before the 10-second expiry: the cancel comes from the closed connection.
  const cancel = await host.nextFrame((f) => f.type === 'cancel' && f.id === request.id, 5000);
  assert.deepEqual(cancel, { id: request.id, type: 'cancel' });

  host.respond(request, { result: 'too late' });
  const next = exchange(host.socket, requestLine(settings, 'list_spaces', { n: 'next' }));
  const second = await host.nextFrame((f) => f.type === 'request' && f.args?.n === 'next');
  host.respond(second, { result: 'fresh' });
  assert.deepEqual(answerOf(await next), { id: second.id, result: 'fresh' });
  assert.equal(host.frames.filter((f) => f.type === 'cancel').length, 1);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});

test('a peer that sends one byte a second is closed at 2 s without an answer', { timeout: 30000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  const line = requestLine(settings, 'list_spaces');
  let timer;
  const result = await exchange(host.socket, undefined, {
    timeout: 8000,
    onConnect: (c) => {
      let i = 0;
      const drip = () => { if (!c.destroyed && i < line.length) { c.write(line[i++]); timer = setTimeout(drip, 1000); } };
      drip();
    },
  });
  clearTimeout(timer);
  assert.equal(result.closed, true, 'still open after 8 s');
  assert.equal(result.data, '');
  assert.ok(result.ms >= 1500, `closed after ${result.ms} ms`);
  assert.equal(host.frames.filter((f) => f.type === 'request' && !f.args?.probe).length, 0);
  assert.ok(host.alive());
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});

// An `mcp` process driven with raw JSON-RPC lines.
function startAgent(settings) {
  const child = spawn(exe, ['mcp', settings.path], { stdio: ['pipe', 'pipe', 'pipe'] });
  const waiters = new Map();
  let buffer = '';
  let nextId = 1;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    buffer += text;
    let i;
    while ((i = buffer.indexOf('\n')) >= 0) {
      const message = JSON.parse(buffer.slice(0, i));
      buffer = buffer.slice(i + 1);
      waiters.get(message.id)?.(message);
    }
  });
  const request = (method, params) => new Promise((resolve) => {
    const id = nextId++;
    waiters.set(id, resolve);
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  });
  return {
    child,
    async initialize() {
      const answer = await request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'fault-test', version: '1' } });
      assert.ok(answer.result, JSON.stringify(answer));
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
    },
    async callText() {
      const answer = await request('tools/call', { name: 'list_spaces', arguments: {} });
      return { isError: answer.result?.isError, text: answer.result?.content?.[0]?.text };
    },
    end() { child.stdin.end(); },
    kill() { if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL'); },
  };
}

test('the host dies while agents wait: their calls fail, the next call says to open the side panel', { timeout: 60000, skip: skipAgents }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake(['list_spaces', 'connection_info']);
  // The extension passes every compatibility check and never answers list_spaces.
  host.onFrame((f) => {
    if (f.type === 'request' && f.command === 'connection_info') {
      host.respond(f, { result: { extensionVersion: '1.0.4', connectorVersion: '1.0.4', tools: ['list_spaces'] } });
    }
  });
  const agents = [startAgent(settings), startAgent(settings), startAgent(settings)];
  t.after(() => agents.forEach((a) => a.kill()));
  await Promise.all(agents.map((a) => a.initialize()));
  const waiting = agents.map((a) => a.callText());
  await waitUntil(() => host.frames.filter((f) => f.type === 'request' && f.command === 'list_spaces' && !f.args?.probe).length === 3, 10000, 'three relayed calls');

  host.kill();
  assert.equal((await host.exit).signal, 'SIGKILL');
  for (const outcome of await Promise.all(waiting)) {
    assert.equal(outcome.isError, true);
    assert.equal(outcome.text, 'Incomplete or oversized connector message.');
  }
  for (const agent of agents) {
    assert.deepEqual(await agent.callText(), { isError: true, text: `Connection check failed: ${kNotFound}` });
  }
  for (const agent of agents) {
    agent.end();
    const code = await new Promise((resolve) => agent.child.on('exit', (c) => resolve(c)));
    assert.equal(code, 0);
  }
  await sleep(0);
});
