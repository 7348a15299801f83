// Pages benchmark: chrome-quorvane against two other browser MCP servers (@playwright/mcp and
// chrome-devtools-mcp, pinned in bench/package-lock.json), each driven by the official MCP SDK
// client over stdio and each on the same Debian Chromium (/usr/bin/chromium; no tool may download
// a browser). Pages, served from loopback: a generated large page, three large documentation pages
// of the python3-doc package, and a form page with shadow DOM, a same-origin frame and a
// cross-origin frame (a second loopback port). Calls are interleaved call by call (ours, then each
// peer, then again), so that all three see the same moments of a shared machine.
//
// Figures per page: median time of navigation, full-page snapshot, viewport snapshot (ours), click
// and fill by ref; the snapshot reply's tokens (o200k tokenizer) and how many controls it gives a
// ref. Floor, from the same run: each tool's snapshot of a page with one paragraph. On the large
// pages, also what our checks for invisible text cost: our page walk (the page scripts loaded into
// a tab of its own through the DevTools protocol) timed in the page, with the checks and without
// them, call by call in turn.
// Usage: node bench/pages.mjs --exe PATH [--calls N] [--json] [--dump DIR] [--pages /form,/large,...]
// (--dump writes each tool's last full-page snapshot of each page into DIR, to read them side by side)
// Bounded: the run is killed after 25 minutes (the figures of the pages done so far are printed
// as each page ends); every process it starts is ended by its pid.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { encode } from 'gpt-tokenizer';
import { installConnector, waitForConnection } from '../tests/node/lib/e2e_agent.mjs';
import { CHROMIUM, EXTENSION_DIR, launchChromium } from '../tests/node/lib/e2e_chromium.mjs';
import { DevTools } from '../tests/node/lib/e2e_devtools.mjs';
import { controlsOf } from '../tests/node/lib/snapshot_text.mjs';

const BENCH = fileURLToPath(new URL('.', import.meta.url));
const DOCS = '/usr/share/doc/python3.11/html';
const DOC_PAGES = ['library/os.html', 'library/stdtypes.html', 'howto/logging-cookbook.html'];
const CONTROL_ROLES = /^(link|button|textbox|searchbox|checkbox|radio|combobox|listbox|slider|spinbutton|tab|menuitem|switch)$/;
const options = parseArguments(process.argv.slice(2));

function parseArguments(args) {
  const out = { calls: 7, json: false };
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--exe') out.exe = resolve(args[++i]);
    else if (args[i] === '--calls') out.calls = Number(args[++i]);
    else if (args[i] === '--json') out.json = true;
    else if (args[i] === '--dump') out.dump = resolve(args[++i]);
    else if (args[i] === '--pages') out.pages = args[++i].split(',');
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!out.exe) throw new Error('usage: node bench/pages.mjs --exe PATH [--calls N] [--json] [--dump DIR] [--pages /form,/large,...]');
  return out;
}

const median = (values) => (values.length === 0 ? undefined : [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]);

// ---- pages --------------------------------------------------------------------------------

// About 5,000 elements: sections with headings, paragraphs, lists, a table, links, fields and
// buttons.
function largePage() {
  const parts = [];
  for (let section = 0; section < 50; section++) {
    parts.push(`<section id="s${section}"><h2>Section ${section}</h2>`);
    parts.push(`<p>Paragraph of section ${section} with <a href="#s${section}">a link to it</a> and <em>some</em> words.</p>`);
    parts.push('<ul>');
    for (let item = 0; item < 8; item++) parts.push(`<li><a href="#i${section}-${item}">Item ${section}.${item}</a> <span>detail ${item}</span></li>`);
    parts.push('</ul><table><tbody>');
    for (let row = 0; row < 6; row++) {
      parts.push(`<tr><td>Cell ${section}-${row}</td><td><input aria-label="Value ${section}-${row}" value="${row}"></td>` +
        `<td><button type="button">Save ${section}-${row}</button></td><td><b>${row * section}</b></td></tr>`);
    }
    parts.push('</tbody></table></section>');
  }
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Large page</title></head><body>
<h1>Large generated page</h1>
<button id="toggle" onclick="this.textContent = this.textContent === 'Toggle' ? 'Toggled' : 'Toggle'">Toggle</button>
<input id="name" aria-label="Your name">
${parts.join('\n')}</body></html>`;
}

const TINY = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Tiny</title></head><body><p>One paragraph.</p></body></html>';

function formPage(otherOrigin) {
  const fields = [];
  for (let index = 0; index < 20; index++) {
    fields.push(`<label>Field ${index} <input name="f${index}"></label>`);
    fields.push(`<label><input type="checkbox" name="c${index}"> Option ${index}</label>`);
  }
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Form with frames</title></head><body>
<h1>Order form</h1>
<form>${fields.join('\n')}
<select aria-label="Country"><option>France</option><option>Japan</option></select>
<textarea aria-label="Notes"></textarea>
<button type="button" id="toggle" onclick="this.textContent = this.textContent === 'Toggle' ? 'Toggled' : 'Toggle'">Toggle</button>
</form>
<div id="host"></div>
<iframe src="/frame" width="400" height="200"></iframe>
<iframe src="${otherOrigin}/frame" width="400" height="200"></iframe>
<script>
  document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML =
    '<p>Shadow part</p>' + Array.from({ length: 10 }, (_, i) => '<button>Shadow ' + i + '</button>').join('');
</script></body></html>`;
}

