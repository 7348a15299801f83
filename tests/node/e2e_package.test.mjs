// The release archive as a user gets it: scripts/package builds it from the executable under test,
// its SHA256SUMS hold, and unpacked into a fresh HOME with a PATH that has no compiler or build
// tool, ./install works as from a clone; the installed check and uninstaller work after the
// unpacked folder is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHECKOUT } from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { toolPath } from './lib/tool_path.mjs';

const NAME = 'chrome-quorvane-1.0.4-linux-x86_64';
const BUILD_TOOLS = ['cc', 'gcc', 'g++', 'c++', 'clang', 'make', 'cmake', 'ninja', 'ld', 'pkg-config'];

test('the archive installs without build tools, and its check and uninstaller outlive it', (t) => {
  const work = mkdtempSync(join(tmpdir(), 'quorvane-package-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const packaged = spawnSync(join(CHECKOUT, 'scripts/package'), ['--exe', exe, '--out', join(work, 'out')],
    { encoding: 'utf8', timeout: 120000 });
  assert.equal(packaged.status, 0, packaged.stderr);
  const archive = join(work, 'out', `${NAME}.tar.gz`);
  assert.equal(packaged.stdout.trim(), archive);

  // A user's machine: a fresh HOME, Chromium "installed", the base system's commands and no compiler.
  const home = join(work, 'home');
  mkdirSync(home);
  const bin = toolPath(join(work, 'bin'), { browsers: ['chromium'] });
  const env = { HOME: home, PATH: bin, LANG: 'C.UTF-8' };
  const sh = (command, cwd = work) => spawnSync('/bin/sh', ['-c', command], { encoding: 'utf8', env, cwd, timeout: 60000 });
  for (const tool of BUILD_TOOLS) assert.notEqual(sh(`command -v ${tool}`).status, 0, `${tool} is on the PATH`);

  assert.equal(sh(`tar -xzf ${archive}`).status, 0);
  const unpacked = join(work, NAME);
  assert.deepEqual(readdirSync(unpacked).sort(),
    ['README', 'SHA256SUMS', 'check', 'chrome-quorvane', 'extension', 'install', 'uninstall']);
  const sums = sh('sha256sum -c SHA256SUMS', unpacked);
  assert.equal(sums.status, 0, sums.stdout + sums.stderr);
  assert.ok(sums.stdout.includes('chrome-quorvane: OK') && sums.stdout.includes('extension/manifest.json: OK'));
  assert.match(readFileSync(join(unpacked, 'README'), 'utf8'), /^chrome-quorvane 1\.0\.4 for Linux/);

  const install = sh('./install', unpacked);
  assert.equal(install.status, 0, install.stderr);
  const root = join(home, '.local/share/chrome-quorvane');
  const installed = join(root, 'versions/1.0.4/chrome-quorvane');
  assert.ok(install.stdout.includes(`claude mcp add --scope user chrome-quorvane -- ${installed} mcp`));
  assert.equal(sh(`${installed} --version`).stdout, 'chrome-quorvane 1.0.4\n');
  assert.ok(existsSync(join(home, '.config/chromium/NativeMessagingHosts/com.quorvane.chrome_connector.json')));
  assert.ok(!existsSync(join(home, '.config/google-chrome')), 'a browser that is not installed was registered');
  assert.equal(readFileSync(join(root, 'extension/manifest.json'), 'utf8'),
    readFileSync(join(CHECKOUT, 'extension/manifest.json'), 'utf8'));

  // The archive is not needed any more.
  rmSync(unpacked, { recursive: true });
  const check = sh(join(root, 'check'));
  assert.equal(check.status, 1, check.stderr);
  assert.match(check.stdout, /^ok {7}executable .* runs \(chrome-quorvane 1\.0\.4\)$/m);
  assert.match(check.stdout, /^ok {7}chromium: host manifest /m);
  assert.match(check.stdout, /^MISSING {2}no browser profile found/m);
  const uninstall = sh(join(root, 'uninstall'));
  assert.equal(uninstall.status, 0, uninstall.stderr);
  assert.ok(!existsSync(join(home, '.local')));
  assert.ok(!existsSync(join(home, '.config/chromium/NativeMessagingHosts/com.quorvane.chrome_connector.json')));
});
