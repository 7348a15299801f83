// The extension's rules that decide what an agent may keep or read, in Node: which fields are
// protected, and which CSS selectors would probe their values (the page file's rules on what can be
// read of a field); which saved sequences are kept, and under which names; how the book of spaces
// stays right when Chrome's tabs change under a call (the last two against a mocked chrome.*); which
// path each frame of a tab gets from what its frames can tell; which elements are controls, and
// their roles.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pathsOfFrames } from '../../extension/frame_paths.js';
import { SpaceBook } from '../../extension/spaces.js';
import { SAVED_STEP_TOOLS } from '../../extension/tools/saved_steps.js';
import { SPACE_TOOLS } from '../../extension/tools/spaces.js';
import { TAB_TOOLS } from '../../extension/tools/tabs.js';
import '../../extension/page/protected.js';
import '../../extension/page/roles.js';

const { secretField, testsValue } = globalThis.quorvaneProtected;
const { roleOf, isControl, ariaState } = globalThis.quorvaneRoles;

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

describe('space bookkeeping when Chrome\'s tabs change under a call', () => {
  // Space "work" has group 5 with tabs 1, 2 and 3; chrome.* is mocked per case and logs its edits.
  function setUp(chromeParts) {
    const edits = [];
    globalThis.chrome = {
      tabs: {
        get: async (tabId) => ({ id: tabId, url: 'https://a.test/', active: tabId === 1, status: 'complete' }),
        remove: async (tabId) => edits.push(`remove ${tabId}`),
        ...chromeParts.tabs,
      },
      tabGroups: { get: async (groupId) => ({ id: groupId, windowId: 9 }), ...chromeParts.tabGroups },
      permissions: { contains: async () => true },
    };
    const book = new SpaceBook({ storage: null });
    const space = book.add({ name: 'work', windowId: 9, groupId: 5, tabId: 1, controller: 'agent' });
    book.placeTab(2, 5);
    book.placeTab(3, 5);
    const call = (tools, name, args = {}) => tools[name]({ args: { spaceId: space.id, ...args }, agentId: 'agent', book, signal: new AbortController().signal });
    return { book, space, edits, call };
  }
  const gone = (tabId) => new Error(`No tab with id: ${tabId}.`);
  const dragging = () => new Error('Tabs cannot be edited right now (user may be dragging a tab).');

  test('list_tabs drops a tab id that has just closed instead of failing', async () => {
    const { book, space, call } = setUp({ tabs: { get: async (tabId) => {
      if (tabId === 2) throw gone(2);
      return { id: tabId, url: 'https://a.test/', active: false, status: 'complete' };
    } } });
    assert.deepEqual((await call(TAB_TOOLS, 'list_tabs')).tabs.map((tab) => tab.tabId), [1, 3]);
    assert.deepEqual([...space.tabIds], [1, 3]);
    assert.equal(book.all().length, 1);
  });

  test('close_space closes the tabs that still exist, then forgets the space', async () => {
    const { book, edits, call } = setUp({ tabs: { remove: async (tabId) => {
      if (tabId === 2) throw gone(2);
      edits.push(`remove ${tabId}`);
    } } });
    assert.deepEqual(await call(SPACE_TOOLS, 'close_space'), { closed: true });
    assert.deepEqual(edits, ['remove 1', 'remove 3']);
    assert.deepEqual(book.all(), []);
  });

  test('close_space that cannot close a tab keeps the space and that tab managed', async () => {
    const { book, space, call } = setUp({ tabs: { remove: async (tabId) => {
      if (tabId === 3) throw new Error('Tabs in a saved group cannot be closed.');
    } } });
    await assert.rejects(call(SPACE_TOOLS, 'close_space'), {
      message: 'Some tabs of the space could not be closed, so it stays open. The browser failed: Tabs in a saved group cannot be closed.',
    });
    assert.equal(book.get(space.id), space);
  });

  test('a tab edit refused while a person drags a tab is retried until it goes through', async () => {
    let refusals = 2;
    const { edits, call } = setUp({ tabs: { remove: async (tabId) => {
      if (refusals-- > 0) throw dragging();
      edits.push(`remove ${tabId}`);
    } } });
    assert.deepEqual(await call(TAB_TOOLS, 'close_tab', { tabId: 2 }), { closed: true, spaceClosed: false });
    assert.deepEqual(edits, ['remove 2']);
  });

  test('open_tab on a space whose group is gone ends the space and leaves no tab behind', async () => {
    const { book, edits, call } = setUp({
      tabs: { create: async () => ({ id: 8, windowId: 9 }), group: async () => { throw new Error('No group with id: 5.'); } },
      tabGroups: { get: async () => { throw new Error('No group with id: 5.'); } },
    });
    await assert.rejects(call(TAB_TOOLS, 'open_tab', { url: 'https://a.test/next' }),
      { message: 'The tab group of this space was closed or ungrouped, which ended the space. Call create_space for a new one.' });
    assert.deepEqual(book.all(), []);
    assert.deepEqual(edits, []);
  });

  test('open_tab to a site that Chrome\'s site access leaves out is refused before any tab opens', async () => {
    const { edits, call } = setUp({ tabs: { create: async () => { edits.push('create'); return { id: 8 }; } } });
    globalThis.chrome.permissions.contains = async ({ origins }) => origins[0] !== 'https://bank.test/*';
    await assert.rejects(call(TAB_TOOLS, 'open_tab', { url: 'https://bank.test/login' }), {
      message: 'Chrome\'s site access for the extension leaves out bank.test, so agents cannot work there. ' +
        'The person can allow the site on the extension\'s details page (chrome://extensions).',
    });
    assert.deepEqual(edits, []);
  });

  test('open_tab whose group vanishes while the tab opens closes that tab', async () => {
    const { book, edits, call } = setUp({
      tabs: { create: async () => ({ id: 8, windowId: 9 }), group: async () => { throw new Error('No group with id: 5.'); } },
    });
    await assert.rejects(call(TAB_TOOLS, 'open_tab', { url: 'https://a.test/next' }), { message: /^The tab group of this space was closed/ });
    assert.deepEqual(edits, ['remove 8']);
    assert.equal(book.spaceOfTab(8), null);
  });
});

