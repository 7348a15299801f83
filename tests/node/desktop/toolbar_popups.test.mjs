// Toolbar popups end to end on a real X11 desktop: Chromium with accessibility on loads the
// reference extension and the popup probe extension (tests/extensions/popup_probe), starts the
// connector's native host (through a scripted extension bridge, bridge_host.mjs), and an MCP SDK
// client asks `chrome-quorvane mcp` to read, press and read again the probe's toolbar popup, with
// inspect_toolbar_popups and with the toolbar fallback of inspect_extension_popups.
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

const PROBE_DIR = fileURLToPath(new URL('../../extensions/popup_probe', import.meta.url));
const BRIDGE = fileURLToPath(new URL('./bridge_host.mjs', import.meta.url));
const PROBE = 'Quorvane Popup Probe';
const TAB_TITLE = 'Probe Page';
const PAGE = `data:text/html,<title>${encodeURIComponent(TAB_TITLE)}</title><p>The managed tab`;
const SPACE = '4b1c0e6a-2f4d-4c1e-9a7b-3d5e6f708192';
const SECRET_VALUE = 'hunter2-never-read';
const USER_POINTER = { x: 40, y: 820 };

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
});
