// The extension's rules that decide what an agent may keep or read, in Node against a mocked
// chrome.*: which saved sequences are kept and under which names.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SpaceBook } from '../../extension/spaces.js';
import { SAVED_STEP_TOOLS } from '../../extension/tools/saved_steps.js';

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
