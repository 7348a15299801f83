// The pure pieces behind the side panel, in Node: site patterns and their matching (host,
// *.host, ports, international names, case), the rules that keep managed tabs off blocked sites,
// the activity entry (which never holds a typed value, a file's bytes or a secret in an address),
// and the person's hold on a space as the book of spaces sees it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import '../../extension/text_budget.js';
import { ActivityLog, MAX_ENTRIES, activityEntry } from '../../extension/activity.js';
import { PAUSED, TAKEN_OVER, handBack, refuseIfPaused, takeOver } from '../../extension/person.js';
import { blockedSentence, parseSite, siteRegex, siteRules, siteVerdict } from '../../extension/site_policy.js';
import { SpaceBook } from '../../extension/spaces.js';

describe('a typed site', () => {
  const cases = [
    ['example.com', 'example.com'],
    ['  Example.COM ', 'example.com'],
    ['*.Example.com', '*.example.com'],
    ['example.com.', 'example.com'],
    ['bücher.de', 'xn--bcher-kva.de'],
    ['*.BÜCHER.de', '*.xn--bcher-kva.de'],
    ['https://Shop.Example.com:8443/cart?x=1', 'shop.example.com'],
    ['127.0.0.1', '127.0.0.1'],
    ['[::1]', '[::1]'],
    ['localhost', 'localhost'],
  ];
  for (const [typed, site] of cases) {
    test(`${JSON.stringify(typed)} is ${site}`, () => assert.deepEqual(parseSite(typed), { site }));
  }

  const refused = [
    ['', /Type a site first/],
    ['example.com:8080', /Leave out the port/],
    ['exa mple.com', /is not a site/],
    ['example.com/path', /is not a site/],
    ['*.', /is not a site/],
    ['*.*.example.com', /is not a site/],
    ['user@example.com', /is not a site/],
    ['*.[::1]', /no subdomains/],
  ];
  for (const [typed, error] of refused) {
    test(`${JSON.stringify(typed)} is refused`, () => assert.match(parseSite(typed).error, error));
  }
});

describe('which addresses a site blocks', () => {
  const lists = (user, blocked = [], allowOnly = []) => ({ user, blocked, allowOnly });
  const cases = [
    [lists(['example.com']), 'http://example.com/', 'person:example.com'],
    [lists(['example.com']), 'https://EXAMPLE.com:8443/a?b', 'person:example.com'],
    [lists(['example.com']), 'http://example.com./', 'person:example.com'],
    [lists(['example.com']), 'http://shop.example.com/', null],
    [lists(['example.com']), 'http://notexample.com/', null],
    [lists(['example.com']), 'http://example.com@evil.test/', null],
    [lists(['evil.test']), 'http://example.com@evil.test/', 'person:evil.test'],
    [lists(['*.example.com']), 'http://example.com/', 'person:*.example.com'],
    [lists(['*.example.com']), 'http://a.b.example.com:81/', 'person:*.example.com'],
    [lists(['*.example.com']), 'http://badexample.com/', null],
    [lists(['xn--bcher-kva.de']), 'http://BÜCHER.de/', 'person:xn--bcher-kva.de'],
    [lists(['127.0.0.1']), 'http://127.0.0.1:9000/', 'person:127.0.0.1'],
    [lists(['example.com']), 'about:blank', null],
    [lists(['example.com']), 'chrome://settings/', null],
    [lists(['example.com'], ['*.example.com']), 'http://example.com/', 'administrator:*.example.com'],
    [lists([], [], ['docs.test']), 'http://docs.test/x', null],
    [lists([], [], ['docs.test']), 'http://other.test/', 'allow-only:other.test'],
    [lists(['docs.test'], [], ['docs.test']), 'http://docs.test/', 'person:docs.test'],
  ];
  for (const [given, url, expected] of cases) {
    test(`${JSON.stringify(given)}: ${url}`, () => {
      const verdict = siteVerdict(url, given);
      assert.equal(verdict && `${verdict.by}:${verdict.site}`, expected);
    });
  }

  test('the sentence names the site and who blocked it', () => {
    assert.match(blockedSentence({ site: 'example.com', by: 'person' }), /blocked agents on example\.com/);
    assert.match(blockedSentence({ site: 'example.com', by: 'person' }), /person using this browser/);
    assert.match(blockedSentence({ site: 'a.test', by: 'administrator' }), /administrator blocked agents on a\.test/);
  });

  // The session rules' regular expressions must block exactly what the checks before a call block.
  test('each rule\'s expression matches the same addresses as the site', () => {
    const urls = [
      'http://example.com/', 'https://example.com:8443/x?y#z', 'http://example.com', 'http://example.com./',
      'http://shop.example.com/', 'http://a.b.example.com/', 'http://badexample.com/', 'http://example.com.evil.test/',
      'http://user:pw@example.com/', 'http://example.com@evil.test/', 'http://127.0.0.1:9000/', 'http://[::1]:80/',
    ];
    for (const site of ['example.com', '*.example.com', '127.0.0.1', '[::1]']) {
      const pattern = new RegExp(siteRegex(site));
      for (const url of urls) {
        const expected = siteVerdict(url, { user: [site], blocked: [], allowOnly: [] }) !== null;
        assert.equal(pattern.test(new URL(url).href), expected, `${site} on ${url}`);
      }
    }
  });

  test('rules are scoped to the managed tabs, and an allow-only list blocks the rest', () => {
    assert.deepEqual(siteRules({ user: ['a.test'], blocked: [], allowOnly: [] }, []), []);
    const rules = siteRules({ user: ['a.test'], blocked: ['*.b.test'], allowOnly: ['c.test'] }, [7, 9]);
    assert.deepEqual(rules.map((rule) => [rule.priority, rule.action.type]),
      [[1, 'block'], [2, 'allow'], [3, 'block'], [3, 'block']]);
    for (const rule of rules) assert.deepEqual(rule.condition.tabIds, [7, 9]);
    assert.equal(new Set(rules.map((rule) => rule.id)).size, rules.length);
  });
});

