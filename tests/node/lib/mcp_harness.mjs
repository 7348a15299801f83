// Helpers for black-box tests of `chrome-quorvane mcp`: a fresh settings file per test (random
// channel and secret), the rendezvous directory where the native host's socket lives, and an MCP
// SDK client connected to the executable.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, writeFileSync, rmSync, statSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const EXE = process.env.QUORVANE_EXE;

// A temporary connection.json; remove() deletes it again.
export function makeSettings() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-mcp-'));
  const channel = randomBytes(20).toString('hex');
  const secret = randomBytes(32).toString('hex');
  const path = join(dir, 'connection.json');
  writeFileSync(path, JSON.stringify({ channel, secret, clients: [] }));
  return { dir, path, channel, secret, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// /run/user/<uid> when it is a private directory of ours, else /tmp/pellucid-link-<uid>.
export function rendezvousDirectory() {
  const uid = process.getuid();
  const runUser = `/run/user/${uid}`;
  try {
    const st = statSync(runUser);
    if (st.isDirectory() && st.uid === uid && (st.mode & 0o077) === 0) return runUser;
  } catch {}
  const fallback = `/tmp/pellucid-link-${uid}`;
  mkdirSync(fallback, { recursive: true, mode: 0o700 });
  return fallback;
}

export function socketPath(channel) {
  return join(rendezvousDirectory(), `pellucid-link-${channel}`);
}

// An SDK client connected to a new `mcp` process with these settings.
export async function connectClient(settings, clientName = 'claude-code') {
  const transport = new StdioClientTransport({ command: EXE, args: ['mcp', settings.path], stderr: 'pipe' });
  const client = new Client({ name: clientName, version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

// The first text of a tool result.
export function resultText(result) {
  return result.content[0].text;
}

// Resolves with `promise`, or rejects after `ms` milliseconds.
export function within(ms, promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
