// Load: more than 16 agents calling the real native host concurrently for 10 s, against a
// scripted extension that answers in random order, after random delays, and sometimes never.
// Every call must end with exactly its own answer, the expiry, or (over 16 at once) a closed
// connection; the host's memory must stay flat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, kExpired, requestLine, sleep, waitUntil, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');

const AGENTS = 24;
const SECONDS = 10;

test(`${AGENTS} agents for ${SECONDS} s: own answer or expiry, never another's; memory flat`, { timeout: 90000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();

  const ignored = new Set();   // request ids the extension never answers
  const timers = new Set();
  host.onFrame((f) => {
    if (f.type !== 'request') return;
    if (Math.random() < 0.02) { ignored.add(f.id); return; }
    const timer = setTimeout(() => {
      timers.delete(timer);
      host.respond(f, { result: { token: f.args.token }, extra: f.args.token.length });
    }, Math.random() * 200);
    timers.add(timer);
  });
  t.after(() => timers.forEach(clearTimeout));

  const counts = { answered: 0, expired: 0, refused: 0 };
  const rss = [];
  const sampler = setInterval(() => rss.push(host.rssKiB()), 500);
  t.after(() => clearInterval(sampler));
  const end = Date.now() + SECONDS * 1000;
  let serial = 0;
  await Promise.all(Array.from({ length: AGENTS }, async (_, agent) => {
    while (Date.now() < end) {
      const token = `agent ${agent} call ${serial++}`;
      const result = await exchange(host.socket, requestLine(settings, 'list_spaces', { token }), { timeout: 20000 });
      assert.equal(result.closed, true, `${token}: no end within 20 s`);
      const answer = answerOf(result);
      if (answer === null) { counts.refused++; await sleep(20); continue; }
      if (answer.error !== undefined) {
        assert.equal(answer.error, kExpired, token);
        counts.expired++;
      } else {
        assert.deepEqual(answer.result, { token }, `${token} got someone else's answer`);
        assert.equal(answer.extra, token.length);
        counts.answered++;
      }
    }
  }));
  clearInterval(sampler);

  assert.ok(host.alive(), host.stderr);
  assert.ok(counts.answered > 100, JSON.stringify(counts));
  // Exactly the ignored requests whose agents waited were cancelled, each once. The host queues
  // "cancel" before it answers the agent, but the two travel different ways: let the frames land.
  const cancelled = () => host.frames.filter((f) => f.type === 'cancel').map((f) => f.id);
  await waitUntil(() => cancelled().length >= counts.expired, 5000, 'the last cancels');
  const cancels = cancelled();
  assert.equal(new Set(cancels).size, cancels.length, 'a request was cancelled twice');
  for (const id of cancels) assert.ok(ignored.has(id), `cancel for an answered request ${id}`);
  assert.equal(cancels.length, counts.expired);
  // Memory: late samples within a generous bound of the early ones.
  const early = Math.max(...rss.slice(2, 6));
  const late = Math.max(...rss.slice(-4));
  assert.ok(late <= early * 1.5 + 8192, `host RSS grew from ${early} KiB to ${late} KiB`);
  t.diagnostic(`calls ${JSON.stringify(counts)}, host RSS ${early} -> ${late} KiB`);
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
