// The extension's pure pieces, in Node: cutting page text by code points within a byte budget,
// fitting any reply into the host's frame, the control lease, which space a tab belongs to,
// address comparison and the time limit of a step.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import '../../extension/text_budget.js';
import { MAX_FRAME_BYTES, fitReply } from '../../extension/reply_budget.js';
import { DEFAULT_LEASE_MS, leaseHolder, leaseLength } from '../../extension/lease.js';
import { SpaceBook } from '../../extension/spaces.js';
import { sameUrl } from '../../extension/url_match.js';
import { withinTime } from '../../extension/tools/step_time.js';

const { cut, jsonBytes } = globalThis.quorvaneText;
const frameBytes = (message) => Buffer.byteLength(JSON.stringify(message));
const wellFormed = (text) => text.isWellFormed();

describe('cutting page text', () => {
  const cases = [
    { text: 'ab\u{1F600}cd', limits: { maxUnits: 3 }, kept: 'ab', cut: true },
    { text: 'ab\u{1F600}cd', limits: { maxUnits: 4 }, kept: 'ab\u{1F600}', cut: true },
    { text: 'abc', limits: { maxUnits: 3 }, kept: 'abc', cut: false },
    { text: '中文字', limits: { maxBytes: 7 }, kept: '中文', cut: true },
    { text: 'a"b', limits: { maxBytes: 2 }, kept: 'a', cut: true },
    { text: 'x\ud83d', limits: {}, kept: 'x\ufffd', cut: false },
    { text: '\ud83dx', limits: { maxUnits: 1 }, kept: '\ufffd', cut: true },
  ];
  for (const { text, limits, kept, cut: wasCut } of cases) {
    test(`${JSON.stringify(text)} within ${JSON.stringify(limits)}`, () => {
      assert.deepEqual(cut(text, limits), [kept, wasCut]);
    });
  }

  test('sizes count the JSON text as the connector writes it', () => {
    assert.equal(jsonBytes('a"\\\n\u0001é中\u{1F600}'), 1 + 2 + 2 + 2 + 6 + 2 + 3 + 4);
    const sample = 'tab\there "quoted" \u0007 é 中 \u{1F600} \u2028';
    assert.equal(jsonBytes(sample) + 2, Buffer.byteLength(JSON.stringify(sample)));
  });
});

describe('fitting a reply into one frame', () => {
  test('a reply that fits is sent as it is, with lone surrogates replaced', () => {
    assert.deepEqual(fitReply({ id: 'i', result: { name: 'smile \ud83d', n: 1 } }),
      { id: 'i', result: { name: 'smile \ufffd', n: 1 } });
  });

  test('the longest strings are cut until the reply fits, and marked', () => {
    const reply = fitReply({
      id: 'i',
      result: {
        url: 'http://a.test/',
        text: '漢'.repeat(100000),
        controls: [{ ref: 'e1', name: 'Notes', value: '\u{1F600}'.repeat(200000) }, { ref: 'e2', name: 'OK' }],
      },
    });
    assert.ok(frameBytes(reply) <= MAX_FRAME_BYTES);
    assert.equal(reply.result.truncated, true);
    assert.equal(reply.result.controls[0].truncated, true);
    assert.equal(reply.result.controls[1].truncated, undefined);
    assert.equal(reply.result.url, 'http://a.test/');
    assert.ok(wellFormed(reply.result.controls[0].value) && wellFormed(reply.result.text));
    assert.ok(reply.result.text.length > 20000);
  });

  test('a reply too large in structure alone becomes an error', () => {
    const reply = fitReply({ id: 'i', result: Array.from({ length: 100000 }, (_, n) => ({ n })) });
    assert.deepEqual(reply, { id: 'i', error: 'The result is too large to send to the connector.' });
  });
});

describe('the control lease', () => {
  const space = { controller: 'a', lastActive: 1000 };
  const cases = [
    { agent: 'a', now: 1000 + DEFAULT_LEASE_MS * 2, holder: 'you' },
    { agent: 'b', now: 1000 + DEFAULT_LEASE_MS - 1, holder: 'another agent' },
    { agent: 'b', now: 1000 + DEFAULT_LEASE_MS, holder: 'lapsed' },
  ];
  for (const { agent, now, holder } of cases) {
    test(`${agent} at ${now} sees ${holder}`, () => {
      assert.equal(leaseHolder(space, agent, now, DEFAULT_LEASE_MS), holder);
    });
  }

  test('a free space has no holder', () => {
    assert.equal(leaseHolder({ controller: null, lastActive: 0 }, 'a', 5, 10), 'none');
  });

  test('only a positive whole number replaces the default length', () => {
    for (const value of [undefined, 0, -5, 1.5, '4000', null]) assert.equal(leaseLength(value), DEFAULT_LEASE_MS);
    assert.equal(leaseLength(4000), 4000);
  });
});

