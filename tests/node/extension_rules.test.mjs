// The extension's rules that decide what an agent may keep or read, in Node: which fields are
// protected, and which CSS selectors would probe their values (the page file's rules on what can be
// read of a field); which saved sequences are kept, and under which names (against a mocked
// chrome.*).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SpaceBook } from '../../extension/spaces.js';
import { SAVED_STEP_TOOLS } from '../../extension/tools/saved_steps.js';
import '../../extension/page/protected.js';

const { secretField, testsValue } = globalThis.quorvaneProtected;

describe('protected fields', () => {
  const input = (more) => ({ tag: 'input', type: 'text', ...more });
  const cases = [
    ['a password field', input({ type: 'password' }), true],
    ['a shown password: text, autocomplete current-password', input({ autocomplete: 'current-password' }), true],
    ['a shown password: text, named password', input({ labels: ['password', 'pw', '', ''] }), true],
    ['a shown password: text, id userPwd', input({ labels: ['', 'userPwd'] }), true],
    ['a field masked by CSS', input({ textSecurity: 'disc' }), true],
    ['a field with the CSS mask off', input({ textSecurity: 'none' }), false],
    ['a one-time code by autocomplete', input({ autocomplete: 'one-time-code' }), true],
    ['a one-time code by name', input({ labels: ['otp_code'] }), true],
    ['a one-time code by label', input({ labels: ['', '', '', '', 'One-time code'] }), true],
    ['a verification code by placeholder', input({ labels: ['', '', '', 'Verification code'] }), true],
    ['one of six split code boxes', input({ type: 'tel', maxLength: 1, boxes: 6 }), true],
    ['one of three date boxes', input({ maxLength: 2, boxes: 3 }), false],
    ['a card number by autocomplete', input({ autocomplete: 'cc-number' }), true],
    ['a card number by name', input({ labels: ['cardNumber'] }), true],
    ['a card security code by name', input({ labels: ['cvc'] }), true],
    ['a card expiry select', { tag: 'select', autocomplete: 'cc-exp-month' }, true],
    ['a PIN field', input({ type: 'number', labels: ['', '', 'PIN'] }), true],
    ['a plain text field', input({ labels: ['q', 'search', 'Search'] }), false],
    ['words that only contain a secret word', input({ labels: ['footprint', 'passport', 'shipping', 'compass'] }), false],
    ['a checkbox labelled PIN', input({ type: 'checkbox', labels: ['', '', '', '', 'Pin to top'] }), false],
    ['a button', { tag: 'button', labels: ['password'] }, false],
  ];
  for (const [what, field, expected] of cases) {
    test(`${what}: ${expected ? 'protected' : 'not protected'}`, () => {
      assert.equal(secretField(field), expected);
    });
  }

  const selectors = [
    ['input[value^="s"]', true],
    ['INPUT[VALUE$=x]', true],
    ['form:has(input[value*="a"])', true],
    ['input[ value ]', true],
    ['input[*|value="a"]', true],
    ['input[v\\61lue^=a]', true],
    ['input[val\\ue="a"]', true],
    ['input[data-value="a"]', false],
    ['input[name="value"]', false],
    ['#value, .value', false],
  ];
  for (const [css, expected] of selectors) {
    test(`the selector ${css} ${expected ? 'tests' : 'does not test'} the value attribute`, () => {
      assert.equal(testsValue(css), expected);
    });
  }
});

// chrome.storage.local keeps JSON text, as Chrome's own storage does; the one tab shows PAGE.
const PAGE = 'https://shop.test/cart';
function mockChrome() {
  let stored = '{}';
  globalThis.chrome = {
    tabs: { get: async (tabId) => ({ id: tabId, url: PAGE }) },
    storage: {
      local: {
        get: async (key) => ({ [key]: JSON.parse(stored)[key] }),
        set: async (items) => {
          stored = JSON.stringify({ ...JSON.parse(stored), ...items });
        },
      },
    },
  };
  const book = new SpaceBook({ storage: null });
  const space = book.add({ name: 'shop', windowId: 1, groupId: 2, tabId: 3, controller: 'agent' });
  return (name, args) => SAVED_STEP_TOOLS[name]({ args: { spaceId: space.id, tabId: 3, ...args }, agentId: 'agent', book });
}

const CLICK = { action: 'click', locator: { css: '#buy' } };

describe('saved sequences', () => {
  const names = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf', 'plain name'];
  for (const name of names) {
    test(`the name ${JSON.stringify(name)} is kept, listed, run and forgotten`, async () => {
      const call = mockChrome();
      assert.deepEqual(await call('save_steps', { name, steps: [CLICK] }),
        { origin: 'https://shop.test', name, stepCount: 1, replaced: false });
      assert.equal((await call('save_steps', { name, steps: [CLICK, CLICK] })).replaced, true);
      const listed = await call('list_saved_steps', {});
      assert.deepEqual(listed.names, [name]);
      assert.deepEqual(listed.sequences[0].steps, [CLICK, CLICK]);
      assert.deepEqual(await call('forget_steps', { name }), { origin: 'https://shop.test', name, forgotten: true });
      assert.deepEqual((await call('list_saved_steps', {})).names, []);
      await assert.rejects(call('forget_steps', { name }), { message: new RegExp(`^No sequence named ${JSON.stringify(name).replace(/[$()*+.?[\\\]^{|}]/g, '\\$&')} is saved`) });
    });
  }

  test('an unknown name is not found through the prototype', async () => {
    const call = mockChrome();
    await call('save_steps', { name: 'real', steps: [CLICK] });
    await assert.rejects(call('run_saved_steps', { name: 'toString' }), { message: /^No sequence named "toString" is saved for https:\/\/shop\.test\./ });
  });

  const refused = [
    ['a ref', [CLICK, { action: 'fill', ref: 'd1x.e4', value: 'x' }],
      'Step 2 (fill) uses a ref. Saved sequences need locators; refs are valid only for the page that gave them.'],
    ['a ref to scroll', [{ action: 'scroll', ref: 'd1x.e4', direction: 'down' }], /^Step 1 \(scroll\) uses a ref\./],
    ['a navigate address that is no URL', [{ action: 'navigate', url: 'checkout' }], 'Step 1 (navigate): The address is not a valid URL.'],
    ['a navigate address that is no web page', [{ action: 'navigate', url: 'file:///etc/passwd' }],
      'Step 1 (navigate): Only HTTP and HTTPS addresses can be opened.'],
    ['a wait_for address that is no URL', [CLICK, { action: 'wait_for', url: 'done' }], 'Step 2 (wait_for): The address is not a valid URL.'],
  ];
  for (const [what, steps, message] of refused) {
    test(`a sequence with ${what} is refused and not saved`, async () => {
      const call = mockChrome();
      await assert.rejects(call('save_steps', { name: 'bad', steps }), { message });
      assert.deepEqual((await call('list_saved_steps', {})).names, []);
    });
  }
});
