// scripts/install and scripts/uninstall on a temporary HOME: what they write, what they keep, what
// they print, and that uninstalling removes exactly what installing wrote.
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
  // Any executable file serves: the installer only copies it.
  const exe = join(dir, 'built-connector');
  writeFileSync(exe, '#!/bin/sh\necho built\n');
  chmodSync(exe, 0o755);
  const run = (script, args) => spawnSync(join(CHECKOUT, 'scripts', script), args,
    { encoding: 'utf8', env: { ...process.env, HOME: home } });
  return { dir, home, exe, run, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

test('install writes the executable, private settings and both browsers\' host manifests', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const extra = join(box.dir, 'profile', 'NativeMessagingHosts');
  const result = box.run('install', ['--manifest-dir', extra, box.exe]);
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
  for (const line of [
    `codex mcp add chrome-quorvane -- ${installed} mcp`,
    `claude mcp add chrome-quorvane -- ${installed} mcp`,
    `gemini mcp add chrome-quorvane ${installed} mcp`,
  ]) {
    assert.ok(result.stdout.split('\n').some((printed) => printed.trim() === line), line);
  }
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
});

test('uninstall removes what install wrote and nothing else', (t) => {
  const box = sandbox();
  t.after(box.cleanup);
  const chromeHosts = join(box.home, '.config/google-chrome/NativeMessagingHosts');
  mkdirSync(chromeHosts, { recursive: true });
  writeFileSync(join(chromeHosts, 'other.host.json'), '{}');
  assert.equal(box.run('install', [box.exe]).status, 0);
  // Another install took the Chromium manifest over: it stays.
  const chromiumManifest = join(box.home, '.config/chromium/NativeMessagingHosts', HOST);
  writeFileSync(chromiumManifest, '{"path":"/elsewhere/chrome-quorvane"}');

  const result = box.run('uninstall', []);
  assert.equal(result.status, 0, result.stderr);
  assert.ok(!existsSync(join(box.home, '.local')));
  assert.ok(!existsSync(join(chromeHosts, HOST)));
  assert.ok(existsSync(join(chromeHosts, 'other.host.json')));
  assert.ok(existsSync(chromiumManifest));
  assert.equal(box.run('uninstall', []).status, 1);
});
