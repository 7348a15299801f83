// What `chrome-quorvane mcp` does when its agent ends the session: it gives back the spaces it
// controls, so that the next agent (often the same one, restarted) can take them at once, and it
// still ends on its own when the host does not answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { makeSettings, EXE, within } from './lib/mcp_harness.mjs';
import { ScriptedHost } from './lib/scripted_host.mjs';

const INITIALIZE = {
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'Claude Code', version: '1' } },
};
const CALL = { jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'list_spaces', arguments: {} } };

// Starts the executable, makes one tool call, waits for its answer, then closes the input.
// Resolves with the exit status and signal once the process has ended.
function sessionWithOneCall(settings) {
  return within(20000, new Promise((resolve, reject) => {
    const child = spawn(EXE, ['mcp', settings.path], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    child.stdout.on('data', (data) => {
      stdout += data;
      if (stdout.includes('"id":2')) child.stdin.end();
    });
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stdout }));
    child.stdin.write(`${JSON.stringify(INITIALIZE)}\n{"jsonrpc":"2.0","method":"notifications/initialized"}\n` +
      `${JSON.stringify(CALL)}\n`);
  }), 'the process to exit');
}

const spaces = [
  { spaceId: 'a', name: 'mine', control: 'you' },
  { spaceId: 'b', name: 'theirs', control: 'another agent', controlFreeInMs: 5000 },
  { spaceId: 'c', name: 'free', control: 'none' },
  { spaceId: 'd', name: 'also mine', control: 'you' },
];

test('at the end of its input the agent releases the spaces it controls, and only those', async () => {
  const settings = makeSettings();
  const host = new ScriptedHost(settings, {
    list_spaces: () => ({ result: { spaces } }),
    release_space: (request) => ({ result: { spaceId: request.args.spaceId, control: 'none' } }),
  }, ['connection_info', 'list_spaces', 'release_space']);
  await host.listen();
  try {
    const { status, signal } = await sessionWithOneCall(settings);
    assert.deepEqual({ status, signal }, { status: 0, signal: null });
    assert.deepEqual(host.requests.map((r) => [r.command, r.args]), [
      ['connection_info', {}], ['list_spaces', {}],
      ['list_spaces', {}], ['release_space', { spaceId: 'a' }], ['release_space', { spaceId: 'd' }],
    ]);
    // The same agent and client kind as its tool calls.
    assert.equal(new Set(host.requests.map((r) => r.agentId)).size, 1);
    assert.ok(host.requests.every((r) => r.client === 'claude'));
  } finally {
    await host.close();
    settings.remove();
  }
});

test('a host that does not answer the release does not keep the agent\'s process alive', async () => {
  const settings = makeSettings();
  let listed = 0;
  const host = new ScriptedHost(settings, {
    // The agent's own call is answered; the list at the end is never answered.
    list_spaces: () => (++listed === 1 ? { result: { spaces } } : 'hold'),
  }, ['connection_info', 'list_spaces', 'release_space']);
  await host.listen();
  try {
    const { status, signal } = await sessionWithOneCall(settings);
    assert.deepEqual({ status, signal }, { status: 0, signal: null });
    await within(5000, host.waitForClosed('list_spaces'), 'the held request to be given up');
    assert.ok(!host.requests.some((r) => r.command === 'release_space'));
  } finally {
    await host.close();
    settings.remove();
  }
});
