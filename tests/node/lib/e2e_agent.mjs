// The agent side of an end-to-end run: the official MCP SDK client speaking to `<exe> mcp` over
// stdio, the installer wrapped for temporary roots, and a JPEG size reader for screenshots.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const CHECKOUT = fileURLToPath(new URL('../../../', import.meta.url)).replace(/\/$/, '');

// Runs scripts/install into `root`, registering the host only in `manifestDir` (the private
// Chromium profile's NativeMessagingHosts); returns the installed executable and the settings.
export function installConnector({ exe, root, manifestDir, home }) {
  const run = spawnSync(join(CHECKOUT, 'scripts/install'),
    ['--root', root, '--manifest-dir', manifestDir, '--no-user-manifests', exe],
    { encoding: 'utf8', timeout: 60000, env: { ...process.env, HOME: home ?? process.env.HOME } });
  if (run.status !== 0) throw new Error(`scripts/install failed (${run.status}): ${run.stderr}`);
  const installed = join(root, 'versions', '1.0.4', 'chrome-quorvane');
  const settings = JSON.parse(readFileSync(join(root, 'connection.json'), 'utf8'));
  return { installed, output: run.stdout, channel: settings.channel };
}

// Starts `<exe> mcp` under the SDK client; resolves to {client, pid, stderr(), close()}.
export async function connectAgent(exe, { name = 'quorvane-e2e' } = {}) {
  const transport = new StdioClientTransport({ command: exe, args: ['mcp'], stderr: 'pipe' });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-10000);
  });
  const client = new Client({ name, version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    await client.close().catch(() => {});
    throw new Error(`${error.message}; the connector said: ${stderr.trim() || '(nothing)'}`);
  }
  return {
    client,
    pid: transport.pid,
    stderr: () => stderr,
    close: () => client.close(),
  };
}

// The one text item of a tool result, parsed as JSON when it is JSON.
export function resultValue(result) {
  const text = result.content?.[0]?.text;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Calls a tool and returns its parsed value; a result with isError throws its text.
export async function callTool(client, name, args = {}, options = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, options);
  if (result.isError) throw new Error(`${name}: ${result.content?.[0]?.text}`);
  return result;
}

// Calls connection_info until the whole chain (agent, connector, Chromium, extension) answers.
export async function waitForConnection(client, { timeoutMs = 30000 } = {}) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    last = await client.callTool({ name: 'connection_info', arguments: {} });
    if (!last.isError) return resultValue(last);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(`The extension never answered connection_info: ${last?.content?.[0]?.text}`);
}

// Width and height from the first start-of-frame marker of a JPEG image.
export function jpegSize(bytes) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error('not a JPEG image');
  let offset = 2;
  while (offset + 9 < bytes.length) {
    if (bytes[offset] !== 0xff) throw new Error(`bad JPEG marker at ${offset}`);
    const marker = bytes[offset + 1];
    const length = bytes.readUInt16BE(offset + 2);
    const isStartOfFrame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
    if (isStartOfFrame) {
      return { height: bytes.readUInt16BE(offset + 5), width: bytes.readUInt16BE(offset + 7) };
    }
    offset += 2 + length;
  }
  throw new Error('no start-of-frame marker in the JPEG image');
}
