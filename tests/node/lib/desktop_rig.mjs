// A private X11 desktop for the toolbar popup tests: Xvfb on a display number of its own, a
// session D-Bus, the AT-SPI accessibility bus, the openbox window manager, and Chromium's own
// binary started directly with accessibility on (Debian's `chromium` wrapper script would add
// --disable-extensions-except and drop --load-extension). Every process runs in a process group
// of its own and is ended by that group's id; nothing else on the machine is touched.
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export const CHROMIUM_BINARY = process.env.QUORVANE_CHROMIUM_BINARY || '/usr/lib/chromium/chromium';
export const ATSPI_BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher';
const REQUIRED = ['Xvfb', 'dbus-daemon', 'openbox', 'xdotool'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The missing programs, empty when the rig can start (scripts/ci-extra desktop installs them).
export function missingRigPrograms() {
  const missing = REQUIRED.filter((name) => spawnSync('sh', ['-c', `command -v ${name}`]).status !== 0);
  for (const path of [CHROMIUM_BINARY, ATSPI_BUS_LAUNCHER]) if (!existsSync(path)) missing.push(path);
  return missing;
}

// Reads from `stream` until `pattern` matches; rejects after `ms`.
function readUntil(stream, pattern, ms, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start within ${ms} ms`)), ms);
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      text += chunk;
      const match = text.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
  });
}

export class DesktopRig {
  constructor(dir) {
    this.dir = dir;
    this.children = [];
    this.env = null;
  }

  #start(command, args, { env = this.env, stdio = ['ignore', 'ignore', 'ignore'] } = {}) {
    const child = spawn(command, args, { env, stdio, detached: true });
    child.on('error', () => {});
    this.children.push(child);
    return child;
  }

  // Starts Xvfb, the buses and the window manager; resolves with the environment for clients.
  async start() {
    const home = join(this.dir, 'home');
    const runtime = join(this.dir, 'runtime');
    for (const d of [home, runtime, join(this.dir, 'config'), join(this.dir, 'cache'), join(this.dir, 'data')]) {
      mkdirSync(d, { recursive: true, mode: 0o700 });
    }
    const base = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_CONFIG_HOME: join(this.dir, 'config'),
      XDG_CACHE_HOME: join(this.dir, 'cache'),
      XDG_DATA_HOME: join(this.dir, 'data'),
      LANG: 'C.UTF-8',
    };
    // -displayfd: Xvfb picks a free display number itself and writes it to fd 3.
    const xvfb = this.#start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
      env: base, stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    const [, display] = await readUntil(xvfb.stdio[3], /(\d+)\n/, 15000, 'Xvfb');
    const dbus = this.#start('dbus-daemon', ['--session', '--nofork', '--print-address=1',
      `--address=unix:path=${join(runtime, 'bus')}`], { env: base, stdio: ['ignore', 'pipe', 'ignore'] });
    const [, address] = await readUntil(dbus.stdout, /(unix:[^\n]+)\n/, 15000, 'The session D-Bus');
    this.env = { ...base, DISPLAY: `:${display}`, DBUS_SESSION_BUS_ADDRESS: address };
    this.#start(ATSPI_BUS_LAUNCHER, ['--launch-immediately']);
    // openbox's own messages go to a file in the rig, so that a window manager that never comes up
    // can say why.
    const wmLog = join(this.dir, 'openbox.log');
    const wmOut = openSync(wmLog, 'w');
    const wm = this.#start('openbox', ['--sm-disable'], { stdio: ['ignore', wmOut, wmOut] });
    closeSync(wmOut);
    // The window manager is up once it publishes the current desktop (_NET_CURRENT_DESKTOP).
    await this.#waitFor('the window manager', () => this.xdotool(['get_desktop']).status === 0, 30000)
      .catch((error) => {
        const state = wm.exitCode !== null || wm.signalCode !== null
          ? `openbox exited (${wm.exitCode ?? wm.signalCode})` : 'openbox is still running';
        throw new Error(`${error.message} on ${this.env.DISPLAY}: ${state}; its messages: ${readFileSync(wmLog, 'utf8').trim()}`);
      });
    return this.env;
  }

  // Starts Chromium's own binary, with accessibility on unless told otherwise; resolves once its
  // window is active.
  async startChromium({ userDataDir, extensions, url, accessibility = true }) {
    this.chromium = this.#start(CHROMIUM_BINARY, [
      `--user-data-dir=${userDataDir}`,
      '--no-sandbox', // root in CI containers cannot use Chromium's sandbox
      '--disable-gpu',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--password-store=basic',
      '--window-position=0,0',
      '--window-size=1000,700',
      `--load-extension=${extensions.join(',')}`,
      url,
    ], { env: accessibility ? { ...this.env, ACCESSIBILITY_ENABLED: '1' } : this.env });
    await this.#waitFor('the Chromium window', () => this.activeWindowPid() === this.chromium.pid, 30000);
    return this.chromium.pid;
  }

  // Ends the running Chromium (its process group: browser, helpers, native host) and waits.
  async stopChromium() {
    const child = this.chromium;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    process.kill(-child.pid, 'SIGKILL');
    await gone;
  }

  xdotool(args) {
    return spawnSync('xdotool', args, { env: this.env, encoding: 'utf8', timeout: 10000 });
  }

  activeWindowPid() {
    const run = this.xdotool(['getactivewindow', 'getwindowpid']);
    return run.status === 0 ? Number(run.stdout.trim()) : null;
  }

  activeWindowTitle() {
    const run = this.xdotool(['getactivewindow', 'getwindowname']);
    return run.status === 0 ? run.stdout.trim() : null;
  }

  pointer() {
    const run = this.xdotool(['getmouselocation', '--shell']);
    const x = Number(run.stdout.match(/X=(\d+)/)?.[1]);
    const y = Number(run.stdout.match(/Y=(\d+)/)?.[1]);
    return { x, y };
  }

  movePointer(x, y) {
    this.xdotool(['mousemove', String(x), String(y)]);
  }

  async #waitFor(what, probe, ms) {
    const until = Date.now() + ms;
    while (!probe()) {
      if (Date.now() >= until) throw new Error(`Gave up waiting for ${what}`);
      await sleep(200);
    }
  }

  // Ends every process group the rig started, newest first, and waits for the leaders.
  async stop() {
    for (const child of [...this.children].reverse()) {
      if (child.exitCode !== null || child.signalCode !== null || !child.pid) continue;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        continue;
      }
      await Promise.race([gone, sleep(5000)]);
    }
  }
}