describe('frame paths from what each frame can tell', () => {
  // Frame 0 is the top document; [frameId, parentFrameId] for every frame Chrome knows.
  const tab = (...pairs) => [[0, -1], ...pairs].map(([frameId, parentFrameId]) => ({ frameId, parentFrameId }));
  // The answers: frameId -> what the frame said (index, windowIndex, children); null: no answer.
  const said = (answers) => Object.entries(answers).filter(([, result]) => result)
    .map(([frameId, result]) => ({ frameId: Number(frameId), result }));
  const cases = [
    ['frames of another origin, in window.frames, made in another order than the page shows them',
      tab([1, 0], [2, 0]), { 0: { children: [1, 0] }, 1: { windowIndex: 0 }, 2: { windowIndex: 1 } }, { 1: '0.2', 2: '0.1' }],
    ['a same-origin frame in a shadow tree reads its own place',
      tab([1, 0], [2, 0]), { 0: { children: [null, 0] }, 1: { index: 1 }, 2: { index: 2 } }, { 1: '0.1', 2: '0.2' }],
    ['the one frame of another origin in a shadow tree takes the one place left',
      tab([1, 0], [2, 0], [3, 0]), { 0: { children: [null, null, 0] }, 1: { index: 1 }, 2: {}, 3: { windowIndex: 0 } },
      { 1: '0.1', 2: '0.2', 3: '0.3' }],
    ['two frames of another origin in shadow trees cannot be told apart',
      tab([1, 0], [2, 0], [3, 0]), { 0: { children: [null, null, 0] }, 1: {}, 2: {}, 3: { windowIndex: 0 } }, { 3: '0.3' }],
    ['a frame that does not answer keeps the place left from the frame that cannot tell',
      tab([1, 0], [2, 0]), { 0: { children: [null, 0] }, 1: {}, 2: null }, {}],
    ['frames below a frame of another origin',
      tab([1, 0], [2, 1], [3, 1]), { 0: { children: [0] }, 1: { windowIndex: 0, children: [null, 0] }, 2: {}, 3: { windowIndex: 0 } },
      { 1: '0.1', 2: '0.1.1', 3: '0.1.2' }],
    ['the frames of a frame that does not answer (which still has the one place)',
      tab([1, 0], [2, 1]), { 0: { children: [0] }, 1: null, 2: { windowIndex: 0 } }, { 1: '0.1' }],
    ['two frames that claim one place (the page changed meanwhile)',
      tab([1, 0], [2, 0]), { 0: { children: [0, 1] }, 1: { index: 1 }, 2: { windowIndex: 0 } }, {}],
    ['a frame the parent does not count (an embedded object)',
      tab([1, 0], [2, 0]), { 0: { children: [null] }, 1: { windowIndex: 0 }, 2: {} }, {}],
  ];
  for (const [what, links, answers, expected] of cases) {
    test(what, () => {
      const paths = pathsOfFrames(said(answers), links);
      assert.deepEqual(Object.fromEntries([...paths].filter(([frameId]) => frameId !== 0)), expected);
      assert.equal(paths.get(0), '0');
    });
  }
});

