// The real executable as Chrome's native host: frames on its standard streams from a scripted
// extension, agent requests over its Unix socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { ScriptedExtension, writeSettings, socketPath } from './lib/scripted_extension.mjs';
import { Agent, requestLine } from './lib/host_agent.mjs';

const NOT_NEGOTIATED = 'The running components have not negotiated this tool. Check installed and running Quorvane versions.';

// Whichever comes first: the host relays the agent's request to the extension ({ frame }), or it
// closes the agent's connection ({ text }). Consumes no frame unless it returns it.
async function relayedOrAnswered(host, agent, ms = 5000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (host.frames.length > 0) return { frame: host.frames.shift() };
    if (agent.isClosed) return { text: agent.data };
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`the request was neither relayed nor answered within ${ms} ms`);
}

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
      const got = await relayedOrAnswered(host, agent);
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
    let relayed = false;
    for (let attempt = 0; attempt < 50 && !relayed; attempt++) {
      agent = new Agent(path);
      agent.send(requestLine(settings, { command: 'screenshot' }));
      relayed = (await relayedOrAnswered(host, agent)).frame !== undefined;
    }
    assert.ok(relayed, 'a request was relayed after capabilities');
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

test('requests in parallel are answered each with its own response', async () => {
  const { settings, host, path } = await startHost();
  const stopAnswering = host.answerRequests((request) =>
    request.args.n % 2 === 0 ? { result: { n: request.args.n } } : { error: `failed ${request.args.n}` });
  try {
    host.declareTools(['list_tabs']);
    // Wait until the capabilities are in force.
    for (let attempt = 0; attempt < 100; attempt++) {
      const probe = new Agent(path);
      probe.send(requestLine(settings, { args: { n: 0 } }));
      const answer = await probe.answer();
      if (answer && !('error' in answer)) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const agents = [];
    for (let n = 1; n <= 12; n++) {
      const agent = new Agent(path);
      agent.send(requestLine(settings, { args: { n } }));
      agents.push({ n, agent });
    }
    for (const { n, agent } of agents) {
      const answer = await agent.answer();
      assert.equal(typeof answer.id, 'string');
      if (n % 2 === 0) assert.deepEqual(answer.result, { n });
      else assert.equal(answer.error, `failed ${n}`);
    }
  } finally {
    await stopAnswering();
    host.endInput();
    assert.deepEqual(await host.waitExit(), { code: 0, signal: null });
    await host.stop();
    settings.cleanup();
  }
});
