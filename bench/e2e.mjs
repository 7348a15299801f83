// End-to-end benchmarks of the two processes, each figure beside a floor measured in the same run:
//   start-up      whole `mcp` sessions timed by the C client bench/startup_client (spawn to the
//                 `initialize` answer, to the `tools/list` answer, to exit; peak RSS), median of
//                 50 after warm-up; floor: bench_stubs canned-server, run alternately with it
//   latency       sequential tool calls agent -> mcp -> socket -> native-host -> extension that
//                 answers at once, and back (median, p99); floor: the bench_stubs floor chain
//                 with the same hops (two socket exchanges per call, frames on pipes); both
//                 chains run side by side and are called in alternating blocks of 40
//   throughput    16 agents calling concurrently for a fixed time, then 40 (more than the host
//                 serves at once: the rest wait in the listen backlog, none may be refused)
//   memory        peak RSS (VmHWM) of both modes, idle and after the load; and of an `mcp` whose
//                 agent sends NEVER_READ_CALLS calls and never reads an answer
// Usage: node bench/e2e.mjs --exe PATH --stubs PATH --client PATH [--micro gbench.json] [--json]
// Prints a markdown table (or the raw figures with --json). Bounded: the whole run is killed
// after 6 minutes. Every process it starts is ended by pid.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, totalmem, tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { makeSettings, socketPath } from '../tests/node/lib/fixtures.mjs';

const options = parseArguments(process.argv.slice(2));
const STARTUP_RUNS = 50;
const LATENCY_CALLS = 400;
const LATENCY_WARMUP = 40;
const LATENCY_BLOCKS = 10;
const AGENTS = 16;
const WIDE_AGENTS = 40;
const LOAD_SECONDS = 5;
const TOOL = { name: 'list_spaces', arguments: {} };
const NEVER_READ_CALLS = 2000;

const children = new Set();
const deadline = setTimeout(() => {
  console.error('e2e bench: time limit reached');
  endAll();
  process.exit(3);
}, 6 * 60 * 1000);
process.on('exit', endAll);

function parseArguments(args) {
  const out = { json: false };
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--exe') out.exe = args[++i];
    else if (args[i] === '--stubs') out.stubs = args[++i];
    else if (args[i] === '--client') out.client = args[++i];
    else if (args[i] === '--micro') out.micro = args[++i];
    else if (args[i] === '--json') out.json = true;
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!out.exe || !out.stubs || !out.client) {
    throw new Error('usage: e2e.mjs --exe PATH --stubs PATH --client PATH [--micro FILE] [--json]');
  }
  return out;
}

function start(command, args) {
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'ignore'] });
  children.add(child);
  child.on('exit', () => children.delete(child));
  child.stdin.on('error', () => {});
  return child;
}

function endAll() {
  for (const child of children) {
    try { process.kill(child.pid, 'SIGKILL'); } catch {}
  }
}

function waitExit(child, ms = 3000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { try { process.kill(child.pid, 'SIGKILL'); } catch {} }, ms);
    child.on('exit', () => { clearTimeout(timer); resolve(); });
  });
}

const now = () => Number(process.hrtime.bigint()) / 1e6;  // milliseconds

// JSON-RPC over a child's standard streams, one line per message.
class Agent {
  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.lines = [];
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline);
        buffer = buffer.slice(newline + 1);
        this.lines.push(line);
        const message = JSON.parse(line);
        const waiter = this.pending.get(message.id);
        if (waiter) { this.pending.delete(message.id); waiter({ message, line, at: now() }); }
      }
    });
    child.on('exit', () => {
      for (const waiter of this.pending.values()) waiter({ message: { error: { message: 'process ended' } }, at: now() });
      this.pending.clear();
    });
  }
  request(method, params) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  }
  notify(method, params) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method, params }) + '\n');
  }
  async initialize() {
    const answer = await this.request('initialize', {
      protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' },
    });
    if (!answer.message.result) throw new Error(`initialize failed: ${JSON.stringify(answer.message)}`);
    this.notify('notifications/initialized', {});
    return answer;
  }
  async call() {
    const answer = await this.request('tools/call', TOOL);
    const result = answer.message.result;
    if (!result || result.isError) throw new Error(`tool call failed: ${JSON.stringify(answer.message)}`);
    return answer;
  }
  async close() {
    this.child.stdin.end();
    await waitExit(this.child);
  }
}