describe('spaces under a lease', () => {
  const LEASE = 60000;
  const setUp = () => {
    const clock = { now: 1000 };
    const book = new SpaceBook({ now: () => clock.now, storage: null });
    book.leaseMs = LEASE;
    const space = book.add({ name: 'docs', windowId: 1, groupId: 2, tabId: 3, controller: 'agent-a' });
    return { clock, book, space };
  };

  test('another agent is refused while the holder is active, and takes over once it was idle for the lease', () => {
    const { clock, book, space } = setUp();
    clock.now += LEASE - 1000;
    assert.throws(() => book.controlled(space.id, 'agent-b'),
      { message: 'Another agent controls this space. It becomes free when that agent releases it, or after 60 s ' +
        'without activity (in about 1 s). The user can step in now in the extension\'s side panel (its toolbar ' +
        'button): Take over or Close space.' });
    assert.deepEqual(book.describe(space, 'agent-b'),
      { spaceId: space.id, name: 'docs', tabCount: 1, control: 'another agent', controlFreeInMs: 1000 });
    clock.now += 1000;
    assert.equal(book.describe(space, 'agent-b').control, 'none');
    assert.equal(book.controlled(space.id, 'agent-b'), space);
    assert.equal(book.describe(space, 'agent-b').control, 'you');
    assert.throws(() => book.controlled(space.id, 'agent-a'), { message: /^Another agent controls this space/ });
  });

  test('every act renews the holder\'s lease', () => {
    const { clock, book, space } = setUp();
    clock.now += LEASE - 1;
    book.controlled(space.id, 'agent-a');
    clock.now += LEASE - 1;
    assert.throws(() => book.controlled(space.id, 'agent-b'), { message: /^Another agent controls this space/ });
  });

  test('release: the holder always, another agent only after the lease, the user by hand', () => {
    const { clock, book, space } = setUp();
    assert.throws(() => book.release(space.id, 'agent-b'), { message: /^Another agent controls this space\. It becomes free / });
    clock.now += LEASE;
    assert.equal(book.release(space.id, 'agent-b').controller, null);
    book.controlled(space.id, 'agent-a');
    book.releaseByUser(space.id);
    assert.equal(book.describe(space, 'agent-b').control, 'none');
  });
});

describe('a refusal names who holds the space', () => {
  const cases = [
    { client: 'claude', session: 'checkout', who: ': session "checkout" (a Claude agent).' },
    { client: 'codex', who: ': a Codex agent.' },
    { client: 'gemini', who: ': a Gemini agent.' },
    { client: 'other', session: 'x', who: ': session "x" (an agent).' },
    { client: undefined, session: 'y', who: ': session "y".' },
    { client: undefined, who: '.' },
  ];
  for (const { client, session, who } of cases) {
    test(`${client} ${session}`, () => {
      const book = new SpaceBook({ now: () => 0, storage: null });
      const space = book.add({ name: 'docs', windowId: 1, groupId: 2, tabId: 3, controller: 'agent-a' });
      if (session) space.sessionNames.set('agent-a', session);
      book.noteClient('agent-a', client);
      assert.throws(() => book.controlled(space.id, 'agent-b'), { message: new RegExp(`^Another agent controls this space${
        who.replace(/[().]/g, '\\$&')} It becomes free`) });
    });
  }

  test('the kinds of agents are kept with the book, so a new service worker still names them', async () => {
    const saved = {};
    const storage = /** @type {any} */ ({
      get: async (keys) => Object.fromEntries(keys.filter((key) => key in saved).map((key) => [key, saved[key]])),
      set: async (values) => Object.assign(saved, structuredClone(values)),
    });
    const first = new SpaceBook({ now: () => 0, storage });
    await first.loaded;
    const space = first.add({ name: 'docs', windowId: 1, groupId: 2, tabId: 3, controller: 'agent-a' });
    first.noteClient('agent-a', 'claude');
    await first.save();
    const second = new SpaceBook({ now: () => 0, storage });
    await second.loaded;
    assert.equal(second.clientOf('agent-a'), 'claude');
    assert.throws(() => second.controlled(space.id, 'agent-b'), { message: /^Another agent controls this space: a Claude agent\. / });
  });

  test('control that changes hands forgets the former holder\'s kind until the new one is noted', () => {
    const clock = { now: 0 };
    const book = new SpaceBook({ now: () => clock.now, storage: null });
    book.leaseMs = 1000;
    const space = book.add({ name: 'docs', windowId: 1, groupId: 2, tabId: 3, controller: 'agent-a' });
    book.noteClient('agent-a', 'codex');
    clock.now = 1000;
    book.controlled(space.id, 'agent-b');
    assert.throws(() => book.controlled(space.id, 'agent-c'), { message: /^Another agent controls this space\. / });
    book.noteClient('agent-b', 'gemini');
    assert.throws(() => book.controlled(space.id, 'agent-c'), { message: /^Another agent controls this space: a Gemini agent\. / });
  });
});