const FRAME = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Frame</title></head><body>
<p>Inside a frame.</p><label>Frame field <input></label><button>Frame button</button></body></html>`;

async function serve(handler) {
  const server = http.createServer(handler);
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', done);
  });
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

async function startPages() {
  const other = await serve((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(FRAME);
  });
  const large = largePage();
  const main = await serve((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    let body = null;
    let type = 'text/html; charset=utf-8';
    if (path === '/large') body = large;
    else if (path === '/tiny') body = TINY;
    else if (path === '/form') body = formPage(other.origin);
    else if (path === '/frame') body = FRAME;
    else if (path.startsWith('/docs/')) {
      const file = join(DOCS, path.slice(6).replace(/\.\.+/g, ''));
      if (existsSync(file)) {
        body = readFileSync(file);
        if (file.endsWith('.css')) type = 'text/css';
        else if (file.endsWith('.js')) type = 'text/javascript';
        else if (file.endsWith('.png')) type = 'image/png';
        else if (file.endsWith('.svg')) type = 'image/svg+xml';
      }
    }
    if (body === null) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'content-type': type });
    return response.end(body);
  });
  return {
    url: (path) => `${main.origin}${path}`,
    close: () => Promise.all([main.server, other.server].map((server) => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }))),
  };
}

// ---- the three tools ----------------------------------------------------------------------

const textOf = (result) => (result.content ?? []).filter((item) => item.type === 'text').map((item) => item.text).join('\n');

async function connect(command, args, env = {}) {
  const transport = new StdioClientTransport({ command, args, stderr: 'pipe', env: { ...process.env, ...env } });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const client = new Client({ name: 'quorvane-pages-bench', version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    throw new Error(`${command} ${args.join(' ')}: ${error.message}; ${stderr}`);
  }
  return { client, pid: () => transport.pid, stderr: () => stderr };
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
  const text = textOf(result);
  if (result.isError) throw new Error(`${name}: ${text.slice(0, 300)}`);
  return text;
}

// Each tool as the same five operations. A ref is found by the control's accessible name.
function ours(agent, where) {
  return {
    name: 'chrome-quorvane',
    navigate: (url) => call(agent.client, 'run_steps', { ...where(), steps: [{ action: 'navigate', url }], snapshot: 'none' }),
    snapshot: (scope = 'full_page') => call(agent.client, 'snapshot', { ...where(), scope }),
    controls: (text) => controlsOf(JSON.parse(text)).length,
    refOf: (text, name) => controlsOf(JSON.parse(text)).find((control) => control.name === name)?.ref,
    click: (ref) => call(agent.client, 'click', { ...where(), ref }),
    fill: (ref, value) => call(agent.client, 'fill', { ...where(), ref, value }),
  };
}

function playwright(agent) {
  return {
    name: '@playwright/mcp',
    navigate: (url) => call(agent.client, 'browser_navigate', { url }),
    snapshot: () => call(agent.client, 'browser_snapshot', {}),
    controls: (text) => [...text.matchAll(/- (\w+)(?: "[^"\n]*")?[^\n]*\[ref=[^\]]+\]/g)].filter((m) => CONTROL_ROLES.test(m[1])).length,
    refOf: (text, name) => new RegExp(`"${name}"[^\\n]*\\[ref=([^\\]]+)\\]`).exec(text)?.[1],
    click: (target) => call(agent.client, 'browser_click', { element: 'the control', target }),
    fill: (target, value) => call(agent.client, 'browser_type', { element: 'the field', target, text: value }),
  };
}

function devtools(agent, pageId) {
  return {
    name: 'chrome-devtools-mcp',
    navigate: (url) => call(agent.client, 'navigate_page', { pageId, type: 'url', url }),
    snapshot: () => call(agent.client, 'take_snapshot', { pageId }),
    controls: (text) => [...text.matchAll(/uid=\S+ (\w+)/g)].filter((m) => CONTROL_ROLES.test(m[1])).length,
    refOf: (text, name) => new RegExp(`uid=(\\S+) \\w+ "${name}"`).exec(text)?.[1],
    click: (uid) => call(agent.client, 'click', { pageId, uid }),
    fill: (uid, value) => call(agent.client, 'fill', { pageId, uid, value }),
  };
}

// ---- the run ------------------------------------------------------------------------------

async function time(work) {
  const started = process.hrtime.bigint();
  const value = await work();
  return { ms: Number(process.hrtime.bigint() - started) / 1e6, value };
}

// Runs `operation(tool)` `calls` times for every tool, interleaved; returns per tool the times and
// the last value.
async function interleaved(tools, calls, operation) {
  const out = tools.map(() => ({ times: [], value: null, failures: 0, error: null }));
  for (let round = 0; round < calls; round++) {
    for (const [index, tool] of tools.entries()) {
      try {
        const { ms, value } = await time(() => operation(tool));
        out[index].times.push(ms);
        out[index].value = value;
      } catch (error) {
        // A peer that fails a call (its own time limit on a large page) is reported, not fatal.
        out[index].failures++;
        out[index].error = error.message.slice(0, 160);
      }
    }
  }
  return out;
}

async function main() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is not installed`);
  if (!existsSync(join(DOCS, DOC_PAGES[0]))) throw new Error('The python3-doc package is not installed (apt-get install python3-doc)');
  const work = mkdtempSync(join(tmpdir(), 'quorvane-bench-pages-'));
  const run = { peers: [] };
  const stopAll = async () => {
    for (const peer of run.peers) await peer.client.close().catch(() => {});
    await run.agent?.client.close().catch(() => {});
    await run.browser?.kill();
    await run.pages?.close();
    rmSync(work, { recursive: true, force: true });
  };
  const limit = setTimeout(async () => {
    console.error('pages bench: time limit reached');
    await stopAll();
    process.exit(3);
  }, 25 * 60 * 1000);
  const loadBefore = loadavg();
  try {
    const profile = join(work, 'profile');
    mkdirSync(profile);
    run.pages = await startPages();
    const install = installConnector({
      exe: options.exe, root: join(work, 'root'), manifestDir: join(profile, 'NativeMessagingHosts'), home: join(work, 'home'),
    });
    run.browser = await launchChromium({ userDataDir: profile });
    run.agent = await connect(install.installed, ['mcp']);
    await waitForConnection(run.agent.client);
    const created = JSON.parse(await call(run.agent.client, 'create_space', { url: run.pages.url('/tiny') }));
    const where = () => ({ spaceId: created.spaceId, tabId: created.tabId });
    // No peer may fetch a browser of its own: both run the Debian Chromium, headless, in memory.
    const noDownload = { PUPPETEER_SKIP_DOWNLOAD: '1', PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' };
    const pw = await connect(process.execPath, [join(BENCH, 'node_modules/@playwright/mcp/cli.js'), '--headless', '--isolated',
      '--no-sandbox', `--executable-path=${CHROMIUM}`, '--viewport-size=1000x700', '--snapshot-mode=none', `--output-dir=${join(work, 'playwright')}`], noDownload);
    run.peers.push(pw);
    const dt = await connect(process.execPath, [join(BENCH, 'node_modules/chrome-devtools-mcp/out/Default/gen/src/bin/chrome-devtools-mcp.js'),
      '--headless', '--isolated', `--executablePath=${CHROMIUM}`, '--chromeArg=--no-sandbox', '--viewport=1000x700',
      '--no-usage-statistics'], noDownload);
    run.peers.push(dt);
    const pageId = Number(/(\d+):/.exec(await call(dt.client, 'list_pages', {}))?.[1] ?? 1);
    const tools = [ours(run.agent, where), playwright(pw), devtools(dt, pageId)];

    const allPages = [
      ['large generated page', '/large', 'Toggle', 'Your name'],
      ...DOC_PAGES.map((page) => [`python3-doc ${page}`, `/docs/${page}`, null, null]),
      ['form with shadow DOM and frames', '/form', 'Toggle', 'Field 3'],
    ];
    // --pages runs some of them only (the floor always runs), and then not the cost of the checks.
    const pages = options.pages ? allPages.filter(([, path]) => options.pages.includes(path)) : allPages;
    const results = [];
    for (const [label, path, button, field] of [['one paragraph (floor)', '/tiny', null, null], ...pages]) {
      const url = run.pages.url(path);
      const row = { label, tools: tools.map((tool) => ({ name: tool.name })) };
      const navigation = await interleaved(tools, options.calls, (tool) => tool.navigate(url));
      const snapshots = await interleaved(tools, options.calls, (tool) => tool.snapshot());
      tools.forEach((tool, index) => {
        const text = snapshots[index].value;
        if (options.dump && text !== null) {
          mkdirSync(options.dump, { recursive: true });
          writeFileSync(join(options.dump, `${path.replace(/\W+/g, '_')}.${tool.name.replace(/\W+/g, '_')}.txt`), text);
        }
        Object.assign(row.tools[index], {
          navigateMs: median(navigation[index].times), snapshotMs: median(snapshots[index].times),
          tokens: text === null ? undefined : encode(text).length, controls: text === null ? undefined : tool.controls(text),
          failures: navigation[index].failures + snapshots[index].failures,
          error: navigation[index].error ?? snapshots[index].error,
        });
      });
      const viewport = await interleaved([tools[0]], options.calls, (tool) => tool.snapshot('viewport'));
      row.tools[0].viewportMs = median(viewport[0].times);
      if (button) {
        const refs = tools.map((tool, index) => ({
          button: tool.refOf(snapshots[index].value ?? '', button), field: tool.refOf(snapshots[index].value ?? '', field),
        }));
        const clicks = await interleaved(tools, options.calls, (tool) => tool.click(refs[tools.indexOf(tool)].button));
        const fills = await interleaved(tools, options.calls, (tool) => tool.fill(refs[tools.indexOf(tool)].field, 'typed by the bench'));
        tools.forEach((tool, index) => {
          Object.assign(row.tools[index], { clickMs: median(clicks[index].times), fillMs: median(fills[index].times) });
          row.tools[index].failures += clicks[index].failures + fills[index].failures;
          row.tools[index].error ??= clicks[index].error ?? fills[index].error;
        });
      }
      results.push(row);
      console.error(`pages bench: ${JSON.stringify(row)}`);
    }
    const checks = options.pages ? [] : await checkCost(new DevTools(run.browser.devtools), run.pages, pages.slice(0, 4).map(([label, path]) => [label, path]));
    report(results, checks, loadBefore, loadavg());
  } finally {
    clearTimeout(limit);
    await stopAll();
  }
}