const median = (xs) => quantile(xs, 0.5);
function quantile(xs, q) {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function memory(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
    return { hwm: field('VmHWM'), rss: field('VmRSS') };
  } catch {
    return { hwm: NaN, rss: NaN };
  }
}

async function waitFor(predicate, ms, what) {
  const end = now() + ms;
  while (!predicate()) {
    if (now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

// ---- start-up ------------------------------------------------------------------------------

// Whole sessions of `mcp` and of the canned C server, timed by the C client (no Node in the
// figure). The client records the real server's two answers for the canned server first.
function startup(mcpArgs, scratch) {
  const cannedFile = join(scratch, 'canned.txt');
  const r = spawnSync(options.client, [
    String(STARTUP_RUNS), cannedFile, options.exe, ...mcpArgs, '--', options.stubs, 'canned-server', cannedFile,
  ], { encoding: 'utf8', timeout: 120000 });
  if (r.status !== 0) throw new Error(`startup_client failed: ${r.stderr || r.error?.message || r.status}`);
  return JSON.parse(r.stdout);
}

// ---- chains --------------------------------------------------------------------------------

// Starts "Chrome" (bench_stubs extension or floor-extension) with its host; resolves once the
// host's socket exists; returns the host's pid and a stop function.
async function startChain(stubMode, hostArgs, socket) {
  const chrome = start(options.stubs, [stubMode, ...hostArgs]);
  let hostPid;
  chrome.stdout.setEncoding('utf8');
  chrome.stdout.on('data', (text) => {
    const m = text.match(/pid (\d+)/);
    if (m) hostPid = Number(m[1]);
  });
  await waitFor(() => hostPid && existsSync(socket), 5000, `${stubMode} socket`);
  return {
    hostPid,
    stop: async () => { chrome.stdin.end(); await waitExit(chrome); },
  };
}

async function firstCall(agent) {
  // The extension declares its tools right after "ready"; the first calls may race it.
  const end = now() + 3000;
  for (;;) {
    try { return await agent.call(); } catch (e) {
      if (now() > end) throw e;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}

// Sequential calls of one agent on each chain, in blocks that alternate between the chains, so
// that both see the same moments of a shared machine; each block starts with the other chain.
async function interleavedLatency(agents) {
  for (const agent of agents) {
    for (let i = 0; i < LATENCY_WARMUP; ++i) await agent.call();
  }
  const times = agents.map(() => []);
  for (let block = 0; block < LATENCY_BLOCKS; ++block) {
    for (let k = 0; k < agents.length; ++k) {
      const which = (block + k) % agents.length;
      for (let i = 0; i < LATENCY_CALLS / LATENCY_BLOCKS; ++i) {
        const t0 = now();
        const answer = await agents[which].call();
        times[which].push(answer.at - t0);
      }
    }
  }
  return times.map((t) => ({ median: median(t), p99: quantile(t, 0.99) }));
}

async function load(agents, seconds) {
  const end = now() + seconds * 1000;
  let calls = 0;
  let failures = 0;
  const firstFailure = [];
  await Promise.all(agents.map(async (agent) => {
    while (now() < end) {
      try { await agent.call(); calls++; } catch (e) {
        failures++;
        if (firstFailure.length === 0) firstFailure.push(e.message);
      }
    }
  }));
  return { perSecond: calls / seconds, calls, failures, firstFailure: firstFailure[0] };
}

// An agent that sends calls and never reads their answers: the mcp process's peak RSS once its
// memory has stopped moving (it has stopped taking input).
async function neverReading(mcpCommand, mcpArgs) {
  const agent = new Agent(start(mcpCommand, mcpArgs));
  await agent.initialize();
  await firstCall(agent);
  agent.child.stdout.pause();
  for (let i = 0; i < NEVER_READ_CALLS; ++i) {
    agent.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 100000 + i, method: 'tools/call', params: TOOL }) + '\n');
  }
  let last = -1;
  for (let steady = 0, end = now() + 20000; steady < 10 && now() < end;) {
    await new Promise((r) => setTimeout(r, 100));
    const rss = memory(agent.child.pid).rss;
    steady = rss === last ? steady + 1 : 0;
    last = rss;
  }
  const peak = memory(agent.child.pid).hwm;
  try { process.kill(agent.child.pid, 'SIGKILL'); } catch {}
  await waitExit(agent.child);
  return peak;
}

// A chain with its first agent, which has made its first call.
async function openChain({ stubMode, hostArgs, socket, mcpCommand, mcpArgs }) {
  const chain = await startChain(stubMode, hostArgs, socket);
  try {
    const agent = new Agent(start(mcpCommand, mcpArgs));
    await agent.initialize();
    await firstCall(agent);
    return { chain, agent, mcpCommand, mcpArgs };
  } catch (e) {
    await chain.stop();
    throw e;
  }
}

// The rest of a chain's figures after the latency: memory after one agent's calls, then AGENTS
// agents under load, then WIDE_AGENTS; stops the chain.
async function loadChain({ chain, agent, mcpCommand, mcpArgs }) {
  try {
    const idle = { host: memory(chain.hostPid).hwm, mcp: memory(agent.child.pid).hwm };
    const others = [];
    for (let i = 1; i < AGENTS; ++i) {
      const a = new Agent(start(mcpCommand, mcpArgs));
      await a.initialize();
      await firstCall(a);
      others.push(a);
    }
    const all = [agent, ...others];
    const rssEarly = memory(chain.hostPid).rss;
    const throughput = await load(all, LOAD_SECONDS);
    for (let i = AGENTS; i < WIDE_AGENTS; ++i) {
      const a = new Agent(start(mcpCommand, mcpArgs));
      await a.initialize();
      await firstCall(a);
      all.push(a);
    }
    const throughputWide = await load(all, LOAD_SECONDS);
    const loaded = {
      host: memory(chain.hostPid).hwm,
      mcp: Math.max(...all.map((a) => memory(a.child.pid).hwm)),
      hostRssEarly: rssEarly,
      hostRssLate: memory(chain.hostPid).rss,
    };
    await Promise.all(all.map((a) => a.close()));
    const neverReads = await neverReading(mcpCommand, mcpArgs);
    return { throughput, throughputWide, idle, loaded, neverReads };
  } finally {
    await chain.stop();
  }
}

// ---- report --------------------------------------------------------------------------------

function machine() {
  let model = 'unknown';
  try {
    const lscpu = execFileSync('lscpu', { encoding: 'utf8' });
    model = lscpu.match(/^Model name:\s+(.*)$/m)?.[1]?.trim() ?? model;
  } catch {}
  return { model, cores: cpus().length, memoryGiB: (totalmem() / 2 ** 30).toFixed(1) };
}

const ms = (x) => `${x.toFixed(2)} ms`;
const mib = (kb) => `${(kb / 1024).toFixed(1)} MiB`;
const ratio = (a, b) => `${(a / b).toFixed(1)}x`;

function microRows(file) {
  if (!file || !existsSync(file)) return [];
  const report = JSON.parse(readFileSync(file, 'utf8'));
  const byName = new Map(report.benchmarks.map((b) => [b.name, b]));
  const rows = [];
  const pair = (label, name, floorName, floorLabel) => {
    const b = byName.get(name);
    const f = byName.get(floorName);
    if (!b || !f || b.error_occurred) return;
    // CPU time: these run on one thread, and the machine may be shared with other work.
    const rate = (x) => `${(x.bytes_per_second / 2 ** 20).toFixed(0)} MiB/s (${(x.cpu_time / 1000).toFixed(1)} us CPU)`;
    rows.push([label, rate(b), `${floorLabel}: ${rate(f)}`, ratio(b.cpu_time, f.cpu_time)]);
  };
  pair('Chrome frame read at 262144 bytes (parse included)', 'BM_ChromeFrameRead', 'BM_ChromeFrameFloor_Memcpy', 'memcpy');
  pair('Connector line read at 262144 bytes (8192-byte reads, decode included)', 'BM_ConnectorLineRead', 'BM_ConnectorLineFloor_Memchr', 'memchr + copy');
  pair('Validation of the largest attach_file argument (160000-char base64)', 'BM_AttachFileValidation', 'BM_AttachFileValidationFloor_Scan', 'one scan of the base64 alphabet');
  return rows;
}

// A mode that has not landed in this build says so on standard error.
function modeMissing(mode, settingsPath) {
  const r = spawnSync(options.exe, [mode, settingsPath], { input: '', timeout: 10000, encoding: 'utf8' });
  return /not available in this build/.test(r.stderr ?? '');
}

async function main() {
  const settings = makeSettings();
  if (modeMissing('mcp', settings.path) || modeMissing('native-host', settings.path)) {
    settings.cleanup();
    const m = machine();
    console.log(`Machine: ${m.model}, ${m.cores} cores, ${m.memoryGiB} GiB memory\n`);
    console.log('| Figure | chrome-quorvane | Floor (same run) | Ratio to floor |');
    console.log('|---|---|---|---|');
    for (const row of microRows(options.micro)) console.log(`| ${row.join(' | ')} |`);
    console.log('\nEnd-to-end figures not measured: this build lacks the mcp or native-host mode.');
    return;
  }
  const scratch = mkdtempSync(join(tmpdir(), 'quorvane-bench-'));
  const figures = { machine: machine() };
  try {
    const mcpArgs = ['mcp', settings.path];
    const { server, floor } = startup(mcpArgs, scratch);
    figures.startup = { real: server, floor };

    const real = await openChain({
      stubMode: 'extension', hostArgs: [options.exe, 'native-host', settings.path],
      socket: socketPath(settings.channel), mcpCommand: options.exe, mcpArgs,
    });
    const floorSocket = join(scratch, 'floor.sock');
    let floorChain;
    try {
      floorChain = await openChain({
        stubMode: 'floor-extension', hostArgs: [options.stubs, 'floor-host', floorSocket],
        socket: floorSocket, mcpCommand: options.stubs, mcpArgs: ['floor-mcp', floorSocket],
      });
    } catch (e) {
      await real.chain.stop();
      throw e;
    }
    const [realLatency, floorLatency] = await interleavedLatency([real.agent, floorChain.agent]);
    figures.chain = { latency: realLatency, ...(await loadChain(real)) };
    figures.floorChain = { latency: floorLatency, ...(await loadChain(floorChain)) };
  } finally {
    settings.cleanup();
    rmSync(scratch, { recursive: true, force: true });
  }
  if (options.json) {
    console.log(JSON.stringify(figures, null, 2));
    return;
  }
  const { startup: st, chain, floorChain: fl } = figures;
  const rows = [
    [`MCP whole session from a C client: spawn, initialize, tools/list, end of input, exit (median of ${STARTUP_RUNS})`, ms(st.real.session_ms), `canned C server: ${ms(st.floor.session_ms)}`, ratio(st.real.session_ms, st.floor.session_ms)],
    ['MCP start-up: spawn to `initialize` answer', ms(st.real.initialize_ms), `canned C server: ${ms(st.floor.initialize_ms)}`, ratio(st.real.initialize_ms, st.floor.initialize_ms)],
    ['MCP start-up: spawn to `tools/list` answer', ms(st.real.tools_list_ms), `canned C server: ${ms(st.floor.tools_list_ms)}`, ratio(st.real.tools_list_ms, st.floor.tools_list_ms)],
    ['Peak RSS, mcp process, whole session (idle: initialized, tools listed, no tool call)', mib(st.real.peak_rss_kb), `canned C server: ${mib(st.floor.peak_rss_kb)}`, ratio(st.real.peak_rss_kb, st.floor.peak_rss_kb)],
    [`Tool call through both processes, median of ${LATENCY_CALLS}`, ms(chain.latency.median), `C echo chain: ${ms(fl.latency.median)}`, ratio(chain.latency.median, fl.latency.median)],
    [`Tool call through both processes, p99 of ${LATENCY_CALLS}`, ms(chain.latency.p99), `C echo chain: ${ms(fl.latency.p99)}`, ratio(chain.latency.p99, fl.latency.p99)],
    [`Relay throughput, ${AGENTS} agents for ${LOAD_SECONDS} s (failed calls: ${chain.throughput.failures})`, `${chain.throughput.perSecond.toFixed(0)} calls/s`, `C echo chain: ${fl.throughput.perSecond.toFixed(0)} calls/s`, ratio(fl.throughput.perSecond, chain.throughput.perSecond)],
    [`Relay throughput, ${WIDE_AGENTS} agents for ${LOAD_SECONDS} s (failed calls: ${chain.throughputWide.failures})`, `${chain.throughputWide.perSecond.toFixed(0)} calls/s`, `C echo chain: ${fl.throughputWide.perSecond.toFixed(0)} calls/s`, ratio(fl.throughputWide.perSecond, chain.throughputWide.perSecond)],
    [`Peak RSS, native host, after ${LATENCY_CALLS} calls of one agent`, mib(chain.idle.host), `C floor host: ${mib(fl.idle.host)}`, ratio(chain.idle.host, fl.idle.host)],
    [`Peak RSS, native host, after ${AGENTS}-agent load`, mib(chain.loaded.host), `C floor host: ${mib(fl.loaded.host)}`, ratio(chain.loaded.host, fl.loaded.host)],
    [`Peak RSS, mcp process, after ${LATENCY_CALLS} tool calls`, mib(chain.idle.mcp), `C floor mcp: ${mib(fl.idle.mcp)}`, ratio(chain.idle.mcp, fl.idle.mcp)],
    [`Peak RSS, mcp process, after ${AGENTS}-agent load (largest)`, mib(chain.loaded.mcp), `C floor mcp: ${mib(fl.loaded.mcp)}`, ratio(chain.loaded.mcp, fl.loaded.mcp)],
    [`Peak RSS, mcp process, agent that sent ${NEVER_READ_CALLS} calls and never read`, mib(chain.neverReads), `C floor mcp: ${mib(fl.neverReads)}`, ratio(chain.neverReads, fl.neverReads)],
    ...microRows(options.micro),
  ];
  const m = figures.machine;
  console.log(`Machine: ${m.model}, ${m.cores} cores, ${m.memoryGiB} GiB memory; ${new Date().toISOString().slice(0, 10)}\n`);
  console.log('| Figure | chrome-quorvane | Floor (same run) | Ratio to floor |');
  console.log('|---|---|---|---|');
  for (const row of rows) console.log(`| ${row.join(' | ')} |`);
  if (chain.throughput.firstFailure) console.log(`\nFirst failed call under load: ${chain.throughput.firstFailure}`);
  if (chain.throughputWide.firstFailure) console.log(`\nFirst failed call under ${WIDE_AGENTS}-agent load: ${chain.throughputWide.firstFailure}`);
}

main().then(() => { clearTimeout(deadline); endAll(); }, (e) => {
  console.error(`e2e bench failed: ${e.message}`);
  endAll();
  process.exit(1);
});
