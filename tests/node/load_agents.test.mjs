// Agents that take more than their share, against real `mcp` processes and the real native host
// with a scripted extension: one that sends many calls and never reads its answers, and one that
// floods the host with calls while a second agent makes one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { exe, makeSettings } from './lib/fixtures.mjs';
import { HostProcess, sleep, waitUntil } from './lib/fault_host.mjs';
import { connectClient, resultText, within } from './lib/mcp_harness.mjs';

const TOOLS = ['connection_info', 'list_tabs'];
const SPACE = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

// A host whose extension answers the compatibility check at once and list_tabs through `answer`.
async function startHost(t, answer) {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake(TOOLS);
  host.onFrame((frame) => {
    if (frame.type !== 'request') return;
    if (frame.command === 'connection_info') {
      host.respond(frame, { result: { extensionVersion: '1.0.4', connectorVersion: '1.0.4', tools: TOOLS } });
    } else if (frame.command === 'list_tabs') {
      answer(frame, host);
    }
  });
  return { settings, host };
}

function memoryKiB(pid, field) {
  return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]);
}

// An agent speaking raw lines to `mcp`; it reads its standard output only once read() is called.
// Under AddressSanitizer (the asan stage runs these tests) freed memory is held back only briefly,
// so that the process's memory is still what it keeps.
function rawAgent(t, settings) {
  const env = { ...process.env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:quarantine_size_mb=1` };
  const child = spawn(exe, ['mcp', settings.path], { stdio: ['pipe', 'pipe', 'pipe'], env });
  t.after(() => child.kill('SIGKILL'));
  child.stdin.on('error', () => {});
  child.stdout.pause();
  const agent = { child, answers: 0 };
  agent.read = () => {
    let pending = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      pending += text;
      const lines = pending.split('\n');
      pending = lines.pop();
      agent.answers += lines.filter((line) => line.includes('"result"')).length;
    });
    child.stdout.resume();
  };
  agent.send = (message) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...message }) + '\n');
  agent.call = (id) => agent.send({ id, method: 'tools/call', params: { name: 'list_tabs', arguments: { spaceId: SPACE } } });
  agent.send({ id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'flood', version: '1' } } });
  agent.send({ method: 'notifications/initialized' });
  return agent;
}

test('an agent that never reads: the browser stops getting its work and mcp stays small', { timeout: 150000 }, async (t) => {
  const CALLS = 1000;
  const page = 'x'.repeat(16 * 1024);
  let served = 0;
  const { settings } = await startHost(t, (frame, host) => {
    served += 1;
    host.respond(frame, { result: { page } });
  });
  const agent = rawAgent(t, settings);
  // The floor: what this same executable (plain, or with a sanitizer's own memory) takes once it
  // has answered initialize.
  await waitUntil(() => agent.child.stdout.readableLength > 0, 10000, 'the answer to initialize');
  const floor = memoryKiB(agent.child.pid, 'VmHWM');
  for (let id = 1; id <= CALLS; ++id) agent.call(id);

  // Until the browser has had no new work for a second.
  let last = -1;
  for (let quiet = 0; quiet < 10;) {
    await sleep(100);
    quiet = served === last ? quiet + 1 : 0;
    last = served;
  }
  assert.ok(served < 150, `the extension served ${served} of ${CALLS} calls that nobody read`);
  const peak = memoryKiB(agent.child.pid, 'VmHWM');
  t.diagnostic(`served ${served} of ${CALLS} calls while the agent did not read; mcp peak ${peak} KiB, floor ${floor} KiB`);
  assert.ok(peak - floor < 24 * 1024, `mcp grew from ${floor} KiB to ${peak} KiB`);

  // Once the agent reads, every call is served.
  agent.read();
  await waitUntil(() => agent.answers === CALLS + 1, 120000, 'every answer');
  assert.equal(served, CALLS);
});

test('an agent flooding the host leaves room for a second agent', { timeout: 60000 }, async (t) => {
  const SLOW_MS = 3000;
  const outstanding = new Map();  // agentId -> list_tabs requests the extension holds
  const most = new Map();
  const timers = new Set();
  t.after(() => timers.forEach(clearTimeout));
  const { settings } = await startHost(t, (frame, host) => {
    const count = (outstanding.get(frame.agentId) ?? 0) + 1;
    outstanding.set(frame.agentId, count);
    most.set(frame.agentId, Math.max(most.get(frame.agentId) ?? 0, count));
    const timer = setTimeout(() => {
      timers.delete(timer);
      outstanding.set(frame.agentId, outstanding.get(frame.agentId) - 1);
      host.respond(frame, { result: { tabs: [] } });
    }, SLOW_MS);
    timers.add(timer);
  });

  const flood = rawAgent(t, settings);
  flood.read();
  for (let id = 1; id <= 500; ++id) flood.call(id);
  await waitUntil(() => [...most.values()].some((n) => n >= 8), 20000, 'the flood to fill its share');

  const { client } = await connectClient(settings, 'second agent');
  t.after(() => client.close());
  const result = await within(2 * SLOW_MS + 5000,
    client.callTool({ name: 'list_tabs', arguments: { spaceId: SPACE } }), 'the second agent\'s answer');
  assert.equal(result.isError, false, resultText(result));
  assert.equal(resultText(result), '{"tabs":[]}');
  t.diagnostic(`most list_tabs requests held at once per agent: ${[...most.values()].join(', ')}`);
  assert.equal(most.size, 2);
  for (const [agentId, count] of most) assert.ok(count <= 8, `agent ${agentId} held ${count} requests at once`);
  assert.ok(flood.answers < 100, 'the flood was still going when the second agent was served');
});
