// The real executable as Chrome's native host: frames on its standard streams from a scripted
// extension, agent requests over its Unix socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { ScriptedExtension, writeSettings, socketPath } from './lib/scripted_extension.mjs';
import { Agent, requestLine } from './lib/host_agent.mjs';

const NOT_NEGOTIATED = 'The running components have not negotiated this tool. Check installed and running Quorvane versions.';

async function startHost(settingsOptions) {
  const settings = writeSettings(settingsOptions);
  const host = new ScriptedExtension(settings.path);
  const ready = await host.nextFrame();
  return { settings, host, ready, path: socketPath(settings.channel) };
}

test('ready first, refusal before capabilities, relay after, clean end on end of input', async () => {
  const { settings, host, ready, path } = await startHost({ clients: ['codex', 'claude'] });
  try {
    assert.equal(ready.type, 'ready');
    assert.equal(ready.version, '1.0.4');
    assert.deepEqual(ready.clients, ['codex', 'claude']);
    assert.ok(ready.tools.includes('list_tabs'));
    assert.ok('windowsLanguage' in ready);
    assert.deepEqual(Object.keys(ready), [...Object.keys(ready)].sort());
    assert.ok(existsSync(path), path);

    const refused = new Agent(path);
    refused.send(requestLine(settings));
    assert.deepEqual(await refused.answer(), { error: NOT_NEGOTIATED });

    host.send({ type: 'capabilities', version: '1.0.4', tools: ['list_tabs'] });
    // The capabilities frame and the next request race inside the host; retry until negotiated.
    let answer;
    for (let attempt = 0; attempt < 50; attempt++) {
      const agent = new Agent(path);
      agent.send(requestLine(settings, { args: { attempt } }));
      const got = await Promise.race([
        host.nextFrame(2000).then((frame) => ({ frame })),
        agent.closed.then((text) => ({ text })),
      ]);
      if (got.text !== undefined) continue;
      const request = got.frame;
      assert.equal(request.type, 'request');
      assert.equal(request.command, 'list_tabs');
      assert.deepEqual(request.args, { attempt });
      assert.deepEqual(Object.keys(request), ['agentId', 'args', 'client', 'command', 'deadline', 'id', 'type']);
      const response = { id: request.id.toUpperCase(), result: { tabs: [1, 2] }, extra: 'kept' };
      host.send(response);
      answer = await agent.answer();
      assert.deepEqual(answer, response);
      break;
    }
    assert.ok(answer, 'a request was relayed after capabilities');

    host.endInput();
    const exit = await host.waitExit();
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(host.stderr, '');
    assert.ok(!existsSync(path), 'socket file removed');
  } finally {
    await host.stop();
    settings.cleanup();
  }
});

test('end of input ends the host at once while an agent waits', async () => {
  const { settings, host, path } = await startHost();
  try {
    host.send({ type: 'capabilities', version: '1.0.4', tools: ['list_tabs', 'screenshot'] });
    let agent;
    for (let attempt = 0; attempt < 50; attempt++) {
      agent = new Agent(path);
      agent.send(requestLine(settings, { command: 'screenshot' }));
      const got = await Promise.race([
        host.nextFrame(2000).then((frame) => ({ frame })),
        agent.closed.then((text) => ({ text })),
      ]);
      if (got.frame) break;
    }
    host.endInput();
    assert.deepEqual(await host.waitExit(), { code: 0, signal: null });
    assert.equal(await agent.readUntilClosed(), '');
    assert.ok(!existsSync(path));
  } finally {
    await host.stop();
    settings.cleanup();
  }
});

test('a second host on the same channel is refused and writes nothing to Chrome', async () => {
  const { settings, host, path } = await startHost();
  const second = new ScriptedExtension(settings.path);
  try {
    assert.deepEqual(await second.waitExit(), { code: 1, signal: null });
    assert.equal(second.stderr, 'Chrome Quorvane: Another Chrome profile may already be connected.\n');
    assert.equal(second.rawStdout.length, 0);
    assert.ok(existsSync(path), 'the first host keeps its socket');
    const agent = new Agent(path);
    agent.send(requestLine(settings));
    assert.deepEqual(await agent.answer(), { error: NOT_NEGOTIATED });
  } finally {
    await second.stop();
    await host.stop();
    settings.cleanup();
  }
});

test('a broken frame ends the host with the frame error', async () => {
  for (const header of [[1, 0, 0, 0], [0x01, 0x00, 0x04, 0x00], [0, 0, 0, 2]]) {
    const { settings, host, path } = await startHost();
    try {
      host.sendRaw(Buffer.from([...header, 0x7b]));
      assert.deepEqual(await host.waitExit(), { code: 1, signal: null });
      assert.equal(host.stderr, 'Chrome Quorvane: Invalid Chrome frame length.\n');
      assert.ok(!existsSync(path));
    } finally {
      await host.stop();
      settings.cleanup();
    }
  }
});
