// Real-process harness for the fault and load tests: a native host started as Chrome starts it
// (Chrome frames on its standard streams) with a scripted extension in this process, and agents
// that speak the one-line connector protocol over the host's Unix socket.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { exe, makeSettings, socketPath } from './fixtures.mjs';

export const kNotNegotiated =
  'The running components have not negotiated this tool. Check installed and running Quorvane versions.';
export const kExpired = 'Chrome did not respond before the request expired.';
export const kNotFound = 'Open the Chrome side panel and choose Connect agent.';

// Whether this build has the given mode ("native-host" or "mcp"): modes that have not landed yet
// report that they are not available. Tests of a missing mode are skipped, not failed.
export function modeMissing(mode) {
  const settings = makeSettings();
  try {
    const r = spawnSync(exe, [mode, settings.path], { input: '', timeout: 10000, encoding: 'utf8' });
    return /not available in this build/.test(r.stderr ?? '') ? `${mode} is not in this build yet` : false;
  } finally {
    settings.cleanup();
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function encodeFrame(value) {
  const body = Buffer.from(typeof value === 'string' ? value : JSON.stringify(value));
  const header = Buffer.alloc(4);
  header.writeUInt32LE(body.length);
  return Buffer.concat([header, body]);
}

// Resolves when predicate() holds, checking every 10 ms; rejects after `ms`.
export async function waitUntil(predicate, ms, what) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(10);
  }
}

// A native host process with the scripted extension's end of its standard streams.
export class HostProcess {
  constructor(settings, { args, env } = {}) {
    this.settings = settings;
    this.socket = socketPath(settings.channel);
    this.child = spawn(exe, args ?? ['native-host', settings.path], { stdio: ['pipe', 'pipe', 'pipe'], env });
    this.pid = this.child.pid;
    this.frames = [];          // every value the host wrote, in order
    this.badOutput = null;     // set when the host wrote something that is not a frame
    this.stderr = '';
    this.listeners = new Set();
    this.exit = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.child.stdin.on('error', () => {});
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => { this.stderr += text; });
    let pending = Buffer.alloc(0);
    this.child.stdout.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= 4) {
        const size = pending.readUInt32LE(0);
        if (size > 262144) { this.badOutput = `frame length ${size}`; return; }
        if (pending.length < 4 + size) break;
        const body = pending.subarray(4, 4 + size).toString('utf8');
        pending = pending.subarray(4 + size);
        let value;
        try { value = JSON.parse(body); } catch { this.badOutput = `not JSON: ${body.slice(0, 80)}`; return; }
        this.frames.push(value);
        for (const listener of this.listeners) listener(value);
      }
    });
  }

  // Sends one value (or raw bytes) to the host's standard input.
  send(value) {
    this.child.stdin.write(Buffer.isBuffer(value) ? value : encodeFrame(value));
  }

  // Waits until the ready frame is out and the socket exists, declares `tools`, and probes with
  // one relayed request (answered here) until the host has taken the declaration.
  async handshake(tools = ['list_spaces', 'list_tabs', 'click']) {
    await waitUntil(() => this.frames.length > 0 && existsSync(this.socket), 10000, 'ready and socket');
    if (this.frames[0].type !== 'ready') throw new Error(`first frame was ${JSON.stringify(this.frames[0])}`);
    this.send({ type: 'capabilities', version: '1.0.4', tools });
    const off = this.onFrame((value) => {
      if (value.type === 'request' && value.args?.probe) this.respond(value, { result: 'probe' });
    });
    try {
      for (let attempt = 0; attempt < 100; ++attempt) {
        const answer = answerOf(await exchange(this.socket, requestLine(this.settings, tools[0], { probe: true })));
        if (answer?.result === 'probe') return;
        await sleep(20);
      }
      throw new Error('the host never took the capabilities');
    } finally {
      off();
    }
  }

  // Calls `onFrame` for every later frame (and returns an unsubscribe function).
  onFrame(onFrame) {
    this.listeners.add(onFrame);
    return () => this.listeners.delete(onFrame);
  }

  async nextFrame(predicate, ms = 5000) {
    const found = this.frames.find(predicate);
    if (found) return found;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { off(); reject(new Error(`no matching frame within ${ms} ms`)); }, ms);
      const off = this.onFrame((value) => {
        if (predicate(value)) { clearTimeout(timer); off(); resolve(value); }
      });
    });
  }

  // Answers a relayed request.
  respond(request, body = { result: { ok: true } }) {
    this.send({ id: request.id, ...body });
  }

  fdCount() {
    try { return readdirSync(`/proc/${this.pid}/fd`).length; } catch { return NaN; }
  }

  rssKiB() {
    try {
      return Number(readFileSync(`/proc/${this.pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1]);
    } catch { return NaN; }
  }

  // The process ids of the host's child processes (its toolbar job helpers).
  children() {
    const found = [];
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === this.pid) found.push(Number(entry));
      } catch {}
    }
    return found;
  }

  alive() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // Closes the host's input as Chrome does, then waits for the exit (killing it after `ms`).
  async stop(ms = 5000) {
    this.child.stdin.end();
    return this.waitExit(ms);
  }

  async waitExit(ms = 5000) {
    const timer = setTimeout(() => this.kill(), ms);
    const result = await this.exit;
    clearTimeout(timer);
    return result;
  }

  kill() {
    if (this.alive()) { try { process.kill(this.pid, 'SIGKILL'); } catch {} }
  }
}

// The one-line request an agent sends.
export function requestLine(settings, command, args = {}, extra = {}) {
  return JSON.stringify({
    secret: settings.secret, version: '1.0.4', agentId: '0f8fad5b-d9cb-469f-a165-70867728950e',
    client: 'other', command, args, ...extra,
  }) + '\n';
}

// One agent connection: writes `bytes` (string or Buffer, or nothing), then collects what comes
// back until the host closes. Resolves { data, closed, ms } where closed is false when `ms` ran
// out first (the connection is then destroyed).
export function exchange(socket, bytes, { timeout = 15000, onConnect } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const chunks = [];
    const connection = net.connect(socket);
    let settled = false;
    const finish = (closed, error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      connection.destroy();
      resolve({ data: Buffer.concat(chunks).toString('utf8'), closed, error, ms: Date.now() - started });
    };
    const timer = setTimeout(() => finish(false), timeout);
    connection.on('connect', () => {
      if (bytes !== undefined) connection.write(bytes);
      onConnect?.(connection);
    });
    connection.on('data', (chunk) => chunks.push(chunk));
    connection.on('error', (error) => finish(true, error.code));
    connection.on('close', () => finish(true));
  });
}

// The answer object of an exchange, or null when the host closed without one.
export function answerOf(result) {
  if (!result.data) return null;
  const lines = result.data.split('\n');
  if (lines.length !== 2 || lines[1] !== '') throw new Error(`not exactly one line: ${result.data.slice(0, 120)}`);
  return JSON.parse(lines[0]);
}
