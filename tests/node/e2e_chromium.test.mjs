// End to end with a real browser: the installer registers the connector in a private Chromium
// profile, headless Chromium loads the reference extension, which starts the native host, and an
// MCP SDK client drives `chrome-quorvane mcp` through it to a page served on 127.0.0.1.
// Skipped when Chromium is not installed (scripts/install-deps --with-chromium installs it).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  callTool, connectAgent, installConnector, jpegSize, resultValue, waitForConnection,
} from './lib/e2e_agent.mjs';
import { exe, socketPath } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, HOST_NAME, chromiumAvailable, launchChromium, eventually } from './lib/e2e_chromium.mjs';
import { startPageServer } from './lib/e2e_page_server.mjs';
import { controlsOf } from './lib/snapshot_text.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;
const ORIGIN = `chrome-extension://${EXTENSION_ID}/`;
const CATALOG_TOOLS = JSON.parse(readFileSync(new URL('../../src/mcp/tool_catalog.json', import.meta.url), 'utf8'))
  .map((tool) => tool.name);



// Processes whose executable is `path`, found through /proc.
function processesRunning(path) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === path) pids.push(Number(entry));
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return pids;
}

function commandLine(pid) {
  return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1);
}

describe('the connector with real Chromium and the reference extension', { skip, timeout: 240000 }, () => {
  const run = {};

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    run.page = await startPageServer();
    run.root = join(run.work, 'root');
    run.manifestPath = join(run.profile, 'NativeMessagingHosts', `${HOST_NAME}.json`);
    const install = installConnector({
      exe, root: run.root, manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    run.installed = install.installed;
    run.channel = install.channel;
    run.installedManifest = JSON.parse(readFileSync(run.manifestPath, 'utf8'));
    // Chromium starts this wrapper, which records how it was started and how the host ended.
    run.wrapper = join(run.work, 'host-wrapper.sh');
    run.argvFile = join(run.work, 'host-argv');
    run.statusFile = join(run.work, 'host-status');
    writeFileSync(run.wrapper, [
      '#!/bin/sh',
      `printf '%s\\n' "$@" > '${run.argvFile}'`,
      `'${run.installed}' "$@"`,
      'status=$?',
      `echo "$status" > '${run.statusFile}'`,
      'exit "$status"',
      '',
    ].join('\n'));
    chmodSync(run.wrapper, 0o755);
    writeFileSync(run.manifestPath, JSON.stringify({ ...run.installedManifest, path: run.wrapper }));

    run.browser = await launchChromium({ userDataDir: run.profile });
    run.agent = await connectAgent(run.installed);
    run.client = run.agent.client;
    run.info = await waitForConnection(run.client);
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    for (const pid of run.installed ? processesRunning(run.installed) : []) {
      if (commandLine(pid).includes(ORIGIN)) process.kill(pid, 'SIGKILL');
    }
    await run.page?.close();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  const where = () => ({ spaceId: run.space.spaceId, tabId: run.space.tabId });
  const connectionInfo = async () => resultValue(await callTool(run.client, 'connection_info'));

  test('the installer registers the installed executable for the extension only', () => {
    assert.deepEqual(run.installedManifest, {
      name: HOST_NAME,
      description: 'Chrome Quorvane connector',
      path: run.installed,
      type: 'stdio',
      allowed_origins: [ORIGIN],
    });
    assert.equal(statSync(join(run.root, 'connection.json')).mode & 0o777, 0o600);
  });

  test('Chromium starts the host with the extension origin as its only argument', () => {
    assert.deepEqual(readFileSync(run.argvFile, 'utf8').split('\n').slice(0, -1), [ORIGIN]);
    const hosts = processesRunning(run.installed).filter((pid) => commandLine(pid).includes(ORIGIN));
    assert.equal(hosts.length, 1);
    assert.deepEqual(commandLine(hosts[0]), [run.installed, ORIGIN]);
    run.hostPid = hosts[0];
  });

  test('ready and capabilities are exchanged: connection_info reports both versions and every catalog tool', () => {
    assert.equal(run.info.extensionVersion, '1.0.4');
    assert.equal(run.info.connectorVersion, '1.0.4');
    assert.deepEqual([...run.info.tools].sort(), CATALOG_TOOLS.toSorted());
  });

  test('tool calls travel to the page and back with its real text', async () => {
    run.space = resultValue(await callTool(run.client, 'create_space', {
      url: run.page.url, name: 'e2e', separateWindow: true,
    }));
    assert.match(run.space.spaceId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const before = resultValue(await callTool(run.client, 'snapshot', where()));
    assert.match(before.text, /Nobody has been greeted yet\./);
    const field = controlsOf(before).find((control) => control.role === 'textbox');
    assert.equal(field.name, 'Your name');
    await callTool(run.client, 'fill', { ...where(), ref: field.ref, value: 'Ada' });
    await callTool(run.client, 'click', { ...where(), locator: { role: 'button', name: 'Say hello' } });
    const afterClick = resultValue(await callTool(run.client, 'snapshot', where()));
    assert.match(afterClick.text, /Hello, Ada! The button was clicked\./);
    assert.equal(controlsOf(afterClick).find((control) => control.ref === field.ref).value, 'Ada');
    run.viewport = afterClick.viewport;
  });

  test('cancelling a call reaches the extension as "cancel"', async () => {
    const controller = new AbortController();
    const call = run.client.callTool({
      name: 'run_steps',
      arguments: { ...where(), steps: [{ action: 'wait_for', text: 'This text never appears.', timeoutMs: 5000 }] },
    }, undefined, { signal: controller.signal });
    call.catch(() => {});
    const running = await eventually('the slow step to reach the extension', async () =>
      (await connectionInfo()).activeRequests.find((request) => request.command === 'run_steps'));
    controller.abort();
    await assert.rejects(call);
    const cancelled = await eventually('the cancel to reach the extension', async () =>
      (await connectionInfo()).cancelledRequests.find((request) => request.id === running.id));
    assert.equal(cancelled.command, 'run_steps');
    assert.ok(!(await connectionInfo()).activeRequests.some((request) => request.id === running.id));
  });

  test('the screenshot is a JPEG of the viewport size', async () => {
    const result = await callTool(run.client, 'screenshot', where());
    assert.equal(result.content.length, 1);
    const [image] = result.content;
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/jpeg');
    const size = jpegSize(Buffer.from(image.data, 'base64'));
    const scale = run.viewport.devicePixelRatio;
    assert.deepEqual(size, {
      width: Math.round(run.viewport.width * scale), height: Math.round(run.viewport.height * scale),
    });
  });

  test('closing the browser ends the host with status 0 and removes its socket', async () => {
    const socket = socketPath(run.channel);
    assert.ok(statSync(socket).isSocket());
    const browserEnd = await run.browser.close();
    assert.equal(browserEnd.signal, null);
    const status = await eventually('the host to end', () =>
      existsSync(run.statusFile) && readFileSync(run.statusFile, 'utf8').trim());
    assert.equal(status, '0');
    assert.ok(!existsSync(socket), 'the socket file is still there');
    assert.ok(!existsSync(`/proc/${run.hostPid}`) || !commandLine(run.hostPid).includes(ORIGIN));
  });
});

describe('the clients list of the settings reaches the extension', { skip, timeout: 120000 }, () => {
  const run = {};

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-e2e-clients-'));
    run.profile = join(run.work, 'profile');
    mkdirSync(run.profile);
    const root = join(run.work, 'root');
    const install = installConnector({
      exe, root, manifestDir: join(run.profile, 'NativeMessagingHosts'), home: join(run.work, 'home'),
    });
    const settingsPath = join(root, 'connection.json');
    const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
    writeFileSync(settingsPath, JSON.stringify({ ...settings, clients: ['claude'] }));
    run.browser = await launchChromium({ userDataDir: run.profile });
    run.agent = await connectAgent(install.installed, { name: 'quorvane-e2e' });
  });

  after(async () => {
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    if (run.work) rmSync(run.work, { recursive: true, force: true });
  });

  test('an agent of another client kind is refused by the extension', async () => {
    const refusal = 'Connection check failed: This agent client is not allowed by the connector settings.';
    const text = await eventually('the extension to answer', async () => {
      const result = await run.agent.client.callTool({ name: 'connection_info', arguments: {} });
      assert.equal(result.isError, true);
      const message = result.content[0].text;
      // Until the host runs, and until the extension has declared its tools, other answers come.
      const early = message.includes('Open the Chrome side panel') || message.includes('have not negotiated');
      return early ? null : message;
    }, 30000);
    assert.equal(text, refusal);
  });
});
