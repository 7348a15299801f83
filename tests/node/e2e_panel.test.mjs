// The side panel as a person uses it, end to end in real Chromium: the panel's page opens as a
// tab next to the agent's spaces, the test presses its buttons, and checks both what the agent
// gets back and what the pages and their server observed (a taken-over page sees no click, a
// blocked site's server sees no request). One browser serves every case.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connectAgent, installConnector, resultValue, waitForConnection } from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, chromiumAvailable, eventually, launchChromium } from './lib/e2e_chromium.mjs';
import { DevTools } from './lib/e2e_devtools.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;
const SECRET = 'typed-secret-4711';
// How long a run_steps wait_for may wait at most: the test waits it out to see that nothing ran after.
const STEP_WAIT_MS = 5000;

// One server for two sites: 127.0.0.1 stays allowed, localhost gets blocked. It records every
// request as "host path", and its page records every click on its button.
async function startSites() {
  const seen = [];
  const server = http.createServer((request, response) => {
    const host = (request.headers.host ?? '').replace(/:\d+$/, '');
    seen.push(`${host} ${request.url}`);
    if (request.url === '/redirect') {
      response.writeHead(302, { location: `http://localhost:${port}/redirected` });
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(`<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Shop ${request.url}</title></head>
<body><h1>Shop</h1>
<label for="name">Name</label> <input id="name">
<button id="buy" type="button">Buy</button>
<a id="away" href="http://localhost:${port}/linked">Elsewhere</a>
<p id="log">No click.</p>
<script>
  document.getElementById('buy').addEventListener('click', () => {
    const log = document.getElementById('log');
    log.textContent = log.textContent === 'No click.' ? 'Clicks: 1' : 'Clicks: ' + (Number(log.textContent.slice(8)) + 1);
  });
</script></body></html>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    seen,
    url: (path, host = '127.0.0.1') => `http://${host}:${port}${path}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the side panel in real Chromium', { skip, timeout: 240000 }, () => {
  const run = {};

  async function attempt(name, args = {}) {
    const result = await run.agent.client.callTool({ name, arguments: args });
    return result.isError ? { isError: true, text: result.content[0].text } : resultValue(result);
  }
  async function call(name, args = {}) {
    const answer = await attempt(name, args);
    if (answer?.isError) throw new Error(`${name}: ${answer.text}`);
    return answer;
  }
  async function refusal(name, args) {
    const answer = await attempt(name, args);
    assert.equal(answer?.isError, true, `${name} succeeded: ${JSON.stringify(answer)}`);
    return answer.text;
  }

  const inPanel = (expression) => run.devtools.inTarget(run.panel, expression);
  const panelText = () => inPanel("document.body?.innerText ?? ''");
  // Presses the button labelled `label`, in the space named `space` when given, as a click would.
  const press = (label, space) => inPanel(`(() => {
    const scope = ${space === undefined ? 'document' : `[...document.querySelectorAll('#spaces > li')]
      .find((item) => item.querySelector('h3').textContent === ${JSON.stringify(space)})`};
    const button = [...scope.querySelectorAll('button')].find((candidate) => candidate.textContent === ${JSON.stringify(label)});
    if (!button) throw new Error('No button ' + ${JSON.stringify(label)});
    button.click();
    return true;
  })()`);
  async function panelShows(what, pattern) {
    let text = '';
    try {
      return await eventually(`the panel to show ${what}`, async () => {
        text = await panelText();
        return pattern.test(text) && text;
      });
    } catch (error) {
      throw new Error(`${error.message}; it shows:\n${text}`);
    }
  }
  // What the page in the tab whose address ends with `suffix` shows now.
  async function pageText(suffix) {
    const { targetInfos } = await run.devtools.send('Target.getTargets');
    const page = targetInfos.find((info) => info.type === 'page' && info.url.endsWith(suffix));
    return run.devtools.inTarget(page.targetId, "document.getElementById('log').textContent");
  }
  const spaceNamed = async (name) => (await call('list_spaces')).spaces.find((space) => space.name === name);

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-panel-'));
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    run.sites = await startSites();
    const install = installConnector({
      exe, root: join(run.work, 'root'), manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    run.browser = await launchChromium({ userDataDir: run.profile });
    run.devtools = new DevTools(run.browser.devtools);
    run.agent = await connectAgent(install.installed);
    await waitForConnection(run.agent.client);
    run.panel = await run.devtools.openPage(`chrome-extension://${EXTENSION_ID}/panel.html`);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.sites?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('the connection as a sentence with both versions; Connect agent restarts the link and says how it went', async () => {
    await panelShows('the connection', /Connected: agents can use this browser\./);
    assert.match(await panelText(), /Extension version 1\.0\.4; connector version 1\.0\.4\./);
    await press('Connect agent');
    const outcome = await eventually('the outcome of Connect agent', async () => {
      const text = await inPanel("document.getElementById('outcome').textContent");
      return /^Connected/.test(text) && text;
    }, 20000);
    assert.match(outcome, /Connected: agents can use this browser\./);
    const info = await waitForConnection(run.agent.client);
    assert.equal(info.connectorVersion, '1.0.4');
    assert.match(await inPanel("document.querySelector('[role=status]').getAttribute('aria-live')"), /polite/);
  });

  test('every control has its label as its accessible name, and the page follows a dark theme', async () => {
    await call('create_space', { url: run.sites.url('/names'), name: 'names' });
    await inPanel("chrome.storage.local.set({ blockedSites: ['example.org'] })");
    await panelShows('the space and the blocked site', /names[\s\S]*example\.org/);
    const { sessionId } = await run.devtools.send('Target.attachToTarget', { targetId: run.panel, flatten: true });
    try {
      const { nodes } = await run.devtools.send('Accessibility.getFullAXTree', {}, sessionId);
      const named = (role) => nodes.filter((node) => node.role?.value === role).map((node) => node.name?.value);
      for (const label of ['Connect agent', 'Pause agents', 'Share this tab', 'Block site', 'Show', 'Take over', 'Close space', 'Unblock']) {
        assert.ok(named('button').includes(label), `no button named ${label}: ${named('button')}`);
      }
      assert.ok(named('textbox').includes('Site'), named('textbox').join());
      const background = () => run.devtools.send('Runtime.evaluate', {
        expression: 'getComputedStyle(document.body).backgroundColor', returnByValue: true,
      }, sessionId).then((answer) => answer.result.value);
      await run.devtools.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'light' }] }, sessionId);
      const light = await background();
      await run.devtools.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'dark' }] }, sessionId);
      assert.notEqual(await background(), light);
      await run.devtools.send('Emulation.setEmulatedMedia', { features: [] }, sessionId);
    } finally {
      await run.devtools.send('Target.detachFromTarget', { sessionId }).catch(() => {});
    }
    await inPanel("chrome.storage.local.set({ blockedSites: [] })");
    await call('close_space', { spaceId: (await spaceNamed('names')).spaceId });
  });

  test('a space shows its site, agent and holder, and while a call runs the badge and the group title say so', async () => {
    const created = await call('create_space', { url: run.sites.url('/busy'), name: 'busy shop' });
    await panelShows('the space', /busy shop\s+127\.0\.0\.1 · 1 tab\s+An agent holds control\./);
    await call('set_session_name', { spaceId: created.spaceId, name: 'Shopping helper' });
    await panelShows('the session name', /busy shop[\s\S]*Shopping helper holds control\./);
    const running = attempt('run_steps', { spaceId: created.spaceId, tabId: created.tabId,
      steps: [{ action: 'wait_for', text: 'Never shown', timeoutMs: 3000 }] });
    await panelShows('the running call', /busy shop[^]*An agent call is running now\./);
    const groupTitle = () => run.devtools.inWorker(EXTENSION_ID,
      `chrome.tabs.get(${created.tabId}).then((tab) => chrome.tabGroups.get(tab.groupId)).then((group) => group.title)`);
    assert.match(await groupTitle(), /^busy shop · agent at work$/);
    assert.equal(await run.devtools.inWorker(EXTENSION_ID, 'chrome.action.getBadgeText({})'), 'RUN');
    assert.match((await running).text, /did not hold within 3000 ms/);
    await eventually('the group title to go back', async () => (await groupTitle()) === 'busy shop');
    await eventually('the badge to go back', async () =>
      (await run.devtools.inWorker(EXTENSION_ID, 'chrome.action.getBadgeText({})')) === '');
    await panelShows('the call ended', /busy shop[^]*No call is running\./);
    const active = () => run.devtools.inWorker(EXTENSION_ID, `chrome.tabs.get(${created.tabId}).then((tab) => tab.active)`);
    assert.equal(await active(), false);
    await press('Show', 'busy shop');
    await eventually('the space\'s tab to come to the front', active);
    run.busy = created;
  });

  test('Take over ends the call in flight and refuses the agent; Hand back gives the space back to it', async () => {
    const where = { spaceId: run.busy.spaceId, tabId: run.busy.tabId };
    const running = attempt('run_steps', { ...where, steps: [
      { action: 'wait_for', text: 'Never shown', timeoutMs: STEP_WAIT_MS },
      { action: 'click', locator: { css: '#buy' } },
    ] });
    await panelShows('the running call', /busy shop[^]*An agent call is running now\./);
    await press('Take over', 'busy shop');
    const ended = await running;
    assert.equal(ended.isError, true, JSON.stringify(ended));
    assert.match(ended.text, /taken over/);
    await panelShows('the person holding the space', /busy shop[^]*You hold control \(taken over from Shopping helper\)\./);
    for (const [tool, args] of [
      ['click', { ...where, locator: { css: '#buy' } }],
      ['snapshot', where],
      ['request_control', { spaceId: where.spaceId }],
      ['release_space', { spaceId: where.spaceId }],
    ]) {
      assert.match(await refusal(tool, args), /The person using this browser has taken over this space\. Wait until they hand it back, or ask them/);
    }
    assert.equal((await spaceNamed('busy shop')).control, 'user');
    await sleep(STEP_WAIT_MS + 500); // the stopped run's wait is over: its click must not follow
    assert.equal(await pageText('/busy'), 'No click.');

    await press('Hand back', 'busy shop');
    await panelShows('the agent holding the space again', /busy shop[^]*Shopping helper holds control\./);
    assert.equal((await spaceNamed('busy shop')).control, 'you');
    await call('click', { ...where, locator: { css: '#buy' } });
    assert.equal(await pageText('/busy'), 'Clicks: 1');
  });

  test('Pause agents ends calls in flight and refuses page tools until Resume agents; two tools still answer', async () => {
    const where = { spaceId: run.busy.spaceId, tabId: run.busy.tabId };
    const running = attempt('run_steps', { ...where, steps: [
      { action: 'wait_for', text: 'Never shown', timeoutMs: STEP_WAIT_MS },
      { action: 'click', locator: { css: '#buy' } },
    ] });
    await panelShows('the running call', /busy shop[^]*An agent call is running now\./);
    await press('Pause agents');
    const ended = await running;
    assert.match(ended.text, /paused/);
    await panelShows('the resume button', /Resume agents/);
    for (const [tool, args] of [['snapshot', where], ['click', { ...where, locator: { css: '#buy' } }],
      ['create_space', { url: run.sites.url('/other') }], ['list_tabs', { spaceId: where.spaceId }]]) {
      assert.match(await refusal(tool, args), /The person using this browser has paused agents in this browser\./);
    }
    assert.equal((await call('connection_info')).connectorVersion, '1.0.4');
    assert.equal((await spaceNamed('busy shop')).control, 'you');
    await sleep(STEP_WAIT_MS + 500);
    assert.equal(await pageText('/busy'), 'Clicks: 1');
    await press('Resume agents');
    await panelShows('the pause button', /Pause agents/);
    await call('click', { ...where, locator: { css: '#buy' } });
    assert.equal(await pageText('/busy'), 'Clicks: 2');
  });

  test('a site blocked from the keyboard is never loaded by an agent or a managed tab; Unblock lets it in again', async () => {
    // Keyboard alone: focus the Site field, type, press Enter.
    await inPanel("document.getElementById('site').focus()");
    await run.devtools.send('Input.insertText', { text: 'LOCALHOST' }, await attachedPanel());
    for (const type of ['keyDown', 'keyUp']) {
      await run.devtools.send('Input.dispatchKeyEvent', { type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13,
        ...(type === 'keyDown' ? { text: '\r' } : {}) }, await attachedPanel());
    }
    await panelShows('the blocked site', /localhost\s+Unblock/);
    const before = run.sites.seen.length;
    const blocked = /The person using this browser blocked agents on localhost, so nothing was opened there\./;
    assert.match(await refusal('create_space', { url: run.sites.url('/a', 'localhost') }), blocked);
    const where = { spaceId: run.busy.spaceId, tabId: run.busy.tabId };
    assert.match(await refusal('open_tab', { spaceId: where.spaceId, url: run.sites.url('/b', 'localhost') }), blocked);
    assert.match(await refusal('run_steps', { ...where, steps: [{ action: 'navigate', url: run.sites.url('/c', 'LocalHost') }] }),
      blocked);
    // The managed tab follows a link and a redirect to the blocked site by itself.
    await call('click', { ...where, locator: { css: '#away' } });
    await eventually('the link to be stopped', async () => /blocked agents on localhost/.test(
      (await attempt('snapshot', where)).text ?? ''));
    await call('run_steps', { ...where, steps: [{ action: 'navigate', url: run.sites.url('/redirect') }] }).catch(() => {});
    await eventually('the redirect to be stopped', async () => /blocked agents on localhost/.test(
      (await attempt('snapshot', where)).text ?? ''));
    const seen = run.sites.seen.slice(before);
    assert.ok(seen.includes('127.0.0.1 /redirect'), seen.join());
    assert.deepEqual(seen.filter((line) => line.startsWith('localhost')), []);

    await press('Unblock');
    await panelShows('no blocked site', /Sites agents may not use\s+Site\s+Block site\s+A host name[^\n]*\s+Activity/);
    const opened = await call('create_space', { url: run.sites.url('/now', 'localhost'), name: 'unblocked' });
    assert.ok(run.sites.seen.includes('localhost /now'));
    await call('close_space', { spaceId: opened.spaceId });
    await call('run_steps', { ...where, steps: [{ action: 'navigate', url: run.sites.url('/busy') }] });
  });

  async function attachedPanel() {
    if (!run.panelSession) {
      run.panelSession = (await run.devtools.send('Target.attachToTarget', { targetId: run.panel, flatten: true })).sessionId;
    }
    return run.panelSession;
  }

  test('Share this tab makes the tab a space that agents find and take; a tab dragged into its group joins it', async () => {
    // A window of its own, so that Chrome does not put the new tab into the group of a space.
    const { targetId: shared } = await run.devtools.send('Target.createTarget', { url: run.sites.url('/shared'), newWindow: true });
    await eventually('the shared page to load', async () => {
      const { targetInfos } = await run.devtools.send('Target.getTargets');
      return targetInfos.some((info) => info.targetId === shared && info.url.endsWith('/shared'));
    });
    // The person looks at the panel's own tab: the tab shared is the web page they saw last.
    await run.devtools.send('Target.activateTarget', { targetId: run.panel });
    await press('Share this tab');
    await panelShows('the outcome', /The tab is shared: agents find it with list_spaces\./);
    const space = (await call('list_spaces')).spaces.find((entry) => entry.name === '127.0.0.1');
    assert.equal(space.control, 'none');
    assert.equal((await call('request_control', { spaceId: space.spaceId })).control, 'you');
    const [tab] = (await call('list_tabs', { spaceId: space.spaceId })).tabs;
    assert.match(tab.url, /\/shared$/);
    assert.match((await call('snapshot', { spaceId: space.spaceId, tabId: tab.tabId })).text, /Shop/);
    // A person drags another tab into the space's group.
    const { targetId: other } = await run.devtools.send('Target.createTarget', { url: run.sites.url('/dragged'), newWindow: true });
    await eventually('the dragged page to load', async () => {
      const { targetInfos } = await run.devtools.send('Target.getTargets');
      return targetInfos.some((info) => info.targetId === other && info.url.endsWith('/dragged'));
    });
    await run.devtools.inWorker(EXTENSION_ID, `(async () => {
      const [dragged] = await chrome.tabs.query({ url: ${JSON.stringify(run.sites.url('/dragged'))} });
      const shared = await chrome.tabs.get(${tab.tabId});
      await chrome.tabs.move(dragged.id, { windowId: shared.windowId, index: -1 });
      await chrome.tabs.group({ groupId: shared.groupId, tabIds: [dragged.id] });
    })()`);
    let listed = [];
    await eventually('the dragged tab to join', async () => {
      listed = (await call('list_tabs', { spaceId: space.spaceId })).tabs;
      return listed.some((entry) => entry.url.endsWith('/dragged'));
    }).catch((error) => assert.fail(`${error.message}: ${JSON.stringify(listed)}`));
    assert.equal(listed.length, 2);
    run.shared = space;
  });

  test('the activity list names every call, newest first, without typed values; Close space ends the space', async () => {
    const where = { spaceId: run.busy.spaceId, tabId: run.busy.tabId };
    await call('fill', { ...where, locator: { css: '#name' }, value: SECRET });
    const text = await panelShows('the fill', /Activity[^]*\bfill\b/);
    const rows = await inPanel("[...document.querySelectorAll('#activity tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent))");
    assert.deepEqual(rows[0].slice(1), ['Shopping helper', 'fill', '#name in busy shop', 'done']);
    assert.ok(rows.some((row) => row[2] === 'create_space' && row[3].startsWith('127.0.0.1:')));
    assert.ok(rows.some((row) => row[2] === 'snapshot' && /taken over/.test(row[4])));
    assert.ok(!text.includes(SECRET));
    const stored = await run.devtools.inWorker(EXTENSION_ID, 'chrome.storage.session.get("activity").then((s) => JSON.stringify(s))');
    assert.ok(!stored.includes(SECRET));

    // The documentation's picture of the panel: QUORVANE_PANEL_SCREENSHOT=docs/side_panel.png.
    if (process.env.QUORVANE_PANEL_SCREENSHOT) {
      await inPanel("chrome.storage.local.set({ blockedSites: ['*.tracker.example'] })");
      await panelShows('the blocked site', /tracker\.example/);
      const sessionId = await attachedPanel();
      await run.devtools.send('Emulation.setDeviceMetricsOverride', { width: 400, height: 900, deviceScaleFactor: 1, mobile: false }, sessionId);
      const { data } = await run.devtools.send('Page.captureScreenshot', { format: 'png' }, sessionId);
      writeFileSync(process.env.QUORVANE_PANEL_SCREENSHOT, Buffer.from(data, 'base64'));
      await run.devtools.send('Emulation.clearDeviceMetricsOverride', {}, sessionId);
      await inPanel("chrome.storage.local.set({ blockedSites: [] })");
    }
    await press('Close space', 'busy shop');
    await eventually('the space to close', async () => !(await spaceNamed('busy shop')));
    assert.match(await refusal('snapshot', where), /Unknown space/);
  });
});
