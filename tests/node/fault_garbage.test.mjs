// A thousand connections that send garbage: the host answers none of them, keeps serving, and
// gives back every descriptor it took.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { makeSettings } from './lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, requestLine, waitUntil, modeMissing } from './lib/fault_host.mjs';

const skip = modeMissing('native-host');

function garbage(i, settings) {
  switch (i % 8) {
    case 0: return Buffer.alloc(0);                                   // connect and close
    case 1: return randomBytes(1 + (i % 700));                        // noise without a line feed
    case 2: return Buffer.concat([randomBytes(i % 300), Buffer.from('\n')]);
    case 3: return Buffer.from('{"secret":"' + 'f'.repeat(64) + '"}\n');
    case 4: return Buffer.from(requestLine({ secret: settings.secret.toUpperCase() }, 'list_spaces'));
    case 5: return Buffer.from('[' .repeat(5000) + '\n');
    case 6: return Buffer.alloc(262145 + (i % 3), 0x61);              // over the limit
    default: return Buffer.from(requestLine(settings, 'list_spaces').slice(0, 40));  // cut short
  }
}

test('a thousand connections sending garbage: no answer, no crash, no descriptor left', { timeout: 120000, skip }, async (t) => {
  const settings = makeSettings();
  t.after(settings.cleanup);
  const host = new HostProcess(settings);
  t.after(() => host.kill());
  await host.handshake();
  const baseline = host.fdCount();

  let answered = 0;
  const batch = 50;
  for (let start = 0; start < 1000; start += batch) {
    const results = await Promise.all(Array.from({ length: batch }, (_, k) => {
      const bytes = garbage(start + k, settings);
      // Half the peers close their side after writing; the rest wait for the host to close.
      return exchange(host.socket, bytes, {
        timeout: 10000,
        onConnect: (c) => { if ((start + k) % 2) c.end(); },
      });
    }));
    for (const r of results) {
      assert.equal(r.closed, true, 'a connection stayed open past 10 s');
      if (r.data !== '') answered++;
    }
    assert.ok(host.alive(), `host ended: ${host.stderr}`);
  }
  assert.equal(answered, 0);
  assert.equal(host.frames.filter((f) => f.type === 'request' && !f.args?.probe).length, 0);

  await waitUntil(() => host.fdCount() <= baseline, 5000, `descriptors back to ${baseline} (now ${host.fdCount()})`);
  host.onFrame((f) => { if (f.type === 'request') host.respond(f, { result: 'still here' }); });
  assert.equal(answerOf(await exchange(host.socket, requestLine(settings, 'list_spaces')))?.result, 'still here');
  assert.deepEqual(await host.stop(), { code: 0, signal: null });
});
