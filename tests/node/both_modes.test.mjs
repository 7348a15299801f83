// Both modes of the real executable together: the official MCP SDK client drives `mcp`, which
// reaches `native-host` over the local socket, which speaks Chrome frames with a scripted extension.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings, connectClient, resultText, within } from './lib/mcp_harness.mjs';
import { ScriptedExtension } from './lib/scripted_extension.mjs';

const SPACE = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

// Starts a host with a scripted extension that declares every tool and answers connection_info;
// `answer` decides every other request.
async function startBrowser(settings, answer) {
  const extension = new ScriptedExtension(settings.path);
  const ready = await extension.nextFrame();
  assert.equal(ready.type, 'ready');
  extension.declareTools(ready.tools);
  const others = [];
  const stop = extension.answerRequests(
    (request) =>
      request.command === 'connection_info'
        ? { result: { extensionVersion: '1.0.4', connectorVersion: ready.version, tools: ready.tools } }
        : answer(request),
    (frame) => others.push(frame));
  return { extension, ready, others, stop };
}

// Calls until the host has taken the extension's tool list (it arrives asynchronously).
async function callWhenNegotiated(client, params, options) {
  for (let attempt = 0; ; attempt++) {
    const result = await client.callTool(params, undefined, options);
    if (!result.isError || attempt === 100 || !resultText(result).includes('negotiated')) return result;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('a tool call and a cancelled one travel through both processes', async () => {
  const settings = makeSettings();
  const requests = [];
  const browser = await startBrowser(settings, (request) => {
    requests.push(request);
    if (request.command === 'snapshot') return undefined;  // never answered: the agent cancels it
    return { result: { text: 'Hello from the page', tabId: request.args.tabId } };
  });
  let client;
  try {
    ({ client } = await connectClient(settings, 'OpenAI Codex'));
    const result = await callWhenNegotiated(client, { name: 'list_tabs', arguments: { spaceId: SPACE } });
    assert.equal(result.isError, false, resultText(result));
    assert.equal(resultText(result), '{"text":"Hello from the page"}');
    const listTabs = requests.find((r) => r.command === 'list_tabs');
    assert.equal(listTabs.client, 'codex');
    assert.deepEqual(listTabs.args, { spaceId: SPACE });

    const abort = new AbortController();
    const call = client.callTool({ name: 'snapshot', arguments: { spaceId: SPACE, tabId: 1 } }, undefined,
      { signal: abort.signal, timeout: 30000 });
    const snapshot = await within(5000, (async () => {
      for (;;) {
        const found = requests.find((r) => r.command === 'snapshot');
        if (found) return found;
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    })(), 'the snapshot request');
    abort.abort();
    await assert.rejects(call);
    // The host hears the pipe close and withdraws the request at once, long before its 10 s limit.
    const cancel = await within(5000, (async () => {
      for (;;) {
        const found = browser.others.find((f) => f.type === 'cancel');
        if (found) return found;
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    })(), 'the cancel frame');
    assert.deepEqual(cancel, { type: 'cancel', id: snapshot.id });
  } finally {
    if (client) await client.close();
    await browser.stop();
    await browser.extension.stop();
    settings.remove();
  }
});

test('a tool the extension does not declare is refused by the compatibility check', async () => {
  const settings = makeSettings();
  const extension = new ScriptedExtension(settings.path);
  const ready = await extension.nextFrame();
  const declared = ready.tools.filter((t) => t !== 'screenshot');
  extension.declareTools(declared);
  const stop = extension.answerRequests((request) =>
    request.command === 'connection_info'
      ? { result: { extensionVersion: '1.0.4', connectorVersion: '1.0.4', tools: declared } }
      : { result: 'ok' });
  let client;
  try {
    ({ client } = await connectClient(settings));
    const ok = await callWhenNegotiated(client, { name: 'list_spaces', arguments: {} });
    assert.equal(resultText(ok), '"ok"');
    const refused = await client.callTool({ name: 'screenshot', arguments: { spaceId: SPACE, tabId: 1 } });
    assert.equal(refused.isError, true);
    assert.equal(resultText(refused), 'The running extension and connector do not support this tool together.');
  } finally {
    if (client) await client.close();
    await stop();
    await extension.stop();
    settings.remove();
  }
});