describe('spaces follow their tab groups', () => {
  // Space A has group 10 with tabs 1 and 2; space B has group 20 with tab 3; group 30 is the person's.
  const setUp = () => {
    const book = new SpaceBook({ storage: null });
    const a = book.add({ name: 'a', windowId: 1, groupId: 10, tabId: 1, controller: 'agent-a' });
    book.placeTab(2, 10);
    const b = book.add({ name: 'b', windowId: 1, groupId: 20, tabId: 3, controller: 'agent-b' });
    const where = () => Object.fromEntries(book.all().map((space) => [space.name, [...space.tabIds].sort()]));
    return { book, a, b, where };
  };
  const cases = [
    ['a tab dragged into another space\'s group moves to that space only', (book) => book.placeTab(2, 20), { a: [1], b: [2, 3] }],
    ['a tab dragged out of every group leaves every space', (book) => book.placeTab(2, -1), { a: [1], b: [3] }],
    ['a tab dragged into the person\'s own group leaves every space', (book) => book.placeTab(1, 30), { a: [2], b: [3] }],
    ['a space whose last tab leaves has none', (book) => book.placeTab(3, -1), { a: [1, 2], b: [] }],
    ['a tab the person drags into a space\'s group joins it', (book) => book.placeTab(7, 20), { a: [1, 2], b: [3, 7] }],
    ['a closed tab is forgotten; an unknown id changes nothing', (book) => { book.forgetTab(2); book.forgetTab(99); }, { a: [1], b: [3] }],
    ['a replaced tab keeps its space under the new id', (book) => book.replaceTab(8, 3), { a: [1, 2], b: [8] }],
  ];
  for (const [what, change, expected] of cases) {
    test(what, () => {
      const { book, where } = setUp();
      change(book);
      assert.deepEqual(where(), expected);
    });
  }

  // A space that lost its last tab or its group is settled against Chrome's groups a moment later.
  const settling = [
    ['its last tab left and the group is gone: the space ends', (book) => book.placeTab(3, -1), null, { a: [1, 2] }],
    ['the person ungrouped or closed the group: the space ends', (book) => book.groupRemoved(20), null, { a: [1, 2] }],
    ['the group moved to another window: the space keeps its tabs',
      (book) => { book.placeTab(3, -1); book.groupRemoved(20); }, [3], { a: [1, 2], b: [3] }],
    ['the group came back with a tab of another space', (book) => book.groupRemoved(20), [3, 2], { a: [1], b: [2, 3] }],
  ];
  for (const [what, change, groupTabIds, expected] of settling) {
    test(what, () => {
      const { book, b, where } = setUp();
      change(book);
      assert.deepEqual(book.takeUnsettled(), [b]);
      book.settle(b, groupTabIds);
      assert.deepEqual(where(), expected);
      assert.deepEqual(book.takeUnsettled(), []);
    });
  }

  test('a space closed by a tool before it settles stays closed', () => {
    const { book, b, where } = setUp();
    book.placeTab(3, -1);
    book.remove(b);
    assert.deepEqual(book.takeUnsettled(), []);
    book.settle(b, [3]);
    assert.deepEqual(where(), { a: [1, 2] });
  });

  test('a moved tab is refused to the space it left', () => {
    const { book, a, b } = setUp();
    book.placeTab(2, 20);
    assert.throws(() => book.managedTab(a, 2), { message: 'The tab is not managed by this space.' });
    assert.equal(book.managedTab(b, 2), 2);
    assert.equal(book.spaceOfTab(2), b);
  });
});

describe('comparing addresses', () => {
  const cases = [
    ['https://a.test', 'https://a.test/', true],
    ['HTTPS://A.test:443/x', 'https://a.test/x', true],
    ['https://a.test/x', 'https://a.test/x/', false],
    ['https://a.test/?q=1', 'https://a.test/?q=2', false],
    ['not a url', 'not a url', true],
  ];
  for (const [a, b, same] of cases) {
    test(`${a} and ${b}`, () => assert.equal(sameUrl(a, b), same));
  }
});

describe('the time limit of a step', () => {
  test('a step that ends in time gives its value', async () => {
    const outcome = await withinTime(async () => 7, new AbortController().signal, Date.now() + 1000);
    assert.deepEqual(outcome, { finished: true, value: 7 });
  });

  test('a step still running at the stop time is stopped, and its waits are aborted', async () => {
    let seen;
    const outcome = await withinTime((signal) => new Promise((resolve, reject) => {
      seen = signal;
      signal.addEventListener('abort', () => reject(signal.reason));
    }), new AbortController().signal, Date.now() + 50);
    assert.deepEqual(outcome, { finished: false });
    assert.equal(seen.aborted, true);
  });

  test('a step that fails rejects with its error', async () => {
    await assert.rejects(withinTime(async () => {
      throw new Error('no such element');
    }, new AbortController().signal, Date.now() + 1000), /no such element/);
  });
});
