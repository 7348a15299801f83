// scripts/install and scripts/uninstall on a temporary HOME (with and without XDG_CONFIG_HOME):
// what they write, what they keep, what they print, what `--check` reports, and that uninstalling
// removes exactly what installing wrote.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHECKOUT } from './lib/e2e_agent.mjs';

const HOST = 'com.quorvane.chrome_connector.json';
const REFERENCE_ORIGIN = 'chrome-extension://pimnianmmigjhblapeeaimgcdhjfnhfd/';

function sandbox() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-install-'));
  const home = join(dir, 'home');
  mkdirSync(home);
  // Any executable file serves: the installer only copies it, and `--check` asks its version.
  const exe = join(dir, 'built-connector');
  writeFileSync(exe, '#!/bin/sh\nif [ "$1" = --version ]; then echo "chrome-quorvane 1.0.4"; else echo built; fi\n');
  chmodSync(exe, 0o755);
  const run = (script, args, extraEnv = {}) => {
    const env = { ...process.env, HOME: home, ...extraEnv };
    if (env.XDG_CONFIG_HOME === undefined) delete env.XDG_CONFIG_HOME;
    return spawnSync(join(CHECKOUT, 'scripts', script), args, { encoding: 'utf8', env });
  };
  return { dir, home, exe, run, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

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
  assert.match(result.stdout, /Developer mode/);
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

// `--check` without a browser: every problem is named with its remedy, and the status says whether
// anything is missing. (The healthy case, with a running browser, is in e2e_install_chromium.)
test('--check names a missing, broken or foreign manifest and the missing host', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const xdg = join(box.dir, 'xdg');
  const env = { XDG_CONFIG_HOME: xdg };
  const nothing = box.run('install', ['--check'], env);
  assert.equal(nothing.status, 1);
  assert.match(nothing.stdout, /MISSING {2}nothing is installed in \/.*chrome-quorvane\n {9}-> build, then run scripts\/install/);

  assert.equal(box.run('install', ['--browser', 'chromium', box.exe], env).status, 0);
  const manifest = join(xdg, 'chromium/NativeMessagingHosts', HOST);
  const good = readFileSync(manifest, 'utf8');
  const cases = [
    { name: 'missing', write: () => rmSync(manifest), expect: /MISSING {2}chromium: no native host manifest at / },
    { name: 'not JSON', write: () => writeFileSync(manifest, good.replace('}', '},')), expect: /is not valid JSON/ },
    {
      name: 'foreign',
      write: () => writeFileSync(manifest, good.replace(/"path": "[^"]*"/, '"path": "/elsewhere/chrome-quorvane"')),
      expect: /starts another executable/,
    },
  ];
  for (const { name, write, expect } of cases) {
    write();
    const check = box.run('install', ['--check'], env);
    assert.equal(check.status, 1, name);
    assert.match(check.stdout, expect, name);
    assert.match(check.stdout, /-> run scripts\/install --browser chromium again/, name);
    writeFileSync(manifest, good);
  }

  // Everything installed, but no browser ran: the settings, the executable and the manifest pass;
  // the extension and the host are missing.
  const check = box.run('install', ['--check'], env);
  assert.equal(check.status, 1);
  assert.match(check.stdout, /^ok {7}settings /m);
  assert.match(check.stdout, /^ok {7}executable .* runs \(chrome-quorvane 1\.0\.4\)$/m);
  assert.match(check.stdout, /^ok {7}chromium: host manifest /m);
  assert.match(check.stdout, /MISSING {2}the native host is not running/);
  assert.match(check.stdout, /MISSING {2}no browser profile has the extension pimnianmmigjhblapeeaimgcdhjfnhfd\n.*Load unpacked/);
  assert.match(check.stdout, /2 problem\(s\) found\./);

  // A snap or Flatpak browser is named: it cannot start the host from its sandbox.
  for (const dir of ['snap/chromium', '.var/app/com.google.Chrome']) {
    mkdirSync(join(box.home, dir), { recursive: true });
    assert.match(box.run('install', ['--check'], env).stdout,
      new RegExp(`^note {5}${join(box.home, dir)} belongs to a snap or Flatpak browser`, 'm'), dir);
  }
});
