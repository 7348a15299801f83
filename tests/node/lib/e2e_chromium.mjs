// Starts headless Chromium with a private profile and the reference extension, and stops it
// again: gracefully through the DevTools protocol on --remote-debugging-pipe (Browser.close),
// or by killing its process group, which holds the browser, its helpers and the native host.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const CHROMIUM = process.env.QUORVANE_CHROMIUM || '/usr/bin/chromium';
export const EXTENSION_DIR = fileURLToPath(new URL('../../../extension/', import.meta.url)).replace(/\/$/, '');
// The id that the fixed "key" in extension/manifest.json gives the reference extension.
export const EXTENSION_ID = 'pimnianmmigjhblapeeaimgcdhjfnhfd';
export const HOST_NAME = 'com.quorvane.chrome_connector';

export function chromiumAvailable() {
  return existsSync(CHROMIUM);
}

function chromiumArgs(userDataDir, extensionDirs, extraArgs) {
  return [
    ...extraArgs,
    '--headless=new',
    `--user-data-dir=${userDataDir}`,
    // Root (and many CI containers) cannot use Chromium's sandbox; the pages are local test pages.
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--window-size=1000,700',
    `--disable-extensions-except=${extensionDirs.join(',')}`,
    `--load-extension=${extensionDirs.join(',')}`,
    '--remote-debugging-pipe',
    'about:blank',
  ];
}

// Resolves once the browser process runs; returns {pid, exited, log(), close(), kill()}.
// otherExtensions are loaded beside the companion extension; extraArgs go first on the command line.
export async function launchChromium({ userDataDir, extensionDir = EXTENSION_DIR, otherExtensions = [], extraArgs = [] }) {
  const child = spawn(CHROMIUM, chromiumArgs(userDataDir, [extensionDir, ...otherExtensions], extraArgs), {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    detached: true, // its own process group: the browser, its helpers and the native host
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-20000);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', reject);
  });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  toBrowser.on('error', () => {});
  fromBrowser.on('error', () => {});
  fromBrowser.resume();

  let gone = false;
  exited.then(() => { gone = true; });
  const killGroup = () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // The group is already gone.
    }
  };

  return {
    pid: child.pid,
    exited,
    // The DevTools protocol pipe (JSON messages ending in NUL), for tests that look inside.
    devtools: { toBrowser, fromBrowser },
    log: () => stderr,
    // Asks the browser to close like a user would; kills the group if it has not ended in 15 s.
    async close() {
      if (!gone) toBrowser.write(`${JSON.stringify({ id: 1, method: 'Browser.close' })}\0`);
      const timer = setTimeout(killGroup, 15000);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
    async kill() {
      killGroup();
      await exited;
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `probe` until it returns a truthy value and returns that value; gives up after `timeoutMs`
// with an error naming what it waited for.
export async function eventually(what, probe, timeoutMs = 10000, intervalMs = 100) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() >= until) throw new Error(`Gave up waiting for ${what}`);
    await sleep(intervalMs);
  }
}
