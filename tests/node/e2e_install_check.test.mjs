// The install's check (scripts/check, copied into the install root) on a temporary HOME: what it
// says about the host manifests and about the extension in each state of a browser profile, as the
// browser writes it, with the remedy for each and the root causes first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { join } from 'node:path';
import { CHECKOUT } from './lib/e2e_agent.mjs';
import { HOST, sandbox } from './lib/install_sandbox.mjs';

const EXTENSION_ID = 'pimnianmmigjhblapeeaimgcdhjfnhfd';

const hostsOf = (config) => join(config, 'chromium/NativeMessagingHosts', HOST);

// Writes one browser profile folder whose Preferences (or Secure Preferences) hold `entry` for
// the companion extension, as the browser writes it.
function writeProfile(userData, { folder = 'Default', entry, secure = false, name }) {
  mkdirSync(join(userData, folder), { recursive: true });
  const settings = entry === undefined ? {} : { [EXTENSION_ID]: entry };
  writeFileSync(join(userData, folder, 'Preferences'), JSON.stringify({ extensions: { settings: secure ? {} : settings } }));
  if (secure) writeFileSync(join(userData, folder, 'Secure Preferences'), JSON.stringify({ extensions: { settings } }));
  if (name) writeFileSync(join(userData, 'Local State'), JSON.stringify({ profile: { info_cache: { [folder]: { name } } } }));
}

test('the check names a missing, broken or foreign manifest with the remedy for it', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const xdg = join(box.dir, 'xdg');
  const env = { XDG_CONFIG_HOME: xdg };
  const nothing = box.run('install', ['--check'], env);
  assert.equal(nothing.status, 1);
  assert.match(nothing.stdout, /^MISSING {2}nothing is installed in \/.*chrome-quorvane\n {9}-> run the installer \(\.\/install in the unpacked archive, or scripts\/install in a clone\)/m);

  assert.equal(box.run('install', ['--browser', 'chromium', box.exe], env).status, 0);
  const manifest = hostsOf(xdg);
  const good = readFileSync(manifest, 'utf8');
  const cases = [
    { name: 'missing', write: () => rmSync(manifest), expect: /MISSING {2}chromium: no native host manifest at / },
    { name: 'not JSON', write: () => writeFileSync(manifest, good.replace('}', '},')), expect: /PROBLEM {2}chromium: .* is not valid JSON/ },
    {
      name: 'foreign',
      write: () => writeFileSync(manifest, good.replace(/"path": "[^"]*"/, '"path": "/elsewhere/chrome-quorvane"')),
      expect: /PROBLEM {2}chromium: .* starts another executable/,
    },
  ];
  for (const { name, write, expect } of cases) {
    write();
    const check = box.run('install', ['--check'], env);
    assert.equal(check.status, 1, name);
    assert.match(check.stdout, expect, name);
    assert.match(check.stdout, /-> run the installer again \(.*\), with --browser chromium/, name);
    writeFileSync(manifest, good);
  }

  // A snap or Flatpak browser is named: it cannot start the host from its sandbox.
  for (const dir of ['snap/chromium', '.var/app/com.google.Chrome']) {
    mkdirSync(join(box.home, dir), { recursive: true });
    assert.match(box.run('install', ['--check'], env).stdout,
      new RegExp(`^note {5}${join(box.home, dir)} belongs to a snap or Flatpak browser`, 'm'), dir);
  }
});

