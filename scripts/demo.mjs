// The live demo behind scripts/demo: a real agent session (the official MCP SDK client) drives
// headless Chromium through the connector and the reference extension, on a page served locally.
// Usage: node scripts/demo.mjs EXECUTABLE SCREENSHOT_PATH
// Everything it starts (page server, Chromium with its native host, the MCP server) is stopped
// before it exits; the exit status is 0 only when every step worked.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  CHECKOUT, callTool, connectAgent, installConnector, resultValue, waitForConnection, jpegSize,
} from '../tests/node/lib/e2e_agent.mjs';
import { launchChromium } from '../tests/node/lib/e2e_chromium.mjs';
import { startPageServer } from '../tests/node/lib/e2e_page_server.mjs';

const [exeArgument, screenshotArgument] = process.argv.slice(2);
const exe = resolve(exeArgument ?? join(CHECKOUT, 'build/chrome-quorvane'));
const screenshotPath = resolve(screenshotArgument ?? 'demo-screenshot.jpg');

const started = {};
let stepNumber = 0;

// A reader that goes away (`scripts/demo | head`) must not stop the demo before it cleans up.
let readerGone = false;
process.stdout.on('error', () => {
  readerGone = true;
});

function say(text = '') {
  if (!readerGone) process.stdout.write(`${text}\n`);
}

function indent(text, prefix = '    ') {
  return String(text).split('\n').map((line) => prefix + line).join('\n');
}