describe('controls and their roles', () => {
  // An element as the rules read it: its name, attributes, and the properties they use.
  const element = (localName, attributes = {}, properties = {}) => ({
    localName, type: 'text', multiple: false, size: 0, isContentEditable: false, ...properties,
    getAttribute: (name) => attributes[name] ?? null,
    hasAttribute: (name) => name in attributes,
  });
  const cases = [
    ['a link', element('a', { href: '/x' }), 'link', true],
    ['an anchor without an address', element('a'), 'generic', false],
    ['a button', element('button'), 'button', true],
    ['a summary', element('summary'), 'button', true],
    ['a select', element('select'), 'combobox', true],
    ['a select that shows a list', element('select', {}, { size: 4 }), 'listbox', true],
    ['a textarea', element('textarea'), 'textbox', true],
    ['a text field', element('input'), 'textbox', true],
    ['a hidden input', element('input', { type: 'hidden' }, { type: 'hidden' }), 'textbox', false],
    ['a range input', element('input', {}, { type: 'range' }), 'slider', true],
    ['a number input', element('input', {}, { type: 'number' }), 'spinbutton', true],
    ['a search input', element('input', {}, { type: 'search' }), 'searchbox', true],
    ['a checkbox input', element('input', {}, { type: 'checkbox' }), 'checkbox', true],
    ['an autocomplete option', element('div', { role: 'option' }), 'option', true],
    ['a switch', element('div', { role: 'switch' }), 'switch', true],
    ['a tree item', element('li', { role: 'treeitem' }), 'treeitem', true],
    ['a slider', element('div', { role: 'slider' }), 'slider', true],
    ['a spin button', element('div', { role: 'spinbutton' }), 'spinbutton', true],
    ['a search box', element('div', { role: 'searchbox' }), 'searchbox', true],
    ['a menu item with a check', element('div', { role: 'menuitemcheckbox' }), 'menuitemcheckbox', true],
    ['a menu item with a radio', element('div', { role: 'menuitemradio' }), 'menuitemradio', true],
    ['a grid cell', element('td', { role: 'gridcell' }), 'gridcell', true],
    ['a role written with capitals and a fallback', element('div', { role: ' Switch checkbox' }), 'switch', true],
    ['a role that is no widget', element('div', { role: 'dialog' }), 'dialog', false],
    ['an editable region', element('div', { contenteditable: '' }, { isContentEditable: true }), 'textbox', true],
    ['a plain-text editable region', element('div', { contenteditable: 'plaintext-only' }, { isContentEditable: true }), 'textbox', true],
    ['a region made not editable', element('div', { contenteditable: 'false' }), 'generic', false],
    ['an element the Tab key reaches', element('div', { tabindex: '0' }), 'generic', true],
    ['an element only a script can focus', element('div', { tabindex: '-1' }), 'generic', false],
    ['a plain element', element('div'), 'generic', false],
  ];
  for (const [what, given, role, control] of cases) {
    test(`${what}: role ${role}, ${control ? 'a control' : 'not a control'}`, () => {
      assert.equal(roleOf(given), role);
      assert.equal(isControl(given), control);
    });
  }

  const states = [
    ['a switch that is on', element('button', { role: 'switch', 'aria-checked': 'true' }), ['checked']],
    ['a switch that is off', element('div', { role: 'switch', 'aria-checked': 'false' }), []],
    ['a checkbox half checked', element('div', { role: 'checkbox', 'aria-checked': 'mixed' }), ['mixed']],
    ['a menu item with its radio on', element('div', { role: 'menuitemradio', 'aria-checked': 'TRUE' }), ['checked']],
    ['a chosen option', element('div', { role: 'option', 'aria-selected': 'true' }), ['selected']],
    ['a grid cell not chosen', element('td', { role: 'gridcell', 'aria-selected': 'false' }), []],
    ['a slider with a value text', element('div', { role: 'slider', 'aria-valuenow': '3', 'aria-valuetext': 'Medium' }), ['value="Medium"']],
    ['a spin button with a number', element('div', { role: 'spinbutton', 'aria-valuenow': '7' }), ['value="7"']],
    ['a native checkbox given a role (its own state counts)', element('input', { role: 'switch', 'aria-checked': 'true' }, { type: 'checkbox' }), []],
    ['a button that says it is checked', element('button', { 'aria-checked': 'true' }), []],
  ];
  for (const [what, given, expected] of states) {
    test(`the state of ${what}`, () => assert.deepEqual(ariaState(given), expected));
  }
});
