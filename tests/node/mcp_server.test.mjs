// Black-box tests of `chrome-quorvane mcp` driven by the MCP SDK client: the handshake, the tool
// list, argument checks, the failure without a native host, and calls through a scripted host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings, connectClient, resultText, within } from './lib/mcp_harness.mjs';
import { ScriptedHost } from './lib/scripted_host.mjs';
import { ScriptedExtension } from './lib/scripted_extension.mjs';

const SPACE = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

// Runs `body` with a fresh settings file and a connected client, then cleans up.
async function withClient(body, clientName) {
  const settings = makeSettings();
  const { client } = await connectClient(settings, clientName);
  try {
    await body(client, settings);
  } finally {
    await client.close();
    settings.remove();
  }
}

test('initialize names the server, its tools capability and its instructions', () =>
  withClient(async (client) => {
    assert.deepEqual(client.getServerVersion(), { name: 'chrome-quorvane', version: '1.0.4' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const instructions = client.getInstructions();
    assert.equal(Buffer.byteLength(instructions, 'utf8'), 1052);
    assert.match(instructions, /^Operate only in the user's selected Chrome space\. /);
    assert.deepEqual(await client.ping(), {});
  }));

test('tools/list returns the 32 catalog tools without execution members', () =>
  withClient(async (client) => {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(tools.length, 32);
    assert.equal(nextCursor, undefined);
    assert.equal(tools[0].name, 'inspect_toolbar_popups');
    assert.equal(tools[31].name, 'click_point');
    for (const tool of tools) assert.equal(tool.execution, undefined, tool.name);
    const again = await client.listTools({ cursor: 'next' });
    assert.deepEqual(again.tools.map((t) => t.name), tools.map((t) => t.name));
  }));

test('calls that fail the argument check answer without any host', () =>
  withClient(async (client) => {
    const cases = [
      [{ name: 'no_such_tool', arguments: {} }, 'Unknown browser tool.'],
      [{ name: 'connection_info', arguments: { extra: 1 } }, "Arguments do not match the tool's input schema."],
      [{ name: 'click', arguments: { spaceId: SPACE, tabId: 1 } }, 'Provide exactly one snapshot reference or locator.'],
      [{ name: 'click', arguments: { spaceId: SPACE, tabId: 1, locator: {} } }, 'Provide a role, name or CSS selector.'],
      [{ name: 'run_steps', arguments: { spaceId: SPACE, tabId: 1, steps: [{ action: 'wait_for' }] } }, 'Provide one wait condition.'],
    ];
    for (const [params, message] of cases) {
      const result = await client.callTool(params);
      assert.equal(result.isError, true, params.name);
      assert.equal(resultText(result), message, params.name);
    }
  }));

test('a call with no native host running fails its connection check', () =>
  withClient(async (client) => {
    const result = await client.callTool({ name: 'list_spaces', arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(resultText(result), 'Connection check failed: Open the Chrome side panel and choose Connect agent.');
  }));

test('calls through a scripted host: check, command, results and the agent identity', async () => {
  const settings = makeSettings();
  const handlers = {
    list_spaces: () => ({ result: { spaces: [{ id: SPACE, name: 'Work' }] } }),
    screenshot: () => ({ result: { jpeg: '/9j/4AAQ', width: 10 } }),
    click: () => ({ error: 'No element matches the locator.' }),
    inspect_extensions_background: () => ({
      result: { tabId: 5, targetUrl: 'https://p.example/', extensions: [{ status: 'no_receiver', extensionId: 'a'.repeat(32) }] },
    }),
    inspect_toolbar_popups: () => ({ error: 'Another toolbar inspection is running.' }),
  };
  const tools = ['connection_info', 'list_spaces', 'screenshot', 'click', 'inspect_extension_popups'];
  const host = new ScriptedHost(settings, handlers, tools);
  await host.listen();
  const { client } = await connectClient(settings, 'Claude Code');
  try {
    const spaces = await client.callTool({ name: 'list_spaces', arguments: {} });
    assert.equal(spaces.isError, false);
    assert.equal(resultText(spaces), `{"spaces":[{"id":"${SPACE}","name":"Work"}]}`);

    const shot = await client.callTool({ name: 'screenshot', arguments: { spaceId: SPACE, tabId: 2 } });
    assert.deepEqual(shot.content, [{ type: 'image', data: '/9j/4AAQ', mimeType: 'image/jpeg' }]);

    const click = await client.callTool({ name: 'click', arguments: { spaceId: SPACE, tabId: 2, ref: 'e4' } });
    assert.equal(click.isError, true);
    assert.equal(resultText(click), 'No element matches the locator.');

    const info = await client.callTool({ name: 'connection_info', arguments: {} });
    assert.deepEqual(JSON.parse(resultText(info)), { connectorVersion: '1.0.4', extensionVersion: '1.0.4', tools });

    const reload = await client.callTool({ name: 'reload_tab', arguments: { spaceId: SPACE, tabId: 2 } });
    assert.equal(resultText(reload), 'The running extension and connector do not support this tool together.');

    const inspected = await client.callTool({
      name: 'inspect_extension_popups',
      arguments: { spaceId: SPACE, extensions: [{ name: 'Pass Keeper' }] },
    });
    assert.equal(inspected.isError, false);
    assert.deepEqual(JSON.parse(resultText(inspected)), {
      extensions: [{ status: 'no_receiver', extensionId: 'a'.repeat(32), toolbarError: 'Another toolbar inspection is running.' }],
    });

    const commands = host.requests.map((r) => r.command);
    assert.deepEqual(commands, [
      'connection_info', 'list_spaces', 'connection_info', 'screenshot', 'connection_info', 'click',
      'connection_info', 'connection_info', 'connection_info', 'inspect_extensions_background', 'inspect_toolbar_popups',
    ]);
    const toolbar = host.requests.at(-1);
    assert.deepEqual(toolbar.args, {
      spaceId: SPACE, tabId: 5, expectedUrl: 'https://p.example/', extensions: [{ name: 'Pass Keeper', extensionId: 'a'.repeat(32) }],
    });
    const ids = new Set(host.requests.map((r) => r.agentId));
    assert.equal(ids.size, 1);
    assert.match([...ids][0], /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    for (const r of host.requests) {
      assert.equal(r.version, '1.0.4');
      assert.equal(r.client, 'claude');
      assert.deepEqual(Object.keys(r), ['secret', 'version', 'agentId', 'client', 'command', 'args']);
    }
  } finally {
    await client.close();
    await host.close();
    settings.remove();
  }
});

test('cancelling a call closes its pipe connection at once', async () => {
  const settings = makeSettings();
  const host = new ScriptedHost(settings, { list_tabs: () => 'hold' }, ['connection_info', 'list_tabs']);
  await host.listen();
  const { client } = await connectClient(settings, 'codex');
  try {
    const controller = new AbortController();
    const call = client.callTool({ name: 'list_tabs', arguments: { spaceId: SPACE } }, undefined, { signal: controller.signal });
    await within(5000, (async () => {
      while (!host.requests.some((r) => r.command === 'list_tabs')) await new Promise((r) => setTimeout(r, 20));
    })(), 'the held request');
    controller.abort('user stopped it');
    await assert.rejects(call);
    // Well before the request's own 12-second limit.
    await within(8000, host.waitForClosed('list_tabs'), 'the pipe to close');
    // The session goes on.
    assert.deepEqual(await client.ping(), {});
    assert.equal(host.requests.at(-1).client, 'codex');
  } finally {
    await client.close();
    await host.close();
    settings.remove();
  }
});

test('two processes name themselves with different agent ids', async () => {
  const settings = makeSettings();
  const host = new ScriptedHost(settings, { list_spaces: () => ({ result: [] }) }, ['connection_info', 'list_spaces']);
  await host.listen();
  const [a, b] = await Promise.all([connectClient(settings, 'gemini-cli'), connectClient(settings, 'Cursor')]);
  try {
    await Promise.all([a.client.callTool({ name: 'list_spaces', arguments: {} }), b.client.callTool({ name: 'list_spaces', arguments: {} })]);
    const byClient = new Map();
    for (const r of host.requests) {
      if (!byClient.has(r.client)) byClient.set(r.client, new Set());
      byClient.get(r.client).add(r.agentId);
    }
    assert.deepEqual([...byClient.keys()].sort(), ['gemini', 'other']);
    assert.equal(byClient.get('gemini').size, 1);
    assert.equal(byClient.get('other').size, 1);
    assert.notEqual([...byClient.get('gemini')][0], [...byClient.get('other')][0]);
  } finally {
    await a.client.close();
    await b.client.close();
    await host.close();
    settings.remove();
  }
});

test('a call through the real native host and a scripted extension', async () => {
  const settings = makeSettings();
  const extension = new ScriptedExtension(settings.path);
  let stopAnswering = async () => {};
  let client;
  try {
    const ready = await extension.nextFrame();
    extension.declareTools(ready.tools);
    stopAnswering = extension.answerRequests((request) =>
      request.command === 'connection_info'
        ? { result: { extensionVersion: '1.0.4', connectorVersion: '1.0.4', tools: ready.tools } }
        : { result: { command: request.command, args: request.args } });
    ({ client } = await connectClient(settings, 'Claude Code'));
    // The host relays only once the extension's tool list is in force.
    let result;
    for (let attempt = 0; attempt < 100; attempt++) {
      result = await client.callTool({ name: 'list_tabs', arguments: { spaceId: SPACE } });
      if (!result.isError) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.equal(result.isError, false, resultText(result));
    assert.deepEqual(JSON.parse(resultText(result)), { command: 'list_tabs', args: { spaceId: SPACE } });
  } finally {
    if (client) await client.close();
    await stopAnswering();
    await extension.stop();
    settings.remove();
  }
});
