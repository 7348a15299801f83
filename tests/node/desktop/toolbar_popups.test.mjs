// Toolbar popups end to end on a real X11 desktop: Chromium with accessibility on loads the
// reference extension and the popup probe extension (tests/extensions/popup_probe) and starts the
// connector's native host, and an MCP SDK client asks `chrome-quorvane mcp` to read, press and
// read again the probe's toolbar popup, with inspect_toolbar_popups and with the toolbar fallback
// of inspect_extension_popups. Twice: once with a scripted extension bridge (bridge_host.mjs)
// answering for the extension, which pins the host's side exactly, and once with the reference
// extension itself preparing the inspections in a space.
// Needs the rig's programs (scripts/ci-extra desktop installs them); run by that stage.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectAgent, installConnector, resultValue, waitForConnection } from '../lib/e2e_agent.mjs';
import { EXTENSION_DIR, HOST_NAME } from '../lib/e2e_chromium.mjs';
import { exe } from '../lib/fixtures.mjs';
import { DesktopRig, missingRigPrograms } from '../lib/desktop_rig.mjs';
import { startPageServer } from '../lib/e2e_page_server.mjs';

const PROBE_DIR = fileURLToPath(new URL('../../extensions/popup_probe', import.meta.url));
const BRIDGE = fileURLToPath(new URL('./bridge_host.mjs', import.meta.url));
const PROBE = 'Quorvane Popup Probe';
const TAB_TITLE = 'Probe Page';
const PAGE = `data:text/html,<title>${encodeURIComponent(TAB_TITLE)}</title><p>The managed tab`;
const SPACE = '4b1c0e6a-2f4d-4c1e-9a7b-3d5e6f708192';
const SECRET_VALUE = 'hunter2-never-read';
const USER_POINTER = { x: 40, y: 820 };
const DEMO_TITLE = 'Quorvane demo page';
const NOT_ON_BUS = 'Chrome is not on the desktop accessibility bus, so its toolbar cannot be read. Turn on '
  + 'accessibility for the desktop (for example with: gsettings set org.gnome.desktop.interface '
  + 'toolkit-accessibility true), or start Chrome with ACCESSIBILITY_ENABLED=1 in its environment; then '
  + 'quit Chrome completely and start it again, because Chrome joins the bus only when it starts.';

const missing = missingRigPrograms();
if (missing.length > 0) throw new Error(`The desktop rig needs: ${missing.join(', ')} (scripts/ci-extra desktop installs them)`);

