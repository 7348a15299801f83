// Snapshots end to end in real Chromium: an MCP agent drives `chrome-quorvane mcp`, the native
// host and the companion extension. Text a person cannot see never reaches a snapshot (and visible
// text always does), every control of a large page comes with a ref, a ref into a frame whose
// document has since been replaced acts on nothing, and a click that navigates answers with the new
// address once it is there. One browser serves the whole file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connectAgent, installConnector, resultValue, waitForConnection } from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, chromiumAvailable, eventually, launchChromium } from './lib/e2e_chromium.mjs';
import { BELOW_THE_FOLD, INVISIBLE_KINDS, startSnapshotPages } from './lib/e2e_snapshot_pages.mjs';
import { controlsOf } from './lib/snapshot_text.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;

describe('snapshots in real Chromium', { skip, timeout: 180000 }, () => {
  const run = {};

  async function call(name, args = {}) {
    const result = await run.agent.client.callTool({ name, arguments: args });
    if (result.isError) throw new Error(`${name}: ${result.content?.[0]?.text}`);
    return resultValue(result);
  }

  async function refusal(name, args = {}) {
    const result = await run.agent.client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, `${name} succeeded: ${result.content?.[0]?.text}`);
    return result.content[0].text;
  }

  async function space(path) {
    const created = await call('create_space', { url: run.pages.url(path) });
    return { spaceId: created.spaceId, tabId: created.tabId };
  }

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-e2e-snapshot-'));
    run.profile = join(run.work, 'profile');
    mkdirSync(join(run.profile, 'Default'), { recursive: true });
    run.pages = await startSnapshotPages();
    const install = installConnector({
      exe, root: join(run.work, 'root'), manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    run.browser = await launchChromium({ userDataDir: run.profile });
    run.agent = await connectAgent(install.installed);
    await waitForConnection(run.agent.client);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.pages?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  describe('invisible text never reaches a snapshot', () => {
    let where;
    before(async () => {
      where = await space('/invisible');
    });

    for (const scope of ['viewport', 'full_page']) {
      test(`${scope}: every kind of invisible text is left out and counted, visible text stays`, async () => {
        const snap = await call('snapshot', { ...where, scope });
        for (const line of ['Visible first line.', 'Visible aria-hidden line.', 'Visible light on dark.', 'Visible white on a picture.']) {
          assert.ok(snap.text.includes(line), `${line} is missing from ${JSON.stringify(snap.text)}`);
        }
        for (const [line] of BELOW_THE_FOLD.visible) assert.equal(snap.text.includes(line), scope === 'full_page', line);
        const leaked = [...INVISIBLE_KINDS, ...BELOW_THE_FOLD.hidden].filter(([, html]) => snap.text.includes(/HIDDEN [^<]*/.exec(html)[0]));
        assert.deepEqual(leaked.map(([kind]) => kind), []);
        assert.doesNotMatch(snap.text, /HIDDEN/);
        // display:none is never walked, and in the viewport scope text off the page lies outside
        // the view; every other kind is counted, never quoted.
        const counted = INVISIBLE_KINDS.length - (scope === 'viewport' ? 2 : 1);
        assert.ok(snap.invisibleTextLeftOut >= counted, `counted ${snap.invisibleTextLeftOut}`);
        assert.doesNotMatch(JSON.stringify(controlsOf(snap)), /HIDDEN/);
      });
    }

    test('a control keeps the name its visually hidden label gives it, and its ref acts', async () => {
      const snap = await call('snapshot', where);
      const close = controlsOf(snap).find((control) => control.role === 'button' && /^Close\b/.test(control.name));
      assert.ok(close, JSON.stringify(controlsOf(snap)));
      await call('click', { ...where, ref: close.ref });
      assert.match((await call('snapshot', where)).text, /Close was clicked\./);
    });

    test('snapshot_region leaves invisible text out too', async () => {
      const region = await call('snapshot_region', { ...where, locator: { css: 'body' } });
      assert.match(region.text, /Visible first line\.[\s\S]*Visible below the fold\.[\s\S]*Visible white on a picture below\./);
      assert.doesNotMatch(region.text, /HIDDEN/);
      assert.ok(region.invisibleTextLeftOut >= INVISIBLE_KINDS.length - 1);
    });
  });

  test('a full-page snapshot of a large page lists every control with its own ref', async () => {
    const where = await space('/many/5000');
    const snap = await call('snapshot', { ...where, scope: 'full_page' });
    const names = new Set(controlsOf(snap).map((control) => control.name));
    const missing = [];
    for (let index = 0; index < 1000; index++) {
      for (const name of [`Link ${index}`, `Field ${index}`]) if (!names.has(name)) missing.push(name);
    }
    assert.deepEqual(missing, []);
    assert.equal(new Set(controlsOf(snap).map((control) => control.ref)).size, controlsOf(snap).length);
    assert.match(snap.text, /Row 999 text/);
    const last = controlsOf(snap).find((control) => control.name === 'Field 999');
    await call('fill', { ...where, ref: last.ref, value: 'far below' });
    const after = await call('snapshot', { ...where, scope: 'full_page' });
    assert.equal(controlsOf(after).find((control) => control.name === 'Field 999').value, 'far below');
  });

  test('controls of a cross-origin frame come with refs that act in that frame', async () => {
    const where = await space('/frame-host');
    const snap = await eventually('the cross-origin frame', async () => {
      const taken = await call('snapshot', { ...where, scope: 'full_page' });
      return controlsOf(taken).some((control) => control.name === 'Cross button') && taken;
    });
    const who = controlsOf(snap).find((control) => control.name === 'Who');
    const button = controlsOf(snap).find((control) => control.name === 'Cross button');
    assert.equal(button.frame, '0.2');
    assert.equal(who.frame, '0.2');
    const frame = snap.frames.find((entry) => entry.frame === '0.2');
    assert.equal(new URL(frame.url).hostname, 'localhost');
    assert.match(frame.text, /Cross button not clicked\./);
    await call('fill', { ...where, ref: who.ref, value: 'an agent' });
    await call('click', { ...where, ref: button.ref });
    const after = await call('snapshot', { ...where, scope: 'full_page' });
    assert.match(after.frames.find((entry) => entry.frame === '0.2').text, /Cross button saw an agent/);
  });

  test('a click that navigates the tab answers with the address the new document committed at', async () => {
    const where = await space('/leave');
    const controls = controlsOf(await call('snapshot', where));
    const go = controls.find((control) => control.name === 'Go on');
    const jump = controls.find((control) => control.name === 'Jump down');
    const jumped = await call('click', { ...where, ref: jump.ref });
    assert.equal(jumped.navigatedTo, run.pages.url('/leave#part'));
    const clicked = await call('click', { ...where, ref: go.ref });
    assert.equal(clicked.navigatedTo, run.pages.url('/landed'));
    assert.match((await call('snapshot', where)).text, /Landed here\./);
    assert.equal(run.pages.requests('/landed'), 1);

    const steps = await call('run_steps', {
      ...where, steps: [{ action: 'navigate', url: run.pages.url('/leave') }, { action: 'click', locator: { css: '#go' } }], snapshot: 'viewport',
    });
    assert.deepEqual(steps.navigations, [{ step: 2, navigatedTo: run.pages.url('/landed') }]);
    assert.match(steps.snapshot.text, /Landed here\./);
    assert.equal(run.pages.requests('/landed'), 2);
  });

  test('a ref into a frame whose document was replaced fails and acts on nothing', async () => {
    const where = await space('/frame-host');
    const snap = await eventually('the form frame', async () => {
      const taken = await call('snapshot', { ...where, scope: 'full_page' });
      return controlsOf(taken).some((control) => control.name === 'Send the form') && taken;
    });
    const send = controlsOf(snap).find((control) => control.name === 'Send the form');
    assert.equal(send.frame, '0.1');
    await call('click', { ...where, ref: send.ref });
    await eventually('the post', () => run.pages.posts() === 1);
    await eventually('the frame to show the posted page', async () =>
      (await call('snapshot', { ...where, scope: 'full_page' })).frames?.[0]?.text?.includes('The form was posted.'));
    assert.match(await refusal('click', { ...where, ref: send.ref }), /no longer on the page\. Take a new snapshot\./);
    // The old document's button is still a button of a document; the server saw no second post.
    assert.match((await call('snapshot', { ...where, scope: 'full_page' })).frames[0].text, /The form was posted\./);
    assert.equal(run.pages.posts(), 1);
  });
});
