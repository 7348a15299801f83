// The user's path on a real browser: the browser loads the installed copy of the extension, starts
// the installed connector as its native host from the registered manifest, and an agent (the
// official MCP SDK client speaking to the installed executable) reaches the extension through it.
// The hosted Windows job runs it against Google Chrome after install.cmd; it runs the same way with
// Chromium on Linux after scripts/install.
//
// The unpacked extension is loaded through the DevTools protocol (Extensions.loadUnpacked on
// --remote-debugging-pipe), since branded Chrome no longer takes --load-extension.
//
// Usage: node tests/windows/chrome_e2e.mjs
//   QUORVANE_BROWSER        the browser executable
//   QUORVANE_INSTALLED_EXE  the installed connector (ROOT\versions\1.0.4\chrome-quorvane.exe)
//   QUORVANE_EXTENSION_DIR  the installed extension copy (ROOT\extension)
//   QUORVANE_USER_DATA_DIR  optional: the browser profile (default: a fresh temporary one)
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { connectAgent, waitForConnection } from '../node/lib/e2e_agent.mjs';

const EXTENSION_ID = 'pimnianmmigjhblapeeaimgcdhjfnhfd';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`Set ${name}.`);
  return value;
}

// One DevTools protocol exchange at a time over the browser's pipe (JSON messages ending in NUL).
function devtools(toBrowser, fromBrowser) {
  let buffer = '';
  const waiting = new Map();
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
  });
  let next = 0;
  return (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    const timer = setTimeout(() => reject(new Error(`${method}: no answer in 30 s`)), 30000);
    waiting.set(id, (message) => {
      clearTimeout(timer);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
    });
    toBrowser.write(`${JSON.stringify({ id, method, params })}\0`);
  });
}

// Every process as {pid, parent, name, command}.
function processes() {
  if (process.platform === 'win32') {
    const listed = spawnSync('powershell.exe', ['-NoProfile', '-Command',
      'Get-CimInstance Win32_Process | Select-Object ProcessId,ParentProcessId,Name,CommandLine | ConvertTo-Json -Compress'],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    return JSON.parse(listed.stdout).map((p) => ({
      pid: p.ProcessId, parent: p.ParentProcessId, name: p.Name ?? '', command: p.CommandLine ?? '',
    }));
  }
  const listed = spawnSync('ps', ['-eo', 'pid=,ppid=,comm=,args='], { encoding: 'utf8' });
  return listed.stdout.trim().split('\n').map((line) => {
    const [, pid, parent, name, command] = line.match(/^\s*(\d+)\s+(\d+)\s+(\S+)\s+(.*)$/);
    return { pid: Number(pid), parent: Number(parent), name, command };
  });
}

// The toolbar inspections trust a Chrome window only when the host descends from its browser
// process (within eight ancestors, through cmd.exe on Windows): the native host running now must.
function hostDescendsFromBrowser(browserPid) {
  const all = processes();
  const byPid = new Map(all.map((p) => [p.pid, p]));
  // By name: on Windows the cmd.exe that Chrome starts the host through has the same command line.
  const hosts = all.filter((p) => p.name === basename(installed) && p.command.includes('chrome-extension://'));
  assert.equal(hosts.length, 1, `one native host expected, found: ${JSON.stringify(hosts)}`);
  const chain = [];
  for (let p = byPid.get(hosts[0].parent); p && chain.length < 8; p = byPid.get(p.parent)) {
    chain.push(`${p.name} ${p.pid}`);
    if (p.pid === browserPid) return chain;
  }
  throw new Error(`The native host does not descend from the browser: ${chain.join(' <- ')}`);
}

const browserPath = required('QUORVANE_BROWSER');
const installed = required('QUORVANE_INSTALLED_EXE');
const extensionDir = required('QUORVANE_EXTENSION_DIR');
const temporary = process.env.QUORVANE_USER_DATA_DIR ? null : mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
const userDataDir = process.env.QUORVANE_USER_DATA_DIR || temporary;

const args = [
  '--headless=new',
  `--user-data-dir=${userDataDir}`,
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--remote-debugging-pipe',
  '--enable-unsafe-extension-debugging',
  'about:blank',
];
// The sandbox cannot start as root (Linux CI containers); Windows never runs this as root.
if (process.getuid?.() === 0) args.unshift('--no-sandbox');
const browser = spawn(browserPath, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserLog = '';
browser.stderr.on('data', (chunk) => {
  browserLog = (browserLog + chunk).slice(-4000);
});
const exited = new Promise((resolve) => browser.once('exit', resolve));
const call = devtools(browser.stdio[3], browser.stdio[4]);

let agent;
let status = 0;
try {
  const loaded = await call('Extensions.loadUnpacked', { path: extensionDir });
  assert.equal(loaded.id, EXTENSION_ID, 'the installed extension copy has another id');
  agent = await connectAgent(installed);
  const info = await waitForConnection(agent.client, { timeoutMs: 60000 });
  assert.equal(info.extensionVersion, '1.0.4');
  assert.equal(info.connectorVersion, '1.0.4');
  const chain = hostDescendsFromBrowser(browser.pid);
  console.log(`The browser started the installed host (its ancestors: ${chain.join(' <- ')}); ` +
    `the extension answered (${info.tools.length} tools).`);
} catch (error) {
  console.error(`${error.message}\nThe browser said: ${browserLog}`);
  if (agent) console.error(`The agent's connector said: ${agent.stderr()}`);
  status = 1;
} finally {
  await agent?.close().catch(() => {});
  await call('Browser.close').catch(() => browser.kill());
  await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 15000))]);
  if (temporary) rmSync(temporary, { recursive: true, force: true, maxRetries: 5, retryDelay: 500 });
}
process.exit(status);
