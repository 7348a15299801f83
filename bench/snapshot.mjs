// Snapshot of a large page, end to end: an MCP agent calls `snapshot` through `chrome-quorvane mcp`,
// the native host and the companion extension in headless Chromium, on a local page of 5,000
// elements (1,000 rows of text, a link, a field and a bold number). Reported: the median and the
// slowest of the calls for each scope, and the reply's size against the frame limit. Floor, from
// the same run: the same call on a page of 5 elements (the same hops and injection, almost no
// page work).
// Usage: node bench/snapshot.mjs --exe PATH [--elements N] [--calls N] [--json]
// Bounded: the run is killed after 3 minutes; every process it starts is ended by pid.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { connectAgent, installConnector, resultValue, waitForConnection } from '../tests/node/lib/e2e_agent.mjs';
import { chromiumAvailable, launchChromium } from '../tests/node/lib/e2e_chromium.mjs';
import { startToolPages } from '../tests/node/lib/e2e_tool_pages.mjs';
import { controlsOf } from '../tests/node/lib/snapshot_text.mjs';

const FRAME_LIMIT = 262144;
const options = parseArguments(process.argv.slice(2));

function parseArguments(args) {
  const out = { elements: 5000, calls: 20, json: false };
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--exe') out.exe = resolve(args[++i]);
    else if (args[i] === '--elements') out.elements = Number(args[++i]);
    else if (args[i] === '--calls') out.calls = Number(args[++i]);
    else if (args[i] === '--json') out.json = true;
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!out.exe) throw new Error('usage: node bench/snapshot.mjs --exe PATH [--elements N] [--calls N] [--json]');
  return out;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Times `calls` snapshots of one page after two warm-up calls; returns milliseconds and sizes.
async function timeSnapshots(client, where, scope, calls) {
  const times = [];
  let bytes = 0;
  let value = null;
  for (let index = 0; index < calls + 2; index++) {
    const started = process.hrtime.bigint();
    const result = await client.callTool({ name: 'snapshot', arguments: { ...where, scope } });
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    if (result.isError) throw new Error(`snapshot failed: ${result.content?.[0]?.text}`);
    if (index >= 2) times.push(ms);
    bytes = Buffer.byteLength(result.content[0].text);
    value = resultValue(result);
  }
  return { medianMs: median(times), maxMs: Math.max(...times), bytes, controls: controlsOf(value).length, truncated: Boolean(value.truncated) };
}

async function main() {
  if (!chromiumAvailable()) throw new Error('Chromium is not installed (scripts/install-deps --with-chromium)');
  const work = mkdtempSync(join(tmpdir(), 'quorvane-bench-snapshot-'));
  const run = {};
  const limit = setTimeout(async () => {
    console.error('snapshot bench: time limit reached');
    await run.browser?.kill();
    process.exit(3);
  }, 3 * 60 * 1000);
  try {
    const profile = join(work, 'profile');
    mkdirSync(profile);
    run.pages = await startToolPages();
    const install = installConnector({
      exe: options.exe, root: join(work, 'root'), manifestDir: join(profile, 'NativeMessagingHosts'), home: join(work, 'home'),
    });
    run.browser = await launchChromium({ userDataDir: profile });
    run.agent = await connectAgent(install.installed);
    await waitForConnection(run.agent.client);
    const open = async (path) => resultValue(await run.agent.client.callTool({
      name: 'create_space', arguments: { url: run.pages.url(path) },
    }));
    const big = await open(`/many/${options.elements}`);
    const small = await open('/many/5');
    const figures = {};
    for (const scope of ['full_page', 'viewport']) {
      figures[scope] = await timeSnapshots(run.agent.client, { spaceId: big.spaceId, tabId: big.tabId }, scope, options.calls);
    }
    figures.floor = await timeSnapshots(run.agent.client, { spaceId: small.spaceId, tabId: small.tabId }, 'full_page', options.calls);
    report(figures);
  } finally {
    clearTimeout(limit);
    await run.agent?.close().catch(() => {});
    await run.browser?.kill();
    await run.pages?.close();
    rmSync(work, { recursive: true, force: true });
  }
}

function report(figures) {
  if (options.json) {
    console.log(JSON.stringify({ elements: options.elements, calls: options.calls, frameLimit: FRAME_LIMIT, ...figures }));
    return;
  }
  const floor = figures.floor;
  console.log('| Figure | chrome-quorvane | Floor (same run) | Ratio to floor |');
  console.log('|---|---|---|---|');
  for (const scope of ['full_page', 'viewport']) {
    const f = figures[scope];
    console.log(`| snapshot (${scope}) of a ${options.elements}-element page, median of ${options.calls} (slowest ${f.maxMs.toFixed(0)} ms) | ` +
      `${f.medianMs.toFixed(1)} ms, ${f.bytes} bytes of ${FRAME_LIMIT}, ${f.controls} controls${f.truncated ? ', truncated' : ''} | ` +
      `5-element page: ${floor.medianMs.toFixed(1)} ms | ${(f.medianMs / floor.medianMs).toFixed(1)}x |`);
  }
}

main().catch((error) => {
  console.error(`snapshot bench: ${error.message}`);
  process.exit(1);
});
