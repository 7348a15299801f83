// scripts/install, check and uninstall on a temporary HOME (with and without XDG_CONFIG_HOME), with
// a PATH that holds only the browsers a case pretends to have: what they write, what they keep, what
// they print, what the check reports in each state of a browser profile, and that uninstalling
// stops the host and removes exactly what installing wrote.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { CHECKOUT } from './lib/e2e_agent.mjs';
import { HOST, sandbox } from './lib/install_sandbox.mjs';
import { exe as realExe } from './lib/fixtures.mjs';

const EXTENSION_ID = 'pimnianmmigjhblapeeaimgcdhjfnhfd';
const REFERENCE_ORIGIN = `chrome-extension://${EXTENSION_ID}/`;

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));
const printedLines = (output) => output.split('\n').map((line) => line.trim());

test('install writes the executable, private settings and both browsers\' host manifests', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const extra = join(box.dir, 'profile', 'NativeMessagingHosts');
  const result = box.run('install', ['--manifest-dir', extra, box.exe], { XDG_CONFIG_HOME: undefined });
  assert.equal(result.status, 0, result.stderr);

  const root = join(box.home, '.local/share/chrome-quorvane');
  const installed = join(root, 'versions/1.0.4/chrome-quorvane');
  assert.equal(readFileSync(installed, 'utf8'), readFileSync(box.exe, 'utf8'));
  assert.equal(statSync(installed).mode & 0o777, 0o755);

  const settingsPath = join(root, 'connection.json');
  const settings = readJson(settingsPath);
  assert.match(settings.channel, /^[0-9a-f]{40}$/);
  assert.match(settings.secret, /^[0-9a-f]{64}$/);
  assert.equal(statSync(settingsPath).mode & 0o777, 0o600);
  assert.ok(!result.stdout.includes(settings.secret), 'the secret was printed');

  for (const dir of [join(box.home, '.config/google-chrome/NativeMessagingHosts'),
    join(box.home, '.config/chromium/NativeMessagingHosts'), extra]) {
    assert.deepEqual(readJson(join(dir, HOST)), {
      name: 'com.quorvane.chrome_connector',
      description: 'Chrome Quorvane connector',
      path: installed,
      type: 'stdio',
      allowed_origins: [REFERENCE_ORIGIN],
    });
  }
  // Registrations for the whole account, and the settings-file forms of the same.
  for (const line of [
    `codex mcp add chrome-quorvane -- ${installed} mcp`,
    `claude mcp add --scope user chrome-quorvane -- ${installed} mcp`,
    `gemini mcp add --scope user chrome-quorvane ${installed} mcp`,
    '[mcp_servers.chrome-quorvane]',
    `command = "${installed}"`,
    'args = ["mcp"]',
    `"chrome-quorvane": {"command": "${installed}", "args": ["mcp"]}`,
    `claude mcp add-json --scope user chrome-quorvane '{"type":"stdio","command":"${installed}","args":["mcp"]}'`,
  ]) {
    assert.ok(printedLines(result.stdout).includes(line), line);
  }

  // The browser loads the extension from a copy in the root, whose path is printed.
  const copy = join(root, 'extension');
  assert.equal(readFileSync(join(copy, 'manifest.json'), 'utf8'),
    readFileSync(join(CHECKOUT, 'extension/manifest.json'), 'utf8'));
  assert.ok(printedLines(result.stdout).includes(copy), 'the Load unpacked path is not printed');
  assert.match(result.stdout, /Developer mode, choose "Load unpacked",\n\s+press Ctrl\+L in the folder dialog and paste/);
  // The check and the uninstaller live in the root, and their paths are printed.
  for (const tool of ['check', 'uninstall']) {
    assert.equal(statSync(join(root, tool)).mode & 0o777, 0o755, tool);
    assert.ok(printedLines(result.stdout).includes(join(root, tool)), `${tool} is not printed`);
  }
});

