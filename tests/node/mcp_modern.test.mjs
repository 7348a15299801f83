// Black-box tests of `chrome-quorvane mcp` with a client of the stateless protocol era
// (2026-07-28): the official MCP client library probes with server/discover, then lists and calls
// tools with the per-request _meta and never sends initialize. Each call's client kind comes from
// that call's own client info.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';
import { makeSettings, EXE, resultText, within } from './lib/mcp_harness.mjs';
import { ScriptedHost } from './lib/scripted_host.mjs';

const SPACE = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

// A 2026-07-28 client connected to a new `mcp` process: 'auto' probes and may fall back to the
// handshake era, a pinned version may not.
async function connectModern(settings, { name = 'codex-mcp-client', mode = 'auto' } = {}) {
  const transport = new StdioClientTransport({ command: EXE, args: ['mcp', settings.path], stderr: 'pipe' });
  const client = new Client({ name, version: '0.177.0' }, { versionNegotiation: { mode } });
  await within(20000, client.connect(transport), 'the client to connect');
  return client;
}

for (const mode of ['auto', { pin: '2026-07-28' }]) {
  test(`negotiation ${JSON.stringify(mode)} selects the stateless era and discovers the server`, async () => {
    const settings = makeSettings();
    const client = await connectModern(settings, { mode });
    try {
      assert.equal(client.getProtocolEra(), 'modern');
      assert.equal(client.getNegotiatedProtocolVersion(), '2026-07-28');
      const discovered = client.getDiscoverResult();
      assert.deepEqual(discovered.supportedVersions, ['2026-07-28']);
      assert.deepEqual(discovered.capabilities, { tools: {} });
      assert.equal(Buffer.byteLength(discovered.instructions, 'utf8'), 1052);
      assert.deepEqual(client.getServerVersion(), { name: 'chrome-quorvane', version: '1.0.4' });

      const { tools, nextCursor } = await client.listTools();
      assert.equal(tools.length, 32);
      assert.equal(nextCursor, undefined);
      assert.equal(tools[0].name, 'inspect_toolbar_popups');
      assert.equal(tools[31].name, 'click_point');

      const refused = await client.callTool({ name: 'click', arguments: { spaceId: SPACE, tabId: 1 } });
      assert.equal(refused.isError, true);
      assert.equal(resultText(refused), 'Provide exactly one snapshot reference or locator.');
      const unreachable = await client.callTool({ name: 'list_spaces', arguments: {} });
      assert.equal(resultText(unreachable), 'Connection check failed: Open the Chrome side panel and choose Connect agent.');
    } finally {
      await client.close();
      settings.remove();
    }
  });
}

test('stateless calls reach the host with the client kind of their own client info', async () => {
  const settings = makeSettings();
  const host = new ScriptedHost(settings, {
    list_spaces: () => ({ result: { spaces: [] } }),
    screenshot: () => ({ result: { jpeg: '/9j/4AAQ' } }),
  }, ['connection_info', 'list_spaces', 'screenshot']);
  await host.listen();
  const codex = await connectModern(settings, { name: 'codex-mcp-client' });
  const gemini = await connectModern(settings, { name: 'gemini-cli' });
  try {
    const spaces = await codex.callTool({ name: 'list_spaces', arguments: {} });
    assert.equal(spaces.isError, false);
    assert.equal(resultText(spaces), '{"spaces":[]}');
    const shot = await gemini.callTool({ name: 'screenshot', arguments: { spaceId: SPACE, tabId: 2 } });
    assert.deepEqual(shot.content, [{ type: 'image', data: '/9j/4AAQ', mimeType: 'image/jpeg' }]);
    const info = await codex.callTool({ name: 'connection_info', arguments: {} });
    assert.deepEqual(JSON.parse(resultText(info)).tools, ['connection_info', 'list_spaces', 'screenshot']);

    assert.deepEqual(host.requests.map((r) => [r.command, r.client]), [
      ['connection_info', 'codex'], ['list_spaces', 'codex'],
      ['connection_info', 'gemini'], ['screenshot', 'gemini'],
      ['connection_info', 'codex'],
    ]);
    // Two processes, two agents.
    assert.equal(new Set(host.requests.map((r) => r.agentId)).size, 2);
  } finally {
    await codex.close();
    await gemini.close();
    await host.close();
    settings.remove();
  }
});

test('cancelling a stateless call closes its pipe connection at once', async () => {
  const settings = makeSettings();
  const host = new ScriptedHost(settings, { list_tabs: () => 'hold' }, ['connection_info', 'list_tabs']);
  await host.listen();
  const client = await connectModern(settings);
  try {
    const controller = new AbortController();
    const call = client.callTool({ name: 'list_tabs', arguments: { spaceId: SPACE } }, { signal: controller.signal });
    await within(5000, (async () => {
      while (!host.requests.some((r) => r.command === 'list_tabs')) await new Promise((r) => setTimeout(r, 20));
    })(), 'the held request');
    controller.abort('user stopped it');
    await assert.rejects(call);
    // Well before the request's own 12-second limit.
    await within(8000, host.waitForClosed('list_tabs'), 'the pipe to close');
    const { tools } = await client.listTools();
    assert.equal(tools.length, 32);
  } finally {
    await client.close();
    await host.close();
    settings.remove();
  }
});