// The page scripts in the order the extension injects them (extension/page_call.js).
function pageScripts() {
  const list = /const PAGE_SCRIPTS = \[([^\]]*)\]/.exec(readFileSync(join(EXTENSION_DIR, 'page_call.js'), 'utf8'))[1];
  return [...list.matchAll(/'([^']+)'/g)].map((match) => readFileSync(join(EXTENSION_DIR, match[1]), 'utf8'));
}

// Our full-page walk with and without the checks for invisible text, timed in the page (its main
// world: the same code and DOM as in the extension's world), in turn, at least 15 times each; the
// fastest of each is reported beside the medians, as the figure a shared machine disturbs least.
async function checkCost(devtools, pages, list) {
  const scripts = pageScripts();
  const rows = [];
  for (const [label, path] of list) {
    const targetId = await devtools.openPage(pages.url(path));
    try {
      const until = Date.now() + 30000;
      while (await devtools.inTarget(targetId, 'document.readyState') !== 'complete' && Date.now() < until) await new Promise((done) => setTimeout(done, 100));
      for (const script of scripts) await devtools.inTarget(targetId, script);
      const times = await devtools.inTarget(targetId, `(() => {
        const out = { with: [], without: [] };
        for (let round = 0; round < ${Math.max(16, 2 * options.calls + 1)}; round++) {
          for (const checks of round % 2 ? [true, false] : [false, true]) {
            const started = performance.now();
            globalThis.quorvaneSnapshot.snapshot({ scope: 'full_page', checks });
            if (round > 0) out[checks ? 'with' : 'without'].push(performance.now() - started);
          }
        }
        return out;
      })()`);
      rows.push({
        label, withMs: median(times.with), withoutMs: median(times.without), withMinMs: Math.min(...times.with), withoutMinMs: Math.min(...times.without),
      });
      console.error(`pages bench: checks ${JSON.stringify(rows.at(-1))}`);
    } finally {
      await devtools.send('Target.closeTarget', { targetId }).catch(() => {});
    }
  }
  return rows;
}