test('without --browser, the installer registers the browsers that are installed, and only those', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const hosts = (dir) => join(box.home, '.config', dir, 'NativeMessagingHosts', HOST);
  const cases = [
    { browsers: ['brave-browser'], expect: ['BraveSoftware/Brave-Browser'] },
    { browsers: ['google-chrome-stable', 'microsoft-edge', 'vivaldi'], expect: ['google-chrome', 'microsoft-edge', 'vivaldi'] },
    { browsers: [], expect: [] },
  ];
  const all = ['google-chrome', 'google-chrome-beta', 'google-chrome-unstable', 'chromium', 'microsoft-edge',
    'BraveSoftware/Brave-Browser', 'vivaldi'];
  for (const { browsers, expect } of cases) {
    rmSync(join(box.home, '.config'), { recursive: true, force: true });
    const result = box.run('install', [box.exe], {}, { browsers });
    assert.equal(result.status, 0, result.stderr);
    assert.deepEqual(all.filter((dir) => existsSync(hosts(dir))), expect, browsers.join());
    if (expect.length === 0) assert.match(result.stderr, /found none of the supported browsers .* run this again with --browser NAME/);
  }
  // A named browser is registered whether or not it is installed.
  assert.equal(box.run('install', ['--browser', 'chrome-beta', box.exe], {}, { browsers: [] }).status, 0);
  assert.ok(existsSync(hosts('google-chrome-beta')));
});

test('browser presets land under XDG_CONFIG_HOME when it is set, else under ~/.config', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const presets = {
    chrome: 'google-chrome',
    'chrome-beta': 'google-chrome-beta',
    'chrome-dev': 'google-chrome-unstable',
    chromium: 'chromium',
    edge: 'microsoft-edge',
    brave: 'BraveSoftware/Brave-Browser',
    vivaldi: 'vivaldi',
  };
  const browserArgs = Object.keys(presets).flatMap((name) => ['--browser', name]);
  const cases = [
    { xdg: join(box.dir, 'xdg'), base: join(box.dir, 'xdg'), root: join(box.dir, 'root-xdg') },
    { xdg: undefined, base: join(box.home, '.config'), root: join(box.dir, 'root-home') },
    // A relative XDG_CONFIG_HOME is not a valid setting and is ignored, as browsers do.
    { xdg: 'relative/config', base: join(box.home, '.config'), root: join(box.dir, 'root-rel') },
  ];
  for (const { xdg, base, root } of cases) {
    const result = box.run('install', ['--root', root, ...browserArgs, box.exe], { XDG_CONFIG_HOME: xdg });
    assert.equal(result.status, 0, result.stderr);
    for (const dir of Object.values(presets)) {
      const manifest = readJson(join(base, dir, 'NativeMessagingHosts', HOST));
      assert.equal(manifest.path, join(root, 'versions/1.0.4/chrome-quorvane'), `${xdg} ${dir}`);
    }
    rmSync(base, { recursive: true, force: true });
  }
  // Named browsers replace the default pair.
  const only = box.run('install', ['--root', join(box.dir, 'root-one'), '--browser', 'edge', box.exe],
    { XDG_CONFIG_HOME: undefined });
  assert.equal(only.status, 0, only.stderr);
  assert.ok(existsSync(join(box.home, '.config/microsoft-edge/NativeMessagingHosts', HOST)));
  assert.ok(!existsSync(join(box.home, '.config/google-chrome')));

  const unknown = box.run('install', ['--browser', 'firefox', box.exe]);
  assert.equal(unknown.status, 1);
  assert.match(unknown.stderr, /unknown browser 'firefox'; choose one of chrome, chrome-beta/);
});

test('a valid settings file is kept and an invalid one replaced', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const root = join(box.dir, 'root');
  const options = ['--root', root, '--no-user-manifests', box.exe];
  assert.equal(box.run('install', options).status, 0);
  const first = readFileSync(join(root, 'connection.json'), 'utf8');
  assert.equal(box.run('install', options).status, 0);
  assert.equal(readFileSync(join(root, 'connection.json'), 'utf8'), first);

  writeFileSync(join(root, 'connection.json'), '{"channel":"ABC","secret":"x"}');
  assert.equal(box.run('install', options).status, 0);
  const replaced = readJson(join(root, 'connection.json'));
  assert.match(replaced.channel, /^[0-9a-f]{40}$/);
  assert.notEqual(JSON.stringify(replaced), first.trim());
  assert.ok(!existsSync(join(box.home, '.config')), 'user manifests were written');
});

