// The command line and settings errors of the real executable: exact stderr line, exit status,
// and nothing at all on stdout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, copyFileSync, writeFileSync, rmSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exe, makeSettings, randomHex } from './lib/fixtures.mjs';

const USAGE = 'Chrome Quorvane: Use mcp, native-host, or --version. Chrome launches its installed host directly.\n';
const INVALID = 'Chrome Quorvane: Invalid connector settings. Run the installer again.\n';

function run(args, options = {}) {
  return spawnSync(options.exe ?? exe, args, { input: options.input ?? '', timeout: 20000, encoding: 'utf8' });
}

test('version query prints one line and touches no settings', () => {
  for (const args of [['--version'], ['--version', 'mcp', '/nonexistent']]) {
    const r = run(args);
    assert.equal(r.status, 0);
    assert.equal(r.stdout, 'chrome-quorvane 1.0.4\n');
    assert.equal(r.stderr, '');
  }
});

test('usage errors', () => {
  for (const args of [[], ['MCP'], ['Native-Host'], ['--VERSION'], ['chrome-extension:/x/'], ['Chrome-Extension://x/']]) {
    const r = run(args);
    assert.equal(r.status, 1, `args ${args}`);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, USAGE);
  }
});

test('settings errors, for both modes, never show the file', () => {
  const secret = randomHex(32);
  const cases = [
    { text: JSON.stringify({ channel: randomHex(20).slice(1), secret }), expect: INVALID },
    { text: JSON.stringify({ channel: randomHex(20).toUpperCase(), secret }), expect: INVALID },
    { text: `{"channel":"${randomHex(20)}","secret":"${secret}"`, expect: null },
    { text: `{"channel":"${randomHex(20)}","secret":"${secret}","secret":"${secret}"}`, expect: null },
    { text: `{"channel":"${randomHex(20)}","secret":"${secret}","clients":null}`, expect: null },
  ];
  for (const mode of ['mcp', 'native-host']) {
    for (const c of cases) {
      const s = makeSettings({ text: c.text });
      const r = run([mode, s.path]);
      s.cleanup();
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      if (c.expect) assert.equal(r.stderr, c.expect);
      assert.match(r.stderr, /^Chrome Quorvane: [^\n]+\n$/);
      assert.ok(!r.stderr.includes(secret.slice(0, 12)), r.stderr);
    }
  }
  const r = run(['mcp', '/nonexistent/connection.json']);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^Chrome Quorvane: .*No such file or directory.*\n$/);
});

test('Chrome origin and the install layout use the settings of the install root', () => {
  const root = mkdtempSync(join(tmpdir(), 'quorvane-layout-'));
  try {
    const versionDir = join(root, 'versions', '1.0.4');
    mkdirSync(versionDir, { recursive: true });
    const installed = join(versionDir, 'chrome-quorvane');
    copyFileSync(exe, installed);
    // No settings at the root yet: the origin form reads exactly R/connection.json.
    let r = run(['chrome-extension://abcdefghijklmnopabcdefghijklmnop/', '--parent-window=0'], { exe: installed });
    assert.equal(r.status, 1);
    assert.ok(r.stderr.includes(join(root, 'connection.json')), r.stderr);
    writeFileSync(join(root, 'connection.json'), JSON.stringify({ channel: 'x', secret: 'y' }));
    r = run(['mcp'], { exe: installed });
    assert.equal(r.stderr, INVALID);
    assert.equal(r.stdout, '');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