describe('toolbar popups on an X11 desktop with real Chromium', { timeout: 300000 }, () => {
  const run = {};

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-desktop-'));
    run.rig = new DesktopRig(join(run.work, 'rig'));
    await run.rig.start();
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    const manifestDir = join(run.profile, 'NativeMessagingHosts');
    const install = installConnector({ exe, root: join(run.work, 'root'), manifestDir, home: join(run.work, 'home') });
    run.installed = install.installed;
    run.bridgeLog = join(run.work, 'bridge.log');
    const config = join(run.work, 'bridge.json');
    writeFileSync(config, JSON.stringify({
      settings: join(run.work, 'root', 'connection.json'), tabTitle: TAB_TITLE, extensionId: 'a'.repeat(32), log: run.bridgeLog,
    }));
    const wrapper = join(run.work, 'bridge.sh');
    writeFileSync(wrapper, `#!/bin/sh\nQUORVANE_EXE='${run.installed}' exec '${process.execPath}' '${BRIDGE}' '${config}'\n`);
    chmodSync(wrapper, 0o755);
    const manifestPath = join(manifestDir, `${HOST_NAME}.json`);
    writeFileSync(manifestPath, JSON.stringify({ ...JSON.parse(readFileSync(manifestPath, 'utf8')), path: wrapper }));

    run.chromiumPid = await run.rig.startChromium({
      userDataDir: run.profile, extensions: [EXTENSION_DIR, PROBE_DIR], url: PAGE,
    });
    run.agent = await connectAgent(run.installed);
    await waitForConnection(run.agent.client, { timeoutMs: 60000 });
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.rig?.stop();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  // Calls a tool with the pointer parked where "the user" left it; returns the parsed value.
  async function inspect(tool, args) {
    run.rig.movePointer(USER_POINTER.x, USER_POINTER.y);
    const started = Date.now();
    const result = await run.agent.client.callTool({ name: tool, arguments: args }, undefined, { timeout: 60000 });
    const ms = Date.now() - started;
    const value = resultValue(result);
    assert.equal(result.isError, false, `${tool}: ${JSON.stringify(value)}\nbridge log:\n${bridgeLog()}`);
    return { value, ms };
  }

  const bridgeLog = () => {
    try {
      return readFileSync(run.bridgeLog, 'utf8');
    } catch {
      return '(none)';
    }
  };

  function assertPointerBackAndNoSecret(value) {
    assert.deepEqual(run.rig.pointer(), USER_POINTER, 'the pointer is put back where the user left it');
    assert.ok(!JSON.stringify(value).includes(SECRET_VALUE), 'the password field is never read out');
    assert.equal(run.rig.activeWindowTitle(), `${TAB_TITLE} - Chromium`);
  }

  test('the window under test is the Chromium that started the host, titled after the tab', () => {
    assert.equal(run.rig.activeWindowPid(), run.chromiumPid);
  });

  test('inspect_toolbar_popups reads the popup text, without the password', async () => {
    const { value, ms } = await inspect('inspect_toolbar_popups', {
      spaceId: SPACE, tabId: 1, extensions: [{ name: PROBE }],
    });
    const [entry] = value.extensions;
    assert.equal(entry.name, PROBE, JSON.stringify(value));
    assert.deepEqual(entry.text, ['Waiting for a check', 'Run check', 'Vault key', 'Probe help']);
    assertPointerBackAndNoSecret(value);
    console.log(`# toolbar inspection, read only: ${ms} ms`);
  });

  test('inspect_toolbar_popups presses the requested button and reads the changed text', async () => {
    const { value, ms } = await inspect('inspect_toolbar_popups', {
      spaceId: SPACE, tabId: 1, extensions: [{ name: PROBE, actionButton: 'Run check', waitForText: 'passed' }],
    });
    assert.deepEqual(value.extensions, [
      { name: PROBE, text: ['Check passed: 3 items', 'Run check', 'Vault key', 'Probe help'] },
    ]);
    assertPointerBackAndNoSecret(value);
    console.log(`# toolbar inspection with a button press: ${ms} ms`);
  });

  test('an extension without a popup is reported, and the menu is dismissed before the next one', async () => {
    const { value } = await inspect('inspect_toolbar_popups', {
      spaceId: SPACE, tabId: 1, extensions: [{ name: 'No Such Extension' }, { name: PROBE }],
    });
    assert.deepEqual(value.extensions, [
      { name: 'No Such Extension', error: 'No extension action called "No Such Extension" appears in the active Chrome profile.' },
      { name: PROBE, text: ['Waiting for a check', 'Run check', 'Vault key', 'Probe help'] },
    ]);
    assertPointerBackAndNoSecret(value);
  });

  test('inspect_extension_popups falls back to the toolbar for an extension without a receiver', async () => {
    const { value } = await inspect('inspect_extension_popups', {
      spaceId: SPACE, extensions: [{ name: PROBE, actionButton: 'Run check', waitForText: 'passed' }],
    });
    assert.deepEqual(value.extensions, [
      { name: PROBE, text: ['Check passed: 3 items', 'Run check', 'Vault key', 'Probe help'] },
    ]);
    assertPointerBackAndNoSecret(value);
    const requests = bridgeLog().split('\n').filter((line) => line.includes(' request inspect_'));
    assert.match(requests.at(-2), /request inspect_extensions_background/);
    assert.match(requests.at(-1), /request inspect_toolbar_popups .*"extensionId":"a{32}"/);
  });

  test('a job leaves nothing open: the next one starts from a closed toolbar', async () => {
    const { value } = await inspect('inspect_toolbar_popups', {
      spaceId: SPACE, tabId: 1, extensions: [{ name: PROBE }],
    });
    assert.equal(value.extensions[0].text[0], 'Waiting for a check');
  });

  // Last: restarts the browser. Chromium joins the accessibility bus only when it starts with
  // accessibility on; without it the tree is absent and the user is told what to do.
  test('a Chrome started without accessibility gets the sentence that says what to turn on', async () => {
    await run.rig.stopChromium();
    run.chromiumPid = await run.rig.startChromium({
      userDataDir: run.profile, extensions: [EXTENSION_DIR, PROBE_DIR], url: PAGE, accessibility: false,
    });
    await waitForConnection(run.agent.client, { timeoutMs: 60000 });
    run.rig.movePointer(USER_POINTER.x, USER_POINTER.y);
    const result = await run.agent.client.callTool({
      name: 'inspect_toolbar_popups', arguments: { spaceId: SPACE, tabId: 1, extensions: [{ name: PROBE }] },
    }, undefined, { timeout: 60000 });
    assert.equal(result.isError, true, JSON.stringify(result));
    assert.equal(resultValue(result), NOT_ON_BUS);
    assert.deepEqual(run.rig.pointer(), USER_POINTER, 'nothing was pressed');
  });
});