test('the extension id is checked and written into allowed_origins', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const root = join(box.dir, 'root');
  const dir = join(box.dir, 'hosts');
  const refused = box.run('install', ['--root', root, '--extension-id', 'ABC', box.exe]);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /an extension id is 32 letters a-p/);
  const id = 'a'.repeat(16) + 'p'.repeat(16);
  assert.equal(box.run('install', ['--root', root, '--extension-id', id, '--manifest-dir', dir,
    '--no-user-manifests', box.exe]).status, 0);
  assert.deepEqual(readJson(join(dir, HOST)).allowed_origins, [`chrome-extension://${id}/`]);

  // Repeated ids are all allowed, in the order given.
  const other = 'b'.repeat(32);
  assert.equal(box.run('install', ['--root', root, '--extension-id', id, '--extension-id', other,
    '--manifest-dir', dir, '--no-user-manifests', box.exe]).status, 0);
  assert.deepEqual(readJson(join(dir, HOST)).allowed_origins,
    [`chrome-extension://${id}/`, `chrome-extension://${other}/`]);
  const refusedSecond = box.run('install', ['--root', root, '--extension-id', id, '--extension-id',
    'q'.repeat(32), box.exe]);
  assert.equal(refusedSecond.status, 1);
  assert.match(refusedSecond.stderr, /not 'q{32}'/);
});

test('uninstall removes what install wrote and nothing else', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const chromeHosts = join(box.home, '.config/google-chrome/NativeMessagingHosts');
  mkdirSync(chromeHosts, { recursive: true });
  writeFileSync(join(chromeHosts, 'other.host.json'), '{}');
  assert.equal(box.run('install', [box.exe], { XDG_CONFIG_HOME: undefined }).status, 0);
  // Another install took the Chromium manifest over: it stays.
  const chromiumManifest = join(box.home, '.config/chromium/NativeMessagingHosts', HOST);
  writeFileSync(chromiumManifest, '{"path":"/elsewhere/chrome-quorvane"}');

  const result = box.run('uninstall', [], { XDG_CONFIG_HOME: undefined });
  assert.equal(result.status, 0, result.stderr);
  assert.ok(!existsSync(join(box.home, '.local')), 'the root or the extension copy is left');
  for (const line of [
    'codex mcp remove chrome-quorvane',
    'claude mcp remove --scope user chrome-quorvane',
    'gemini mcp remove --scope user chrome-quorvane',
  ]) {
    assert.ok(printedLines(result.stdout).includes(line), line);
  }
  assert.ok(!existsSync(join(chromeHosts, HOST)));
  assert.ok(existsSync(join(chromeHosts, 'other.host.json')));
  assert.ok(existsSync(chromiumManifest));
  assert.equal(box.run('uninstall', []).status, 1);
});

const hostsOf = (config) => join(config, 'chromium/NativeMessagingHosts', HOST);

test('uninstall stops the running host of this install, then removes what install wrote', async (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const xdg = join(box.dir, 'xdg');
  assert.equal(box.run('install', ['--browser', 'chromium', realExe], { XDG_CONFIG_HOME: xdg }).status, 0);
  const root = join(box.home, '.local/share/chrome-quorvane');
  // The host as the browser starts it: the installed executable, talking on its standard streams.
  const host = spawn(join(root, 'versions/1.0.4/chrome-quorvane'), ['native-host'], { stdio: ['pipe', 'pipe', 'pipe'] });
  t.after(() => host.kill('SIGKILL'));
  const exited = new Promise((resolve) => host.once('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve) => host.stdout.once('data', resolve)); // its "ready" frame: it holds the lock
  const uninstall = box.run(join(root, 'uninstall'), [], { XDG_CONFIG_HOME: xdg });
  assert.equal(uninstall.status, 0, uninstall.stderr);
  assert.deepEqual(await exited, { code: null, signal: 'SIGTERM' });
  const printed = printedLines(uninstall.stdout);
  assert.ok(printed.includes(`Stopped the running native host (process ${host.pid})`), uninstall.stdout);
  // The manifest went first, so the browser could not start the host again in between.
  assert.ok(printed.indexOf(`Removed ${hostsOf(xdg)}`) < printed.indexOf(`Stopped the running native host (process ${host.pid})`));
  assert.match(uninstall.stdout, /Remove the extension from your browser too: open chrome:\/\/extensions and choose Remove/);
  assert.ok(!existsSync(join(box.home, '.local')));
  assert.ok(!existsSync(hostsOf(xdg)));
});