describe('an activity entry', () => {
  const secret = 'hunter2-secret';
  const cases = [
    ['fill', { locator: { name: 'Password' }, value: secret }, '"Password"'],
    ['fill', { ref: 'd4fz1k.e12', value: secret }, 'element d4fz1k.e12'],
    ['fill', { locator: { css: `input[value="${secret}"]` }, value: 'x' }, 'input[value=…]'],
    ['click', { locator: { role: 'button', name: 'Save' } }, '"Save" button'],
    ['click', { locator: { css: `a[href*='${secret}']` } }, 'a[href*=…]'],
    ['press_key', { locator: { name: 'Search' }, key: 'q' }, 'a character key at "Search"'],
    ['press_key', { locator: { name: 'Search' }, key: 'Shift+Enter' }, 'Shift+Enter at "Search"'],
    ['attach_file', { locator: { css: '#cv' }, filename: 'cv.pdf', base64: Buffer.from(secret).toString('base64') },
      'file "cv.pdf" into #cv'],
    ['create_space', { url: `https://shop.test/login?token=${secret}#${secret}` }, 'shop.test/login'],
    ['run_steps', { steps: [
      { action: 'fill', locator: { name: 'Email' }, value: secret },
      { action: 'select', locator: { css: '#fruit' }, value: secret },
      { action: 'navigate', url: `https://a.test/next?code=${secret}` },
      { action: 'wait_for', text: 'Welcome' },
    ] }, 'fill "Email", select #fruit, navigate a.test/next, wait'],
  ];
  for (const [tool, args, target] of cases) {
    test(`${tool} ${JSON.stringify(args).slice(0, 60)}`, () => {
      const entry = activityEntry({ time: 1, agentId: '0123456789abcdef', tool, args, spaceName: null });
      assert.equal(entry.target, target);
      assert.equal(entry.agent, 'agent 01234567');
      assert.ok(!JSON.stringify(entry).includes(secret), JSON.stringify(entry));
      assert.ok(!JSON.stringify(entry).includes(Buffer.from(secret).toString('base64')));
    });
  }

  test('an outcome never repeats a typed value', () => {
    const entry = activityEntry({
      time: 1, agentId: 'a', agentName: 'Tester', tool: 'run_steps', spaceName: 'shop',
      args: { steps: [{ action: 'select', locator: { css: '#fruit' }, value: secret }] },
      error: `Step 1 (select) failed: The select has no option "${secret}"; its options are "apple".`,
    });
    assert.equal(entry.agent, 'Tester');
    assert.equal(entry.ok, false);
    assert.equal(entry.outcome, 'Step 1 (select) failed: The select has no option "…"; its options are "apple".');
    assert.match(entry.target, / in shop$/);
  });

  test('the list keeps the newest entries first, up to its bound', () => {
    const log = new ActivityLog({ storage: null });
    for (let index = 0; index < MAX_ENTRIES + 10; index++) {
      log.add(activityEntry({ time: index, agentId: 'a', tool: 'list_spaces', args: {} }));
    }
    assert.equal(log.entries.length, MAX_ENTRIES);
    assert.equal(log.entries[0].time, MAX_ENTRIES + 9);
    assert.equal(log.entries.at(-1).time, 10);
  });
});

describe('the person\'s hold on a space', () => {
  const book = () => {
    let now = 1000;
    const spaces = new SpaceBook({ now: () => now, storage: null });
    return { spaces, tick: (ms) => { now += ms; }, now: () => now };
  };

  test('a taken-over space refuses every agent, shows the holder "user", and goes back to its agent', () => {
    const { spaces, now } = book();
    const space = spaces.add({ name: 's', windowId: 1, groupId: 2, tabId: 3, controller: 'agent-a' });
    takeOver(space);
    for (const agent of ['agent-a', 'agent-b']) {
      assert.throws(() => spaces.controlled(space.id, agent), { message: TAKEN_OVER });
      assert.throws(() => spaces.release(space.id, agent), { message: TAKEN_OVER });
      assert.equal(spaces.describe(space, agent).control, 'user');
    }
    assert.match(TAKEN_OVER, /taken over/);
    handBack(space, now());
    assert.equal(spaces.describe(space, 'agent-a').control, 'you');
    assert.equal(spaces.describe(space, 'agent-b').control, 'another agent');
    assert.equal(spaces.controlled(space.id, 'agent-a'), space);
  });

  test('a free space taken over is free again after the hand-back', () => {
    const { spaces, now } = book();
    const space = spaces.add({ name: 's', windowId: 1, groupId: 2, tabId: 3, controller: null });
    takeOver(space);
    handBack(space, now());
    assert.equal(spaces.describe(space, 'agent-b').control, 'none');
  });

  test('while paused, only connection_info and list_spaces answer', () => {
    for (const command of ['connection_info', 'list_spaces']) refuseIfPaused(true, command);
    for (const command of ['snapshot', 'click', 'create_space', 'request_control', 'list_tabs']) {
      assert.throws(() => refuseIfPaused(true, command), { message: PAUSED });
      refuseIfPaused(false, command);
    }
    assert.match(PAUSED, /paused/);
  });
});
