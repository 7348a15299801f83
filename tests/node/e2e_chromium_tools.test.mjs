// Every tool family end to end: an MCP agent drives `chrome-quorvane mcp`, the native host and the
// companion extension in headless Chromium, on small local pages that each show one difficulty
// (frames, a shadow root, a select, a key listener, a drop zone, a file input, a slow download).
// The pages write what they observed into their own text, and the tests read it back through
// `snapshot`. One browser serves the whole file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectAgent, installConnector, resultValue, waitForConnection } from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, chromiumAvailable, launchChromium, eventually } from './lib/e2e_chromium.mjs';
import { DevTools } from './lib/e2e_devtools.mjs';
import { SMALL_FILE_TEXT, startToolPages } from './lib/e2e_tool_pages.mjs';
import { controlsOf, parseControl } from './lib/snapshot_text.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;
const FIXTURE_EXTENSIONS = ['receiver', 'popup_only']
  .map((name) => fileURLToPath(new URL(`./fixtures/extensions/${name}`, import.meta.url)));



describe('every tool family in real Chromium', { skip, timeout: 280000 }, () => {
  const run = {};

  // The parsed result of a successful call; a failed call throws its text.
  async function call(name, args = {}) {
    const result = await run.agent.client.callTool({ name, arguments: args });
    if (result.isError) throw new Error(`${name}: ${result.content?.[0]?.text}`);
    return resultValue(result);
  }

  // The text of a call that must fail.
  async function refusal(name, args = {}) {
    const result = await run.agent.client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, `${name} succeeded: ${result.content?.[0]?.text}`);
    return result.content[0].text;
  }

  async function space(path, options = {}) {
    const created = await call('create_space', { url: run.pages.url(path), ...options });
    return { spaceId: created.spaceId, tabId: created.tabId };
  }

  const fullText = async (where) => (await call('snapshot', { ...where, scope: 'full_page' })).text;
  // What a person does with the tab strip, done through the extension's own chrome.tabs.
  const asPerson = (expression) => run.devtools.inWorker(EXTENSION_ID, expression);
  const tabIdsOf = async (spaceId) => (await call('list_tabs', { spaceId })).tabs.map((tab) => tab.tabId).sort();

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-e2e-tools-'));
    run.profile = join(run.work, 'profile');
    run.downloads = join(run.work, 'downloads');
    mkdirSync(join(run.profile, 'Default'), { recursive: true });
    mkdirSync(run.downloads);
    writeFileSync(join(run.profile, 'Default', 'Preferences'), JSON.stringify({
      download: { default_directory: run.downloads, prompt_for_download: false, directory_upgrade: true },
    }));
    run.pages = await startToolPages();
    const install = installConnector({
      exe, root: join(run.work, 'root'), manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    // Pages open tabs only from a user's gesture unless popups are allowed; the test has no user.
    run.launch = () => launchChromium({
      userDataDir: run.profile, otherExtensions: FIXTURE_EXTENSIONS, extraArgs: ['--disable-popup-blocking'],
    });
    run.browser = await run.launch();
    run.devtools = new DevTools(run.browser.devtools);
    run.agent = await connectAgent(install.installed);
    await waitForConnection(run.agent.client);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.pages?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('snapshot reads same-origin frames by path and open shadow roots; refs and locators act inside them', async () => {
    const where = await space('/frames');
    const snap = await call('snapshot', { ...where, scope: 'full_page' });
    assert.match(snap.text, /Top text\./);
    assert.match(snap.text, /Shadow text\./);
    assert.deepEqual(snap.frames.map((frame) => frame.frame), ['0.1', '0.1.1', '0.2']);
    assert.match(snap.frames[0].text, /Child frame text\./);
    assert.match(snap.frames[1].text, /Grandchild frame text\./);
    assert.equal(snap.frames[2].crossOrigin, true);
    const childButton = controlsOf(snap).find((control) => control.name === 'Child button');
    assert.equal(childButton.frame, '0.1');
    assert.ok(controlsOf(snap).some((control) => control.name === 'Shadow button' && control.frame === undefined));

    await call('click', { ...where, ref: childButton.ref });
    await call('click', { ...where, locator: { role: 'button', name: 'Shadow button' } });
    const after = await call('snapshot', { ...where, scope: 'full_page' });
    assert.match(after.frames[0].text, /child button clicked/);
    assert.match(after.text, /shadow button clicked/);

    const region = await call('snapshot_region', { ...where, locator: { css: '#host' } });
    assert.deepEqual(region.text.split('\n').map((line) => parseControl(line)?.name ?? line), ['Shadow text.', 'Shadow button']);
    assert.match(await refusal('click', { ...where, locator: { css: '#child-button', frame: '0.3' } }),
      /There is no frame 0\.3 in this page/);
    assert.match(await refusal('click', { ...where, locator: { css: 'p', frame: '0.2' } }),
      /The frame 0\.2 is from another origin; use its documentId from list_frames\./);
    const steps = await call('run_steps', { ...where, steps: [
      { action: 'wait_for', text: 'Grandchild frame text.', frame: '0.1.1' },
      { action: 'click', locator: { css: '#child-button', frame: '0.1' } },
    ] });
    assert.deepEqual(steps.completed, ['wait_for', 'click']);
  });

  test('list_frames gives each document its id and path; a documentId reads that frame alone', async () => {
    const where = await space('/frames');
    const { frames } = await eventually('the cross-origin frame to load', async () => {
      const listed = await call('list_frames', where);
      return listed.frames.length === 4 && listed;
    });
    assert.deepEqual(frames.map((frame) => frame.path), ['0', '0.1', '0.1.1', '0.2']);
    assert.deepEqual(frames.map((frame) => new URL(frame.url).pathname),
      ['/frames', '/frame-child', '/frame-grandchild', '/frame-grandchild']);
    assert.equal(new URL(frames[3].url).hostname, 'localhost');
    for (const frame of frames) assert.match(frame.documentId, /^[0-9A-F]{32}$/i);
    const crossOrigin = await call('snapshot', { ...where, documentId: frames[3].documentId });
    assert.match(crossOrigin.text, /Grandchild frame text\./);
    const child = await call('snapshot', { ...where, documentId: frames[1].documentId });
    assert.equal(new URL(child.url).pathname, '/frame-child');
    assert.match(child.text, /Child frame text\./);
    await call('click', { ...where, documentId: frames[1].documentId, locator: { css: '#child-button' } });
    assert.match((await call('snapshot', { ...where, documentId: frames[1].documentId })).text, /child button clicked/);
    assert.match(await refusal('snapshot', { ...where, documentId: 'F'.repeat(32) }),
      /no longer in the tab|list_frames/);
  });

  test('a closed shadow root: its field, its button and its frames are read, reached and named alike everywhere', async () => {
    const where = await space('/closed');
    const snap = await eventually('the frames of the closed widget', async () => {
      const taken = await call('snapshot', { ...where, scope: 'full_page' });
      return taken.frames?.find((frame) => frame.frame === '0.2')?.text?.includes('Inner button not clicked.') && taken;
    });
    const place = (url) => `${new URL(url).hostname}${new URL(url).pathname}`;
    assert.match(snap.text, /Closed text\./);
    assert.deepEqual(snap.frames.map((frame) => [frame.frame, place(frame.url)]),
      [['0.1', '127.0.0.1/inner-frame'], ['0.2', 'localhost/inner-frame'], ['0.3', '127.0.0.1/frame-grandchild']]);
    const listed = await call('list_frames', where);
    assert.deepEqual(listed.frames.map((frame) => [frame.path, place(frame.url)]),
      [['0', '127.0.0.1/closed'], ['0.1', '127.0.0.1/inner-frame'], ['0.2', 'localhost/inner-frame'], ['0.3', '127.0.0.1/frame-grandchild']]);

    const closedButton = controlsOf(snap).find((control) => control.name === 'Closed button');
    assert.equal(closedButton.frame, undefined);
    await call('click', { ...where, ref: closedButton.ref });
    await call('fill', { ...where, locator: { role: 'textbox', name: 'Code' }, value: '4815' });
    const opened = await call('click', { ...where, locator: { role: 'link', name: 'Closed link' } });
    assert.ok((await tabIdsOf(where.spaceId)).includes(opened.openedTabId));
    for (const frame of ['0.1', '0.2']) {
      const inner = controlsOf(snap).find((control) => control.name === 'Inner button' && control.frame === frame);
      await call('click', { ...where, ref: inner.ref });
    }
    const steps = await call('run_steps', { ...where, steps: [
      { action: 'wait_for', text: 'Grandchild frame text.', frame: '0.3' },
      { action: 'wait_for', text: 'inner button clicked in 127.0.0.1', frame: '0.1' },
    ] });
    assert.deepEqual(steps.completed, ['wait_for', 'wait_for']);
    await call('click', { ...where, locator: { role: 'button', name: 'Show secret' } });
    assert.match(await refusal('click', { ...where, locator: { css: 'button', frame: '0.2' } }),
      /The frame 0\.2 is from another origin; use its documentId from list_frames\./);

    const after = await call('snapshot', { ...where, scope: 'full_page' });
    assert.match(after.text, /closed button clicked \| code read 4815 \| closed link clicked/);
    assert.equal(controlsOf(after).find((control) => control.name === 'Secret')?.protected, true);
    assert.doesNotMatch(JSON.stringify(after), /closed-secret-value/);
    assert.match(after.frames.find((frame) => frame.frame === '0.1').text, /inner button clicked in 127\.0\.0\.1/);
    assert.match(after.frames.find((frame) => frame.frame === '0.2').text, /inner button clicked in localhost/);
  });

  describe('page input reaches the page listeners', () => {
    let where;
    before(async () => {
      where = await space('/controls');
    });

    test('a select lists its options in snapshots; options, switches and what the Tab key reaches are controls', async () => {
      const snap = await call('snapshot', where);
      for (const [role, name] of [['option', 'Plum jam'], ['switch', 'Dark mode'], ['generic', 'Focusable card']]) {
        assert.equal(typeof controlsOf(snap).find((control) => control.name === name && control.role === role)?.ref, 'string', name);
      }
      assert.equal(controlsOf(snap).find((control) => control.role === 'switch').checked, true);
      const fruit = controlsOf(snap).find((control) => control.name === 'Fruit');
      assert.deepEqual([fruit.value, fruit.options, fruit.disabledOptions], ['Apple', ['Apple', 'Pear', 'Plum'], ['Plum']]);
    });

    // Each case acts, then the page's log must show what the page saw.
    const cases = [
      ['focus step', 'run_steps', { steps: [{ action: 'focus', locator: { css: '#keys' } }] }, /focus keys/],
      ['press_key Enter', 'press_key', { locator: { css: '#keys' }, key: 'Enter' }, /keydown Enter Enter \| keyup Enter/],
      ['press_key a letter', 'press_key', { locator: { css: '#keys' }, key: 'q' }, /keydown q KeyQ \| keyup q/],
      ['press_key with a modifier', 'press_key', { locator: { css: '#keys' }, key: 'Shift+Tab' }, /keydown Tab Tab shift/],
      ['select step by value', 'run_steps', { steps: [{ action: 'select', locator: { css: '#fruit' }, value: 'pear' }] },
        /input pear \| change pear/],
      ['select step by label', 'run_steps', { steps: [{ action: 'select', locator: { css: '#fruit' }, value: 'Apple' }] },
        /change apple/],
      ['double_click step', 'run_steps', { steps: [{ action: 'double_click', locator: { css: '#twice' } }] }, /dblclick detail 2/],
      ['hover step', 'run_steps', { steps: [{ action: 'hover', locator: { css: '#hoverme' } }] }, /mouseover/],
      ['click_point', 'click_point', { x: 610, y: 30 }, /pad clicked at 10,20/],
      ['click on an autocomplete option', 'click', { locator: { role: 'option', name: 'Plum jam' } }, /option Plum jam chosen/],
      ['scroll step in a box', 'run_steps', { steps: [
        { action: 'scroll', locator: { css: '#scroller' }, direction: 'down', amount: 120 },
        { action: 'click', locator: { css: '#report-scroll' } },
      ] }, /wheel 120 \| scrollTop 120/],
    ];
    for (const [what, tool, args, seen] of cases) {
      test(what, async () => {
        const reply = await call(tool, { ...where, ...args });
        if (tool === 'run_steps') assert.equal(reply.error, undefined, reply.error);
        const text = await eventually(`the page to log ${seen}`, async () => {
          const current = await fullText(where);
          return seen.test(current) && current;
        }, 5000);
        assert.match(text, seen);
      });
    }

    const refusals = [
      ['an unknown option', 'run_steps', { steps: [{ action: 'select', locator: { css: '#fruit' }, value: 'kiwi' }] },
        /The select has no option "kiwi"; its options are "apple", "pear", "plum"\./],
      ['a disabled option', 'run_steps', { steps: [{ action: 'select', locator: { css: '#fruit' }, value: 'plum' }] },
        /That option is disabled\./],
      ['an unknown key name', 'press_key', { locator: { css: '#keys' }, key: 'Hyper' }, /Unknown key Hyper\./],
      ['a point outside the viewport', 'click_point', { x: 5000, y: 10 }, /outside the viewport/],
    ];
    for (const [what, tool, args, message] of refusals) {
      test(`refused: ${what}`, async () => {
        const result = await run.agent.client.callTool({ name: tool, arguments: { ...where, ...args } });
        assert.equal(result.isError, true);
        const text = result.content[0].text;
        assert.match(tool === 'run_steps' ? JSON.parse(text).error : text, message);
      });
    }

    test('the page scrolls without a target', async () => {
      const reply = await call('run_steps', { ...where, steps: [{ action: 'scroll', direction: 'down', amount: 300 }] });
      assert.deepEqual(reply.completed, ['scroll']);
      const snap = await call('snapshot', where);
      assert.ok(!controlsOf(snap).some((control) => control.name === 'Fruit'), 'the select is still in the viewport');
      await call('run_steps', { ...where, steps: [{ action: 'scroll', direction: 'up', amount: 300 }] });
    });

    test('tabs that the page opens join its space', async () => {
      await call('click', { ...where, locator: { css: '#popup-link' } });
      await call('click', { ...where, locator: { css: '#opener' } });
      const pathsOf = (tabs) => tabs.map((tab) => new URL(tab.url || tab.pendingUrl || 'about:blank').pathname).sort();
      const expected = ['/controls', '/frame-child', '/frame-grandchild'];
      let listed = [];
      // A tab that has just opened can still show about:blank until its first navigation commits.
      const tabs = await eventually('both opened tabs to join the space at their addresses', async () => {
        listed = (await call('list_tabs', { spaceId: where.spaceId })).tabs;
        return JSON.stringify(pathsOf(listed)) === JSON.stringify(expected) && listed;
      }).catch((error) => {
        throw new Error(`${error.message}; the space has ${JSON.stringify(listed)}`);
      });
      assert.deepEqual(pathsOf(tabs), expected);
      const opened = tabs.find((tab) => tab.tabId !== where.tabId);
      await eventually('the opened tab to load', async () =>
        /Child frame text|Grandchild frame text/.test(await fullText({ spaceId: where.spaceId, tabId: opened.tabId })));
    });
  });

  describe('actions do what they report, and report what the page saw', () => {
    let where;
    before(async () => {
      where = await space('/truth');
    });
    const pageLog = async () => (await call('snapshot_region', { ...where, locator: { css: '#log' } })).text;

    // First, while the page's log is empty: none of these may reach the page.
    const unusable = [
      ['a button in a disabled fieldset', 'click', { locator: { css: '#fs-save' } }, 'The element is disabled.'],
      ['a field in a disabled fieldset', 'fill', { locator: { css: '#fs-field' }, value: 'x' }, 'The element is disabled.'],
      ['an aria-disabled button', 'click', { locator: { css: '#aria-off' } }, 'The element is disabled (aria-disabled).'],
      ['a button in an inert region', 'click', { locator: { css: '#inert-button' } }, 'The element is inert: the page does not let anyone use it now.'],
      ['a key for a field in a disabled fieldset', 'press_key', { locator: { css: '#fs-field' }, key: 'a' }, 'The element is disabled.'],
    ];
    test('controls a person could not use are refused, and the page sees no event', async () => {
      for (const [what, tool, args, message] of unusable) {
        assert.equal(await refusal(tool, { ...where, ...args }), message, what);
      }
      assert.equal(await pageLog(), 'Nothing yet.');
      const controls = controlsOf(await call('snapshot', where));
      for (const name of ['Closed field', 'Closed save', 'Marked off', 'Inert button']) {
        assert.equal(controls.find((control) => control.name === name)?.disabled, true, name);
      }
    });

    test('fill on an editable region inserts text as typing does: beforeinput, then input (insertText)', async () => {
      const filled = await call('fill', { ...where, locator: { css: '#editor' }, value: 'New words' });
      assert.deepEqual([filled.role, filled.name], ['textbox', 'Editor']);
      const log = await pageLog();
      assert.match(log, /beforeinput editor insertText New words \| input editor insertText New words/);
      assert.equal(log.match(/beforeinput/g).length, 1);
      const text = await fullText(where);
      assert.match(text, /New words/);
      assert.doesNotMatch(text, /Old text/);
    });

    test('a click on a target=_blank link opens its address as a tab of the space, once', async () => {
      const count = `chrome.tabs.query({}).then((tabs) => tabs.filter((tab) => /frame-grandchild$/.test(tab.url || tab.pendingUrl)).length)`;
      const before = await asPerson(count);
      const clicked = await call('click', { ...where, locator: { css: '#new-tab' } });
      assert.deepEqual([clicked.role, clicked.name, clicked.clicked], ['link', 'New tab link', clicked.ref]);
      assert.equal(typeof clicked.openedTabId, 'number');
      assert.match(await pageLog(), /click new-tab/);
      const opened = { spaceId: where.spaceId, tabId: clicked.openedTabId };
      assert.ok((await tabIdsOf(where.spaceId)).includes(clicked.openedTabId));
      await eventually('the opened tab to load', async () => /Grandchild frame text\./.test(await fullText(opened)));
      assert.equal(await asPerson(count), before + 1);
    });

    test('a click on a covered element says what a person would have hit', async () => {
      const clicked = await call('click', { ...where, locator: { css: '#under' } });
      assert.deepEqual(clicked.coveredBy, { role: 'dialog', name: 'Cookie banner' });
      assert.match(await pageLog(), /click under/);
    });

    test('a shown password, a CSS-masked field and split code boxes are protected, also from value probes', async () => {
      const snap = await call('snapshot', { ...where, scope: 'full_page' });
      assert.doesNotMatch(JSON.stringify(snap), /hunter2|masked-secret/);
      assert.doesNotMatch(snap.text, /value="[0-9]"/);
      const byName = Object.fromEntries(controlsOf(snap).map((control) => [control.name, control]));
      assert.equal(byName.Password.protected, true);
      assert.equal(byName.Masked.protected, true);
      assert.equal(byName.Search.value, 'plain value');
      const boxes = controlsOf(snap).filter((control) => control.role === 'textbox' && !control.name);
      assert.equal(boxes.length, 6);
      assert.ok(boxes.every((control) => control.protected && control.value === undefined));
      assert.equal(await refusal('fill', { ...where, locator: { css: '#shown' }, value: 'x' }), 'Protected fields cannot be filled.');
      for (const css of ['input[value^="hunter"]', 'label:has(input[VALUE^=h])', 'input[v\\61lue^="h"]']) {
        assert.match(await refusal('click', { ...where, locator: { css } }), /may not test the value attribute/, css);
      }
      const probe = await run.agent.client.callTool({ name: 'run_steps', arguments: { ...where, steps: [
        { action: 'wait_for', locator: { css: '#shown[value^="h"]' }, timeoutMs: 50 },
      ] } });
      assert.doesNotMatch(probe.content[0].text, /hunter2/);
      assert.match(probe.content[0].text, /may not test the value attribute|did not hold/);
    });
  });

  test('drag_to: a shared DataTransfer carries the data to a drop zone that accepts it', async () => {
    const where = await space('/drop');
    const dropped = await call('drag_to', { ...where, locator: { css: '#card' }, destination: { css: '#zone' } });
    assert.equal(dropped.dropped, true);
    assert.match(await fullText(where), /dragstart \| dropped card-42 \| dragend/);
    const refused = await call('drag_to', { ...where, locator: { css: '#card' }, destination: { css: '#refuse' } });
    assert.equal(refused.dropped, false);
    assert.doesNotMatch(await fullText(where), /refuse got a drop/);
  });

  test('attach_file: the page reads the exact bytes, name and type, after input and change', async () => {
    const where = await space('/upload');
    const bytes = Buffer.from(Array.from({ length: 3000 }, (_, index) => (index * 7 + 3) % 256));
    let sum = 0;
    for (const byte of bytes) sum = (sum * 31 + byte) >>> 0;
    const attached = await call('attach_file', {
      ...where, locator: { css: '#file' }, filename: 'data.bin', base64: bytes.toString('base64'), mime: 'application/x-test',
    });
    assert.equal(attached.size, 3000);
    const text = await eventually('the page to read the file', async () => {
      const current = await fullText(where);
      return /change/.test(current) && current;
    });
    assert.match(text, new RegExp(`input \\| change data\\.bin 3000 bytes application/x-test sum ${sum}`));
    const snap = await call('snapshot', where);
    assert.deepEqual(controlsOf(snap).find((control) => control.name === 'Document').files, ['data.bin']);
    await call('attach_file', { ...where, locator: { css: '#file' }, filename: 'notes.txt', base64: Buffer.from('hi').toString('base64') });
    assert.match(await eventually('the second file', async () => {
      const current = await fullText(where);
      return /notes\.txt/.test(current) && current;
    }), /change notes\.txt 2 bytes text\/plain/);
  });

  test('saved sequences: save, list, run, forget, per origin', async () => {
    const where = await space('/controls');
    const steps = [{ action: 'select', locator: { css: '#fruit' }, value: 'pear' }, { action: 'focus', locator: { css: '#keys' } }];
    const saved = await call('save_steps', { ...where, name: 'pick pear', steps });
    assert.deepEqual(saved, { origin: run.pages.origin, name: 'pick pear', stepCount: 2, replaced: false });
    assert.deepEqual((await call('list_saved_steps', where)).names, ['pick pear']);
    const ran = await call('run_saved_steps', { ...where, name: 'pick pear' });
    assert.deepEqual(ran.completed, ['select', 'focus']);
    assert.match(await fullText(where), /change pear/);
    assert.deepEqual(await call('forget_steps', { ...where, name: 'pick pear' }),
      { origin: run.pages.origin, name: 'pick pear', forgotten: true });
    assert.deepEqual((await call('list_saved_steps', where)).names, []);
    assert.match(await refusal('run_saved_steps', { ...where, name: 'pick pear' }), /No sequence named "pick pear" is saved/);
  });

  test('downloads: status to the final file, cancel of a slow one, and only for the space that started them', async () => {
    const where = await space('/downloads');
    const small = await call('download_link', { ...where, locator: { css: '#small' } });
    const done = await eventually('the small download to complete', async () => {
      const status = await call('download_status', { spaceId: where.spaceId, downloadId: small.downloadId });
      return status.state === 'complete' && status;
    });
    assert.equal(done.filename, 'notes.txt');
    assert.equal(readFileSync(done.path, 'utf8'), SMALL_FILE_TEXT);

    const slow = await call('download_link', { ...where, locator: { css: '#slow' } });
    const moving = await eventually('the slow download to make progress', async () => {
      const status = await call('download_status', { spaceId: where.spaceId, downloadId: slow.downloadId });
      return status.bytesReceived > 0 && status;
    });
    assert.equal(moving.state, 'in_progress');
    assert.ok(moving.bytesReceived < moving.totalBytes);
    const other = await space('/downloads');
    assert.match(await refusal('cancel_download', { spaceId: other.spaceId, downloadId: slow.downloadId }),
      new RegExp(`Download ${slow.downloadId} was not started by this space\\.`));
    const cancelled = await call('cancel_download', { spaceId: where.spaceId, downloadId: slow.downloadId });
    assert.equal(cancelled.state, 'interrupted');
    const after = await call('download_status', { spaceId: where.spaceId, downloadId: slow.downloadId });
    assert.equal(after.error, 'USER_CANCELED');
    assert.ok(!existsSync(join(run.downloads, 'slow.bin')));
    assert.match(await refusal('download_link', { ...where, locator: { css: '#mail' } }),
      /Only HTTP and HTTPS links can be downloaded\./);
  });

  test('extensions: listed by name, a background receiver answers, a popup-only one is marked no_receiver', async () => {
    const { extensions } = await call('list_extensions');
    assert.deepEqual(extensions.map((item) => item.name), ['Quorvane Test Popup', 'Quorvane Test Receiver']);
    const filtered = await call('list_extensions', { name: 'RECEIVER' });
    assert.deepEqual(filtered.extensions.map((item) => item.name), ['Quorvane Test Receiver']);
    const receiver = filtered.extensions[0];
    assert.match(receiver.extensionId, /^[a-p]{32}$/);

    const where = await space('/frames', { separateWindow: true });
    const inspected = await call('inspect_extension_popups', {
      spaceId: where.spaceId, extensions: [{ name: 'Quorvane Test Receiver' }, { name: 'quorvane test popup' }],
    });
    assert.equal(inspected.extensions[0].status, 'ok');
    assert.equal(inspected.extensions[0].extensionId, receiver.extensionId);
    assert.equal(inspected.extensions[0].result.text, `Receiver saw quorvane.inspect for ${run.pages.url('/frames')}`);
    // The popup-only target went on to the toolbar, which the native host drives.
    assert.equal(inspected.extensions[1].status, 'no_receiver');
    assert.equal(typeof inspected.extensions[1].toolbarError, 'string');
    assert.equal(inspected.tabId, undefined);

    // The space's window was opened behind the browser's own window: no popup is opened over it.
    const toolbar = await refusal('inspect_toolbar_popups', { ...where, extensions: [{ name: 'Quorvane Test Popup' }] });
    assert.match(toolbar, /^The tab's window is not the window in front/);
    const background = await space('/frames');
    assert.match(await refusal('inspect_toolbar_popups', { ...background, extensions: [{ name: 'Quorvane Test Popup' }] }),
      /not the selected tab of its window/);
    assert.match(await refusal('inspect_toolbar_popups', { ...where, extensions: [{ name: 'No Such Thing' }] }),
      /No installed extension is named "No Such Thing"/);
  });

  test('spaces and tabs: session name, tabs opened, reloaded and closed, control released and taken, space closed', async () => {
    const where = await space('/controls');
    const { spaceId } = where;
    assert.equal((await call('set_session_name', { spaceId, name: 'tool tests' })).sessionName, 'tool tests');
    const opened = await call('open_tab', { spaceId, url: run.pages.url('/upload') });
    assert.deepEqual((await call('list_tabs', { spaceId })).tabs.map((tab) => tab.tabId).sort(),
      [where.tabId, opened.tabId].sort());
    const second = { spaceId, tabId: opened.tabId };
    await call('attach_file', { ...second, locator: { css: '#file' }, filename: 'a.txt', base64: 'YQ==' });
    assert.match(await eventually('the page to read the file', async () => {
      const text = await fullText(second);
      return /a\.txt/.test(text) && text;
    }), /change a\.txt 1 bytes/);
    const reloaded = await call('reload_tab', second);
    assert.equal(reloaded.status, 'complete');
    assert.match(await fullText(second), /Nothing yet\./);
    assert.deepEqual(await call('close_tab', second), { closed: true, spaceClosed: false });
    assert.equal((await call('release_space', { spaceId })).control, 'none');
    assert.equal((await call('request_control', { spaceId })).control, 'you');
    assert.deepEqual(await call('close_space', { spaceId }), { closed: true });
    assert.ok(!(await call('list_spaces')).spaces.some((item) => item.spaceId === spaceId));
    assert.match(await refusal('snapshot', where), /Unknown space/);
  });

  test('a tab belongs to the space whose tab group it is in: moved, ungrouped, or opened by the person; a moved group keeps its space', async () => {
    const a = await space('/frames');
    const b = await space('/controls');
    const moved = (await call('open_tab', { spaceId: a.spaceId, url: run.pages.url('/upload') })).tabId;
    await asPerson(`chrome.tabs.get(${b.tabId}).then((tab) => chrome.tabs.group({ groupId: tab.groupId, tabIds: [${moved}] }))`);
    await eventually('the tab to move to the other space', async () => (await tabIdsOf(b.spaceId)).includes(moved));
    assert.deepEqual(await tabIdsOf(a.spaceId), [a.tabId]);
    assert.match(await refusal('click', { spaceId: a.spaceId, tabId: moved, locator: { css: '#file' } }),
      /The tab is not managed by this space\./);
    await call('attach_file', { spaceId: b.spaceId, tabId: moved, locator: { css: '#file' }, filename: 'b.txt', base64: 'Yg==' });
    assert.match(await fullText({ spaceId: b.spaceId, tabId: moved }), /change b\.txt/);

    await asPerson(`chrome.tabs.ungroup(${moved})`);
    await eventually('the ungrouped tab to leave its space', async () => !(await tabIdsOf(b.spaceId)).includes(moved));
    assert.match(await refusal('snapshot', { spaceId: b.spaceId, tabId: moved }), /The tab is not managed by this space\./);

    // A new tab the person opens from an agent's tab (as Ctrl+T does) is the person's.
    const own = await asPerson(`chrome.tabs.create({ openerTabId: ${a.tabId}, url: '${run.pages.url('/drop')}' }).then((tab) => tab.id)`);
    const opened = (await call('open_tab', { spaceId: a.spaceId, url: run.pages.url('/drop') })).tabId;
    assert.deepEqual(await tabIdsOf(a.spaceId), [a.tabId, opened].sort());
    assert.match(await refusal('snapshot', { spaceId: a.spaceId, tabId: own }), /The tab is not managed by this space\./);

    // The person moves the whole group to another window: the space goes with it.
    const windowId = await asPerson(`chrome.tabs.get(${a.tabId}).then(async (tab) => {
      const window = await chrome.windows.create({ type: 'normal', focused: false });
      await chrome.tabGroups.move(tab.groupId, { windowId: window.id, index: -1 });
      return window.id;
    })`);
    const third = (await call('open_tab', { spaceId: a.spaceId, url: run.pages.url('/frames') })).tabId;
    assert.equal(await asPerson(`chrome.tabs.get(${third}).then((tab) => tab.windowId)`), windowId);
    const all = [a.tabId, opened, third].sort();
    await eventually('the moved space to keep its tabs', async () => JSON.stringify(await tabIdsOf(a.spaceId)) === JSON.stringify(all));

    // The person ungroups a whole space: it ends, and open_tab cannot bring its tabs back.
    await asPerson(`chrome.tabs.ungroup([${all.join(', ')}])`);
    await eventually('the ungrouped space to end', async () =>
      !(await call('list_spaces')).spaces.some((item) => item.spaceId === a.spaceId));
    assert.match(await refusal('open_tab', { spaceId: a.spaceId, url: run.pages.url('/drop') }), /Unknown space/);
  });

  test('screenshot of a background tab says how to get one', async () => {
    const where = await space('/frames');
    const text = await refusal('screenshot', where);
    assert.match(text, /create_space/);
    assert.match(text, /separateWindow/);
  });

  test('create_space with the name of an open space reopens it at the new address', async () => {
    const first = await call('create_space', { url: run.pages.url('/frames'), name: 'reopened' });
    const again = await call('create_space', { url: run.pages.url('/drop'), name: 'reopened' });
    assert.equal(again.spaceId, first.spaceId);
    assert.equal(again.tabId, first.tabId);
    assert.equal(again.reopened, true);
    assert.equal((await call('list_spaces')).spaces.filter((item) => item.name === 'reopened').length, 1);
    assert.match(await fullText({ spaceId: again.spaceId, tabId: again.tabId }), /Drop here/);
  });

  describe('a call acts only while it runs', () => {
    const clicks = async (where) => (await fullText(where)).match(/clicks \d+/)[0];

    // The page is busy for 4 s, then shows confirm(): a click sent meanwhile waits in the renderer,
    // is refused once the dialog shows, and must not happen when the person answers the dialog.
    test('a click refused because the page showed confirm() does not happen once the person answers it', async () => {
      const where = await space('/lifetime');
      const dialogs = await run.devtools.holdDialogs('/lifetime');
      try {
        await call('click', { ...where, locator: { name: 'Busy then confirm' } });
        // The page's timer runs within a second (background tabs run timers once a second).
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.equal(await refusal('click', { ...where, locator: { name: 'Count' } }),
          'The page is showing a confirm dialog, which stops it until a person answers it in the browser. Ask the ' +
          'user to close it, then try again. The dialog\'s text, as the page wrote it: "Delete everything?".');
        await dialogs.answer();
        const text = await eventually('the page to run again', async () => fullText(where).catch(() => null));
        assert.match(text, /clicks 0\nbusy done, confirm true$/);
        await call('click', { ...where, locator: { name: 'Count' } });
        assert.equal(await clicks(where), 'clicks 1');
      } finally {
        await dialogs.release();
      }
    });

    test('a forged dialog notice blocks no call, and its words never reach the agent', async () => {
      const where = await space('/lifetime');
      const answers = [];
      answers.push(await call('click', { ...where, locator: { name: 'Forge a notice' } }));
      answers.push(await call('click', { ...where, locator: { name: 'Count' } }));
      answers.push(await call('run_steps', { ...where, steps: [{ action: 'click', locator: { name: 'Count' } }] }));
      assert.equal(await clicks(where), 'clicks 2');
      assert.ok(!JSON.stringify(answers).includes('FORGED'), JSON.stringify(answers));
    });

    test('wait_for ends at once with the real error, and waits only for "not yet"', async () => {
      const where = await space('/lifetime');
      const cases = [
        [{ locator: { css: 'button[' } }, 'Step 1 (wait_for) failed: The CSS selector is not valid.'],
        [{ locator: { css: 'p', frame: '0.4' } }, /^Step 1 \(wait_for\) failed: There is no frame 0\.4 in this page/],
      ];
      for (const [condition, expected] of cases) {
        // A wait that only ran out would say "The condition did not hold within 5000 ms.".
        const report = JSON.parse(await refusal('run_steps', { ...where, steps: [{ action: 'wait_for', timeoutMs: 5000, ...condition }] }));
        if (expected instanceof RegExp) assert.match(report.error, expected);
        else assert.equal(report.error, expected);
        assert.equal(report.unfinishedStep, undefined);
      }
      const met = await call('run_steps', { ...where, steps: [{ action: 'wait_for', text: 'clicks 0', timeoutMs: 2000 }] });
      assert.deepEqual(met.completed, ['wait_for']);
    });
  });

  // Last, since it restarts the browser.
  test('saved sequences survive a browser restart', async () => {
    const where = await space('/controls');
    const steps = [{ action: 'select', locator: { css: '#fruit' }, value: 'pear' }];
    await call('save_steps', { ...where, name: 'kept', steps });
    await run.browser.close();
    run.browser = await run.launch();
    run.devtools = new DevTools(run.browser.devtools);
    await waitForConnection(run.agent.client);
    const again = await space('/controls');
    assert.deepEqual((await call('list_saved_steps', again)).names, ['kept']);
    assert.deepEqual((await call('run_saved_steps', { ...again, name: 'kept' })).completed, ['select']);
    assert.match(await fullText(again), /change pear/);
  });
});
