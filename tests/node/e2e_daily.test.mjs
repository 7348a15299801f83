// The extension as a user meets it day to day, end to end in real Chromium: it connects when the
// browser starts, an agent that ends gives its spaces back while control of a crashed agent's space
// lapses after the lease or when the user takes it back, large or odd pages never break a reply,
// refs from an old document are refused, long step runs answer in time, and an open JavaScript
// dialog is named instead of waited out. One browser serves every case.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  callTool, connectAgent, installConnector, resultValue, waitForConnection,
} from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, chromiumAvailable, launchChromium, eventually as poll } from './lib/e2e_chromium.mjs';
import { DevTools } from './lib/e2e_devtools.mjs';
import { startDailyPages } from './lib/e2e_daily_pages.mjs';
import { controlsOf } from './lib/snapshot_text.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;

// The daily-use cases wait on the extension's own timers, so they poll longer and less often.
const eventually = (what, probe, timeoutMs = 20000) => poll(what, probe, timeoutMs, 200);

// A tool call's parsed value, or {isError, text} when it failed.
async function attempt(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  return result.isError ? { isError: true, text: result.content[0].text } : resultValue(result);
}

describe('the extension in daily use', { skip, timeout: 280000 }, () => {
  const run = {};

  async function startBrowser() {
    run.browser = await launchChromium({ userDataDir: run.profile });
    run.devtools = new DevTools(run.browser.devtools);
  }

  const inWorker = (expression) => run.devtools.inWorker(EXTENSION_ID, expression);
  const call = async (name, args) => resultValue(await callTool(run.agent.client, name, args));

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-daily-'));
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    run.pages = await startDailyPages();
    const install = installConnector({
      exe, root: join(run.work, 'root'), manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    run.installed = install.installed;
    run.hostManifests = join(run.profile, 'NativeMessagingHosts');
    await startBrowser();
    run.agent = await connectAgent(run.installed);
    await waitForConnection(run.agent.client);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.second?.kill();
    await run.pages?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('after the browser closes and starts again on the same profile, it connects without a tab event', async () => {
    await run.browser.close();
    // Chromium starts the worker of an extension loaded from the command line at every launch; an
    // installed one only for the events its worker listens to, which Chromium records in the
    // profile. runtime.onStartup must be among them.
    const preferences = JSON.parse(readFileSync(join(run.profile, 'Default', 'Preferences'), 'utf8'));
    const events = preferences.extensions.settings[EXTENSION_ID].serviceworkerevents;
    assert.ok(events.includes('runtime.onStartup'), JSON.stringify(events));
    await startBrowser();
    const info = await waitForConnection(run.agent.client, { timeoutMs: 30000 });
    assert.equal(info.connectorVersion, '1.0.4');
    const status = await inWorker('chrome.storage.session.get("connection").then((s) => s.connection)');
    assert.equal(status.state, 'connected');
    assert.equal(await inWorker('chrome.action.getBadgeText({})'), '');
  });

  test('an agent that ends gives its spaces back: a new agent takes them at once', async () => {
    const first = await connectAgent(run.installed);
    const space = resultValue(await callTool(first.client, 'create_space', {
      url: run.pages.url('/first'), name: 'handed over', separateWindow: true,
    }));
    await first.close();
    const taken = await call('request_control', { spaceId: space.spaceId });
    assert.equal(taken.control, 'you');
    await call('close_space', { spaceId: space.spaceId });
  });

  test('a space whose agent crashed passes to the next agent after the lease; the refusal says who and how to free it', async () => {
    await inWorker('chrome.storage.session.set({ leaseMs: 4000 })');
    const first = await connectAgent(run.installed, { name: 'Claude Code' });
    const space = resultValue(await callTool(first.client, 'create_space', {
      url: run.pages.url('/first'), name: 'left behind', separateWindow: true,
    }));
    await callTool(first.client, 'set_session_name', { spaceId: space.spaceId, name: 'checkout flow' });
    // A crash: no orderly end, so nothing is released.
    process.kill(first.pid, 'SIGKILL');
    await first.close().catch(() => {});
    const refused = await attempt(run.agent.client, 'request_control', { spaceId: space.spaceId });
    assert.equal(refused.isError, true);
    assert.match(refused.text, new RegExp('^Another agent controls this space: session "checkout flow" \\(a Claude agent\\)\\. ' +
      'It becomes free when that agent releases it, or after 4 s without activity \\(in about \\d s\\)\\. ' +
      'The user can step in now in the extension\'s side panel \\(its toolbar button\\): Take over or Close space\\.$'));
    const listed = (await call('list_spaces')).spaces.find((entry) => entry.spaceId === space.spaceId);
    assert.equal(listed.control, 'another agent');
    const taken = await eventually('the lease to lapse', async () => {
      const answer = await attempt(run.agent.client, 'request_control', { spaceId: space.spaceId });
      return answer.isError ? null : answer;
    });
    assert.equal(taken.control, 'you');
    run.space = { spaceId: space.spaceId, tabId: space.tabId };
    await inWorker('chrome.storage.session.remove("leaseMs")');
  });

  test('spaces and their control survive a stop of the service worker; the side panel shows them', async () => {
    await run.devtools.stopWorker(EXTENSION_ID);
    // Opening the side panel wakes the worker, which connects again.
    const popup = await run.devtools.openPage(`chrome-extension://${EXTENSION_ID}/panel.html`);
    await waitForConnection(run.agent.client, { timeoutMs: 30000 });
    const listed = (await call('list_spaces')).spaces.find((entry) => entry.spaceId === run.space.spaceId);
    assert.equal(listed.control, 'you');
    const shown = await eventually('the side panel to show the connection', async () => {
      const text = await run.devtools.inTarget(popup, "document.body?.innerText ?? ''");
      return text.includes('Connected:') && text.includes('left behind') ? text : null;
    });
    assert.match(shown, /left behind\s+[^\n]*1 tab\s+[^\n]*holds control\./);
    // Take over and hand back by hand: the agent is refused meanwhile, and has the space again after.
    const press = (label) => run.devtools.inTarget(popup, `[...[...document.querySelectorAll('li')]
      .find((item) => item.textContent.includes('left behind')).querySelectorAll('button')]
      .find((button) => button.textContent === ${JSON.stringify(label)}).click()`);
    const control = async () => (await call('list_spaces')).spaces.find((entry) => entry.spaceId === run.space.spaceId).control;
    await press('Take over');
    await eventually('the take-over to take effect', async () => (await control()) === 'user');
    assert.match((await attempt(run.agent.client, 'snapshot', run.space)).text, /has taken over this space/);
    await press('Hand back');
    await eventually('the hand-back to take effect', async () => (await control()) === 'you');
    await run.devtools.send('Target.closeTarget', { targetId: popup });
  });

  const openTab = async (path) => (await call('open_tab', { spaceId: run.space.spaceId, url: run.pages.url(path) })).tabId;
  const snapshotOf = (tabId, scope = 'full_page') => call('snapshot', { spaceId: run.space.spaceId, tabId, scope });
  const frameBytes = (value) => Buffer.byteLength(JSON.stringify(value));

  test('pages with a cut emoji, a 300 KB textarea or 60,000 CJK characters give whole snapshots', async () => {
    const emoji = await snapshotOf(await openTab('/emoji'));
    const link = controlsOf(emoji).find((control) => control.role === 'link');
    assert.equal(link.name, 'a'.repeat(179));
    assert.ok(emoji.text.isWellFormed());

    const textarea = await snapshotOf(await openTab('/textarea'));
    const notes = controlsOf(textarea).find((control) => control.name === 'Notes');
    assert.equal(notes.value, '0123456789'.repeat(400));
    assert.equal(notes.cut, true);
    assert.equal(textarea.truncated, true);

    const cjk = await snapshotOf(await openTab('/cjk'));
    assert.equal(cjk.truncated, true);
    assert.ok(cjk.text.startsWith('漢字かな交じり文の長い頁。'));
    assert.ok(frameBytes(cjk) < 262144);
    assert.ok(controlsOf(cjk).length > 0 && controlsOf(cjk).every((control) => control.name.isWellFormed()));

    // The host is still there for every agent: the next call, on another tab, works.
    const first = await snapshotOf(run.space.tabId);
    assert.equal(first.title, 'First page');
  });

  test('a ref from before a navigation is refused instead of hitting another element', async () => {
    const where = { spaceId: run.space.spaceId, tabId: run.space.tabId };
    const before = await snapshotOf(run.space.tabId);
    const alpha = controlsOf(before).find((control) => control.name === 'Alpha link');
    await call('run_steps', { ...where, steps: [{ action: 'navigate', url: run.pages.url('/second') }] });
    const refused = await attempt(run.agent.client, 'click', { ...where, ref: alpha.ref });
    assert.equal(refused.isError, true);
    assert.match(refused.text, new RegExp(`^Unknown reference ${alpha.ref}: it was not given for the page now in the tab`));
    const after = await snapshotOf(run.space.tabId);
    assert.equal(after.title, 'Second page');
    assert.notEqual(controlsOf(after)[0].ref, alpha.ref);
  });

  test('with the popup blocker on, a new-tab link still opens in the space and a blocked window.open is reported', async () => {
    const space = await call('create_space', { url: run.pages.url('/popups') });
    const where = { spaceId: space.spaceId, tabId: space.tabId };
    const link = await call('click', { ...where, locator: { css: '#blank' } });
    assert.equal(typeof link.openedTabId, 'number');
    const tabs = await eventually('the linked page to load in the space', async () => {
      const listed = (await call('list_tabs', { spaceId: space.spaceId })).tabs;
      return listed.some((tab) => tab.tabId === link.openedTabId && tab.url === run.pages.url('/first')) && listed;
    });
    assert.equal(tabs.length, 2);
    const opened = await call('click', { ...where, locator: { css: '#opener' } });
    assert.deepEqual(opened.blockedWindows, [run.pages.url('/second')]);
    assert.match(opened.notOpened, /Chrome blocks/);
    assert.equal((await call('snapshot', where)).title, 'window.open gave null');
    assert.equal((await call('list_tabs', { spaceId: space.spaceId })).tabs.length, 2);
  });

  test('fields a person would call secret are protected like passwords', async () => {
    const tabId = await openTab('/secrets');
    const result = await run.agent.client.callTool({
      name: 'snapshot', arguments: { spaceId: run.space.spaceId, tabId, scope: 'full_page' },
    });
    const text = result.content[0].text;
    for (const secret of ['pw-secret-1', 'otp-314159', '4111 1111 1111 1111', 'csc-737']) assert.ok(!text.includes(secret), secret);
    const controls = controlsOf(JSON.parse(text));
    const byName = Object.fromEntries(controls.map((control) => [control.name, control]));
    assert.equal(byName.User.value, 'ada');
    for (const name of ['Password', 'Code', 'Card', 'Security code']) {
      assert.equal(byName[name].protected, true, name);
      assert.equal(byName[name].value, undefined, name);
    }
    const refused = await attempt(run.agent.client, 'fill', {
      spaceId: run.space.spaceId, tabId, locator: { name: 'Code' }, value: '000000',
    });
    assert.deepEqual(refused, { isError: true, text: 'Protected fields cannot be filled.' });
  });

  test('a step run longer than the time limit answers in time with its completed steps', async () => {
    const stage = (n) => ({ action: 'wait_for', text: `stage ${n}`, timeoutMs: 5000 });
    const result = await run.agent.client.callTool({
      name: 'run_steps',
      arguments: {
        spaceId: run.space.spaceId, tabId: run.space.tabId,
        steps: [{ action: 'navigate', url: run.pages.url('/slow') }, stage(1), stage(2), stage(3), stage(4), stage(5)],
      },
    });
    assert.equal(result.isError, true);
    const report = JSON.parse(result.content[0].text);
    assert.equal(report.completed[0], 'navigate');
    assert.ok(report.completed.every((action, index) => action === (index === 0 ? 'navigate' : 'wait_for')));
    assert.equal(report.unfinishedStep, report.completed.length + 1);
    assert.match(report.error, new RegExp(`^Step ${report.unfinishedStep} \\(wait_for\\) did not finish before the request's time limit`));
  });

  test('wait_for compares addresses as the browser reads them', async () => {
    const where = { spaceId: run.space.spaceId, tabId: run.space.tabId };
    const { origin } = run.pages; // http://127.0.0.1:port, without a path
    const report = await call('run_steps', {
      ...where,
      steps: [
        { action: 'navigate', url: origin },
        { action: 'wait_for', url: origin, timeoutMs: 2000 },
        { action: 'navigate', url: `${origin}/first` },
        { action: 'wait_for', url: `${origin.replace('http:', 'HTTP:')}/first`, timeoutMs: 2000 },
      ],
    });
    assert.deepEqual(report, { tabId: run.space.tabId, completed: ['navigate', 'wait_for', 'navigate', 'wait_for'] });
  });

  // The click that opens the dialog is reported as done; a click refused while the dialog is open
  // never happens, not even once the person has answered the dialog.
  test('a call on a page showing alert() or confirm() fails at once, naming the dialog, and never acts later', async () => {
    const tabId = await openTab('/alert');
    const where = { spaceId: run.space.spaceId, tabId };
    const dialogs = await run.devtools.holdDialogs('/alert');
    const pageText = async () => (await snapshotOf(tabId)).text;
    try {
      const cases = [
        { button: 'Open alert', kind: 'an alert', text: 'Hello from the page' },
        { button: 'Open confirm', kind: 'a confirm', text: 'Really leave?' },
      ];
      for (const { button, kind, text } of cases) {
        const quoted = `The dialog's text, as the page wrote it: "${text}".`;
        assert.deepEqual(await attempt(run.agent.client, 'click', { ...where, locator: { name: button } }), {
          isError: true,
          text: `The click was carried out, and the page then opened ${kind} dialog, which stops it until a person ` +
            `answers it in the browser. Do not repeat the action; ask the user to answer the dialog. ${quoted}`,
        });
        const refused = `The page is showing ${kind} dialog, which stops it until a person answers it in the browser. ` +
          `Ask the user to close it, then try again. ${quoted}`;
        assert.deepEqual(await attempt(run.agent.client, 'snapshot', where), { isError: true, text: refused });
        assert.deepEqual(await attempt(run.agent.client, 'click', { ...where, locator: { name: 'Count' } }),
          { isError: true, text: refused });
        // Other tabs are not held up.
        assert.equal((await snapshotOf(run.space.tabId)).title, 'First page');
        await dialogs.answer();
        const after = await eventually('the page to run again', async () => {
          const answer = await attempt(run.agent.client, 'snapshot', where);
          return answer.isError ? null : answer;
        });
        assert.equal(after.title, 'Alert page');
        assert.match(after.text, /count 0/);
      }
      await call('click', { ...where, locator: { name: 'Count' } });
      assert.match(await pageText(), /count 1/);
    } finally {
      await dialogs.release();
    }
  });

  // Last, as it closes the first browser: a second profile registered for the same connector finds
  // the channel taken, stops retrying, and connects when the user chooses Connect agent.
  test('a second profile stops retrying while another holds the channel, and Connect agent works after', async () => {
    const profile = join(run.work, 'second-profile');
    cpSync(run.hostManifests, join(profile, 'NativeMessagingHosts'), { recursive: true });
    run.second = await launchChromium({ userDataDir: profile });
    const devtools = new DevTools(run.second.devtools);
    // The worker may still be starting (its extension APIs not bound yet): ask again then.
    const status = () => devtools.inWorker(EXTENSION_ID, 'chrome.storage.session.get("connection").then((s) => s.connection)')
      .catch(() => null);
    const blocked = await eventually('the second profile to stop retrying', async () => {
      const now = await status();
      return now?.state === 'blocked' ? now : null;
    }, 40000);
    assert.match(blocked.lastError, /Another Chrome profile may already be connected\./);
    assert.equal(await devtools.inWorker(EXTENSION_ID, 'chrome.action.getBadgeText({})'), 'OFF');

    await run.browser.close();
    const popup = await devtools.openPage(`chrome-extension://${EXTENSION_ID}/panel.html`);
    const shown = await eventually('the side panel to show the block', async () => {
      const text = await devtools.inTarget(popup, "document.body?.innerText ?? ''");
      return text.includes('Another Chrome profile') ? text : null;
    });
    assert.match(shown, /Not connected to the connector\. Choose Connect agent to try again\./);
    await devtools.inTarget(popup, "document.getElementById('connect').click()");
    const info = await waitForConnection(run.agent.client, { timeoutMs: 30000 });
    assert.equal(info.connectorVersion, '1.0.4');
    assert.equal((await status()).state, 'connected');
  });
});
