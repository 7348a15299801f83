// Process-level behaviour of `chrome-quorvane mcp` at the ends of its input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { makeSettings, EXE, within } from './lib/mcp_harness.mjs';

// Runs the executable with `input` on stdin (then closed); resolves with status and output.
function run(settings, input) {
  return within(20000, new Promise((resolve, reject) => {
    const child = spawn(EXE, ['mcp', settings.path], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
    child.stdin.end(input);
  }), 'the process to exit');
}

const INITIALIZE = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'probe', version: '1' } },
});

test('input closed before initialize: status 1 and one error line (stdout holds only answers)', async () => {
  const settings = makeSettings();
  try {
    for (const input of ['', '{"jsonrpc":"2.0","id":1,"method":"ping"}\n']) {
      const { status, stdout, stderr } = await run(settings, input);
      assert.equal(status, 1);
      assert.equal(stderr, 'Chrome Quorvane: The agent closed the connection before initializing.\n');
      assert.equal(stdout, input === '' ? '' : '{"id":1,"jsonrpc":"2.0","result":{}}\n');
    }
  } finally {
    settings.remove();
  }
});

test('input closed after initialize: status 0 and the answers on stdout', async () => {
  const settings = makeSettings();
  try {
    const { status, stdout, stderr } = await run(settings, INITIALIZE + '\n{"jsonrpc":"2.0","id":2,"method":"ping"}');
    assert.equal(status, 0);
    assert.equal(stderr, '');
    const lines = stdout.trimEnd().split('\n').map((l) => JSON.parse(l));
    assert.equal(lines.length, 2);
    assert.equal(lines[0].result.protocolVersion, '2025-06-18');
    assert.deepEqual(lines[1], { jsonrpc: '2.0', id: 2, result: {} });
  } finally {
    settings.remove();
  }
});

test('a line over the size bound is refused and the session goes on', async () => {
  const settings = makeSettings();
  try {
    const huge = '{"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":"' + 'x'.repeat(5 * 1024 * 1024) + '"}}';
    const { status, stdout } = await run(settings, `${INITIALIZE}\n${huge}\n{"jsonrpc":"2.0","id":8,"method":"ping"}\n`);
    assert.equal(status, 0);
    const lines = stdout.trimEnd().split('\n').map((l) => JSON.parse(l));
    assert.equal(lines.length, 3);
    assert.deepEqual(lines[1], { jsonrpc: '2.0', id: null, error: { code: -32600, message: 'The message is too large.' } });
    assert.deepEqual(lines[2], { jsonrpc: '2.0', id: 8, result: {} });
  } finally {
    settings.remove();
  }
});

test('a stateless session needs no initialize: status 0 after a served request, 1 when none was served', async () => {
  const settings = makeSettings();
  const meta = (version) => ({
    'io.modelcontextprotocol/protocolVersion': version,
    'io.modelcontextprotocol/clientCapabilities': {},
    'io.modelcontextprotocol/clientInfo': { name: 'claude-code', version: '2.1.0' },
  });
  const discover = (version) => JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'server/discover', params: { _meta: meta(version) } });
  try {
    const served = await run(settings, discover('2026-07-28') + '\n');
    assert.equal(served.status, 0);
    assert.equal(served.stderr, '');
    const reply = JSON.parse(served.stdout);
    assert.equal(reply.result.resultType, 'complete');
    assert.deepEqual(reply.result.supportedVersions, ['2026-07-28']);

    const refused = await run(settings, discover('2099-01-01') + '\n');
    assert.equal(refused.status, 1);
    assert.equal(refused.stderr, 'Chrome Quorvane: The agent closed the connection before initializing.\n');
    assert.deepEqual(JSON.parse(refused.stdout).error.data, { supported: ['2026-07-28'], requested: '2099-01-01' });
  } finally {
    settings.remove();
  }
});