// The same path with the reference extension itself preparing the inspections: Chromium starts
// the installed executable directly, the agent works in a space (a tab group in a window of its
// own, whose accessible name then differs from its X title), and the user brings that window to
// the front.
describe('toolbar popups through the reference extension', { timeout: 300000 }, () => {
  const run = {};

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-desktop-ext-'));
    run.rig = new DesktopRig(join(run.work, 'rig'));
    await run.rig.start();
    run.page = await startPageServer();
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    const install = installConnector({
      exe, root: join(run.work, 'root'), manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    await run.rig.startChromium({ userDataDir: run.profile, extensions: [EXTENSION_DIR, PROBE_DIR], url: 'about:blank' });
    run.agent = await connectAgent(install.installed);
    const info = await waitForConnection(run.agent.client, { timeoutMs: 60000 });
    assert.ok(info.tools.includes('inspect_toolbar_popups'), JSON.stringify(info));
    run.space = resultValue(await run.agent.client.callTool({
      name: 'create_space', arguments: { url: run.page.url, name: 'popups', separateWindow: true },
    }));
    const title = `${DEMO_TITLE} - Chromium`;
    const until = Date.now() + 30000;
    while (run.rig.xdotool(['search', '--name', `^${title}$`, 'windowactivate', '--sync']).status !== 0) {
      if (Date.now() > until) throw new Error(`No window titled ${title}`);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.rig?.stop();
    await run.page?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('inspect_toolbar_popups presses the button and reads the changed text', async () => {
    run.rig.movePointer(USER_POINTER.x, USER_POINTER.y);
    const result = await run.agent.client.callTool({
      name: 'inspect_toolbar_popups',
      arguments: { spaceId: run.space.spaceId, tabId: run.space.tabId, extensions: [{ name: PROBE, actionButton: 'Run check', waitForText: 'passed' }] },
    }, undefined, { timeout: 60000 });
    assert.equal(result.isError, false, JSON.stringify(result));
    assert.deepEqual(resultValue(result).extensions, [
      { name: PROBE, text: ['Check passed: 3 items', 'Run check', 'Vault key', 'Probe help'] },
    ]);
    assert.deepEqual(run.rig.pointer(), USER_POINTER);
  });

  test('inspect_extension_popups reads the popup of an extension without a background receiver', async () => {
    run.rig.movePointer(USER_POINTER.x, USER_POINTER.y);
    const result = await run.agent.client.callTool({
      name: 'inspect_extension_popups', arguments: { spaceId: run.space.spaceId, extensions: [{ name: PROBE }] },
    }, undefined, { timeout: 60000 });
    assert.equal(result.isError, false, JSON.stringify(result));
    const value = resultValue(result);
    assert.deepEqual(value.extensions, [
      { name: PROBE, text: ['Waiting for a check', 'Run check', 'Vault key', 'Probe help'] },
    ]);
    assert.ok(!JSON.stringify(value).includes(SECRET_VALUE));
    assert.deepEqual(run.rig.pointer(), USER_POINTER);
  });
});