function report(results, checks, loadBefore, loadAfter) {
  if (options.json) {
    console.log(JSON.stringify({ calls: options.calls, loadBefore, loadAfter, results, checks }));
    return;
  }
  const fixed = (value, digits = 0) => (value === undefined ? '-' : value.toFixed(digits));
  const best = (row, key) => Math.min(...row.tools.slice(1).map((tool) => tool[key]).filter((value) => value !== undefined));
  const ratio = (row, key) => {
    const peer = best(row, key);
    return row.tools[0][key] === undefined || !Number.isFinite(peer) || peer === 0 ? '-' : `${(row.tools[0][key] / peer).toFixed(2)}x`;
  };
  console.log(`Machine load (1, 5, 15 min) before: ${loadBefore.map((v) => v.toFixed(1)).join(', ')}; after: ${loadAfter.map((v) => v.toFixed(1)).join(', ')}; ${options.calls} interleaved calls per figure, medians.`);
  console.log('');
  console.log('| Page | Figure | chrome-quorvane | @playwright/mcp | chrome-devtools-mcp | ours / best peer |');
  console.log('|---|---|---|---|---|---|');
  for (const row of results) {
    const [q, p, d] = row.tools;
    const line = (figure, key, unit, digits = 0) =>
      console.log(`| ${row.label} | ${figure} | ${fixed(q[key], digits)}${unit} | ${fixed(p[key], digits)}${unit} | ${fixed(d[key], digits)}${unit} | ${ratio(row, key)} |`);
    line('full-page snapshot, median', 'snapshotMs', ' ms');
    line('full-page snapshot, tokens', 'tokens', '');
    line('controls with a ref', 'controls', '');
    console.log(`| ${row.label} | viewport snapshot, median | ${fixed(q.viewportMs)} ms (${(q.viewportMs / q.snapshotMs).toFixed(2)}x our full page) | - | - | - |`);
    line('navigation, median', 'navigateMs', ' ms');
    if (row.tools.some((tool) => tool.clickMs !== undefined)) {
      line('click by ref, median', 'clickMs', ' ms');
      line('fill by ref, median', 'fillMs', ' ms');
    }
  }
  console.log('');
  console.log('| Page | our full-page walk with the checks for invisible text: median, fastest | without them: median, fastest | extra: medians, fastest |');
  console.log('|---|---|---|---|');
  const extra = (a, b) => `${((a / b - 1) * 100).toFixed(0)} %`;
  for (const row of checks) {
    console.log(`| ${row.label} | ${row.withMs.toFixed(0)} ms, ${row.withMinMs.toFixed(0)} ms | ${row.withoutMs.toFixed(0)} ms, ${row.withoutMinMs.toFixed(0)} ms | ` +
      `${extra(row.withMs, row.withoutMs)}, ${extra(row.withMinMs, row.withoutMinMs)} |`);
  }
  for (const row of results) {
    for (const tool of row.tools.filter((entry) => entry.failures > 0)) {
      console.log(`\n${tool.name} failed ${tool.failures} call(s) on ${row.label}: ${tool.error}`);
    }
  }
}

main().catch((error) => {
  console.error(`pages bench: ${error.stack ?? error.message}`);
  process.exit(1);
});
