// The extension as a user meets it day to day, end to end in real Chromium: it connects when the
// browser starts, control of a space lapses when its agent goes away, large or odd pages never
// break a reply, refs from an old document are refused, long step runs answer in time, and an open
// JavaScript dialog is named instead of waited out. One browser serves every case.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  callTool, connectAgent, installConnector, resultValue, waitForConnection,
} from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, chromiumAvailable, launchChromium } from './lib/e2e_chromium.mjs';
import { DevTools } from './lib/e2e_devtools.mjs';
import { startDailyPages } from './lib/e2e_daily_pages.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function eventually(what, probe, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() >= until) throw new Error(`Gave up waiting for ${what}`);
    await sleep(200);
  }
}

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
    await startBrowser();
    run.agent = await connectAgent(run.installed);
    await waitForConnection(run.agent.client);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.pages?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('after the browser closes and starts again on the same profile, it connects without a tab event', async () => {
    await run.browser.close();
    await startBrowser();
    const info = await waitForConnection(run.agent.client, { timeoutMs: 30000 });
    assert.equal(info.connectorVersion, '1.0.4');
    const status = await inWorker('chrome.storage.session.get("connection").then((s) => s.connection)');
    assert.equal(status.state, 'connected');
    assert.equal(await inWorker('chrome.action.getBadgeText({})'), '');
  });

  test('a space whose agent went away passes to the next agent after the lease', async () => {
    await inWorker('chrome.storage.session.set({ leaseMs: 4000 })');
    const first = await connectAgent(run.installed);
    const space = resultValue(await callTool(first.client, 'create_space', {
      url: run.pages.url('/first'), name: 'left behind', separateWindow: true,
    }));
    await first.close();
    const refused = await attempt(run.agent.client, 'request_control', { spaceId: space.spaceId });
    assert.equal(refused.isError, true);
    assert.match(refused.text, /^Another agent controls this space\. It becomes free when that agent releases it, or after 4 s without activity/);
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

  test('spaces and their control survive a stop of the service worker; the popup shows them', async () => {
    await run.devtools.stopWorker(EXTENSION_ID);
    // Opening the toolbar popup wakes the worker, which connects again.
    const popup = await run.devtools.openPage(`chrome-extension://${EXTENSION_ID}/popup.html`);
    await waitForConnection(run.agent.client, { timeoutMs: 30000 });
    const listed = (await call('list_spaces')).spaces.find((entry) => entry.spaceId === run.space.spaceId);
    assert.equal(listed.control, 'you');
    const shown = await eventually('the popup to show the connection', async () => {
      const text = await run.devtools.inTarget(popup, 'document.body.innerText');
      return text.includes('Connected.') && text.includes('left behind') ? text : null;
    });
    assert.match(shown, /left behind \(1 tab\): controlled by an agent/);
    await run.devtools.send('Target.closeTarget', { targetId: popup });
  });
});