// The extension's state in the browser profile, read as the browser wrote it: each state gets its
// own remedy, and root causes come before the host that they keep from running.
test('the check reads the extension\'s state in each profile and gives the remedy that fits', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const xdg = join(box.dir, 'xdg');
  const env = { XDG_CONFIG_HOME: xdg };
  assert.equal(box.run('install', ['--browser', 'chromium', box.exe], env).status, 0);
  const root = join(box.home, '.local/share/chrome-quorvane');
  const copy = join(root, 'extension');
  const userData = join(xdg, 'chromium');
  const manifestText = readFileSync(hostsOf(xdg), 'utf8');
  const loadUnpacked = `in chrome://extensions turn on Developer mode, choose Load unpacked, press Ctrl+L in the folder dialog and paste ${copy}`;
  const hostFollows = /MISSING {2}the native host is not running .*\n {9}-> it follows from the problem above: fix that first/;
  const running = () => symlinkSync(`${hostname()}-${process.pid}`, join(userData, 'SingletonLock'));
  const cases = [
    {
      name: 'the browser never ran',
      lines: [`MISSING  no browser profile found (looked in ${userData})`, `         -> start your browser once, then load the extension: ${loadUnpacked}`],
      host: hostFollows,
    },
    {
      name: 'the empty entry a removed extension leaves',
      profile: { entry: {} },
      lines: [`MISSING  chromium: no profile has the extension pimnianmmigjhblapeeaimgcdhjfnhfd`, `         -> ${loadUnpacked}`],
      host: hostFollows,
    },
    {
      name: 'turned off',
      profile: { entry: { path: copy, location: 4, disable_reasons: [1] }, name: 'Work' },
      lines: ['PROBLEM  chromium profile "Work" (Default) has the extension pimnianmmigjhblapeeaimgcdhjfnhfd turned off',
        '         -> turn it on with the switch on its card in chrome://extensions'],
      host: hostFollows,
    },
    {
      name: 'turned off, in the older form in Secure Preferences',
      profile: { entry: { path: copy, location: 4, state: 0 }, secure: true },
      lines: ['PROBLEM  chromium profile "Default" has the extension pimnianmmigjhblapeeaimgcdhjfnhfd turned off'],
      host: hostFollows,
    },
    {
      name: 'loaded from the clone',
      profile: { entry: { path: join(CHECKOUT, 'extension'), location: 4, disable_reasons: [] } },
      lines: [`PROBLEM  chromium profile "Default" loads the extension pimnianmmigjhblapeeaimgcdhjfnhfd from ${join(CHECKOUT, 'extension')}, not from the installed copy ${copy}`,
        `         -> remove it in chrome://extensions, then choose Load unpacked, press Ctrl+L in the folder dialog and paste ${copy} (the installer keeps that copy up to date)`],
      host: hostFollows,
    },
    {
      name: 'turned on, browser not running',
      profile: { entry: { path: copy, location: 4, disable_reasons: [] } },
      lines: ['ok       chromium profile "Default" has the extension pimnianmmigjhblapeeaimgcdhjfnhfd turned on, loaded from the installed copy',
        'MISSING  chromium is not running', "         -> start it; it starts the connector's host once the extension loads"],
      host: hostFollows,
    },
    {
      name: 'turned on, browser running, host not started',
      profile: { entry: { path: copy, location: 4, disable_reasons: [] } },
      before: running,
      lines: ['ok       chromium is running'],
      host: /MISSING {2}the native host is not running .*\n {9}-> the extension has not connected: click its toolbar button and choose Reconnect/,
    },
  ];
  for (const { name, profile, before, lines, host } of cases) {
    rmSync(userData, { recursive: true, force: true });
    mkdirSync(join(userData, 'NativeMessagingHosts'), { recursive: true });
    writeFileSync(hostsOf(xdg), manifestText);
    if (profile) writeProfile(userData, profile);
    before?.();
    const check = box.run(join(root, 'check'), [], env);
    assert.equal(check.status, 1, name);
    const printed = check.stdout.split('\n');
    for (const line of lines) assert.ok(printed.includes(line), `${name}: ${line}\n${check.stdout}`);
    assert.match(check.stdout, host, name);
    // Root causes first: the host's line is the last problem.
    const hostLine = printed.findIndex((line) => line.includes('the native host is not running'));
    assert.ok(printed.findIndex((line) => line === lines[0]) < hostLine, `${name}: order\n${check.stdout}`);
  }
});

