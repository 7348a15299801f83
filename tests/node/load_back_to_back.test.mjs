// 32 agents, each calling the real native host back to back: twice as many as it serves at once.
// Connections beyond the 16 being served wait in the listen backlog until a permit returns, so
// every call gets its own answer and none is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, requestLine, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');

const AGENTS = 32;
const CALLS = 15;

test(`${AGENTS} agents making ${CALLS} calls each back to back: none refused`, { timeout: 120000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  host.onFrame((f) => {
    if (f.type === 'request' && f.args?.token) host.respond(f, { result: { token: f.args.token } });
  });

  const refused = [];
  await Promise.all(Array.from({ length: AGENTS }, async (_, agent) => {
    for (let call = 0; call < CALLS; ++call) {
      const token = `agent ${agent} call ${call}`;
      const result = await exchange(host.socket, requestLine(settings, 'list_spaces', { token }), { timeout: 20000 });
      const answer = answerOf(result);
      if (answer === null) { refused.push(`${token}: ${result.error ?? 'closed without an answer'}`); continue; }
      assert.deepEqual(answer.result, { token }, `${token} got ${JSON.stringify(answer)}`);
    }
  }));
  assert.deepEqual(refused, [], `${refused.length} of ${AGENTS * CALLS} calls refused`);
  assert.ok(host.alive(), host.stderr);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