async function step(title, body) {
  stepNumber += 1;
  say(`\n[${stepNumber}] ${title}`);
  return body();
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// One tool call of the agent, shown as it goes out.
async function call(client, name, args) {
  say(`    agent -> ${name} ${JSON.stringify(args)}`);
  return callTool(client, name, args);
}

function showSnapshot(snapshot) {
  say('    page text:');
  say(indent(snapshot.text, '      | '));
  say('    controls:');
  for (const control of snapshot.controls) {
    const value = control.value !== undefined ? ` value=${JSON.stringify(control.value)}` : '';
    say(`      ${control.ref}  ${control.role} "${control.name}"${value}`);
  }
}

async function stopEverything() {
  const stops = [];
  if (started.agent) stops.push(started.agent.close().catch(() => {}));
  await Promise.all(stops);
  if (started.browser) await started.browser.close().catch(() => started.browser.kill());
  if (started.browser) await started.browser.kill(); // anything left in its process group
  if (started.page) await started.page.close();
  if (started.root) {
    spawnSync(join(CHECKOUT, 'scripts/uninstall'), ['--root', started.root], { stdio: 'ignore' });
  }
  if (started.work) rmSync(started.work, { recursive: true, force: true });
}

async function demo() {
  say('Chrome Quorvane live demo: an MCP agent works in headless Chromium through the connector.');
  say(`Connector executable: ${exe}`);

  const page = await step('Serving the demo page on 127.0.0.1', async () => {
    started.page = await startPageServer();
    say(`    ${started.page.url}`);
    return started.page;
  });

  const work = mkdtempSync(join(tmpdir(), 'quorvane-demo-'));
  started.work = work;
  const profile = join(work, 'chromium-profile');
  mkdirSync(profile);

  await step('Installing the connector into a temporary root', async () => {
    started.root = join(work, 'root');
    const install = installConnector({
      exe, root: started.root, manifestDir: join(profile, 'NativeMessagingHosts'), home: join(work, 'home'),
    });
    // The next steps it prints are for a user's own browser; the demo takes them itself.
    say(indent(install.output.split(/\n\n1\. /)[0].trimEnd()));
  });

  await step('Starting headless Chromium with the reference extension and a private profile', async () => {
    started.browser = await launchChromium({ userDataDir: profile });
    say(`    Chromium runs as process ${started.browser.pid}`);
  });

  const client = await step('Starting the agent session: MCP SDK client -> "chrome-quorvane mcp"', async () => {
    started.agent = await connectAgent(join(started.root, 'versions/1.0.4/chrome-quorvane'), { name: 'quorvane-demo' });
    const server = started.agent.client.getServerVersion();
    say(`    connected to ${server?.name} ${server?.version} (process ${started.agent.pid})`);
    return started.agent.client;
  });

  await step('Listing the tools', async () => {
    const { tools } = await client.listTools();
    say(`    ${tools.length} tools: ${tools.map((tool) => tool.name).join(', ')}`);
    expect(tools.length === 32, `expected 32 tools, got ${tools.length}`);
  });

  await step('Checking the connection (connection_info)', async () => {
    const info = await waitForConnection(client);
    say(`    extension ${info.extensionVersion}, connector ${info.connectorVersion}`);
    say(`    the extension supports: ${info.tools.join(', ')}`);
  });

  const space = await step('Creating a space on the demo page (create_space)', async () => {
    const value = resultValue(await call(client, 'create_space', {
      url: page.url, name: 'Quorvane demo', separateWindow: true,
    }));
    say(`    space ${value.spaceId} "${value.name}", tab ${value.tabId}, control: ${value.control}`);
    return value;
  });
  const where = { spaceId: space.spaceId, tabId: space.tabId };

  const before = await step('Taking a snapshot', async () => {
    const value = resultValue(await call(client, 'snapshot', where));
    showSnapshot(value);
    expect(value.text.includes('Nobody has been greeted yet.'), 'the page text is missing from the snapshot');
    return value;
  });

  await step('Filling the name field (fill by snapshot reference)', async () => {
    const field = before.controls.find((control) => control.role === 'textbox');
    expect(field, 'the snapshot lists no text field');
    const value = resultValue(await call(client, 'fill', { ...where, ref: field.ref, value: 'Ada Lovelace' }));
    say(`    ${JSON.stringify(value)}`);
  });

  await step('Clicking the button (click by locator role=button, name="Say hello")', async () => {
    const value = resultValue(await call(client, 'click', { ...where, locator: { role: 'button', name: 'Say hello' } }));
    say(`    ${JSON.stringify(value)}`);
  });

  await step('Taking another snapshot: the page changed', async () => {
    const value = resultValue(await call(client, 'snapshot', where));
    showSnapshot(value);
    expect(value.text.includes('Hello, Ada Lovelace! The button was clicked.'), 'the click did not change the page');
  });

  await step('Saving a screenshot (screenshot)', async () => {
    const result = await call(client, 'screenshot', where);
    const image = result.content[0];
    expect(image.type === 'image' && image.mimeType === 'image/jpeg', 'the screenshot is not a JPEG image item');
    const bytes = Buffer.from(image.data, 'base64');
    const { width, height } = jpegSize(bytes);
    writeFileSync(screenshotPath, bytes);
    say(`    ${width}x${height} JPEG, ${bytes.length} bytes, saved to ${screenshotPath}`);
  });

  await step('Closing the space (close_space)', async () => {
    const value = resultValue(await call(client, 'close_space', { spaceId: space.spaceId }));
    say(`    ${JSON.stringify(value)}`);
  });
}

let status = 0;
const interrupted = new Promise((resolveSignal) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.once(signal, () => resolveSignal(signal));
});
try {
  const outcome = await Promise.race([demo().then(() => null), interrupted]);
  if (outcome) {
    say(`\nInterrupted by ${outcome}.`);
    status = 130;
  }
} catch (error) {
  status = 1;
  say(`\nFAILED: ${error.message}`);
  if (started.agent?.stderr()) say(`connector stderr:\n${indent(started.agent.stderr())}`);
  if (started.browser) say(`Chromium log (last lines):\n${indent(started.browser.log().split('\n').slice(-15).join('\n'))}`);
}
say('\nStopping everything the demo started...');
await stopEverything();
say(status === 0 ? 'Demo finished: every step worked.' : 'Demo failed.');
process.exit(status);
