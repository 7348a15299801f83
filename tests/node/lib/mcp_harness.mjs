// Helpers for black-box tests of `chrome-quorvane mcp`: a fresh settings file per test (random
// channel and secret), the rendezvous directory where the native host's socket lives, and an MCP
// SDK client connected to the executable.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { exe, makeSettings, socketPath, rendezvousDir } from './fixtures.mjs';

export { makeSettings, socketPath, rendezvousDir as rendezvousDirectory };
export const EXE = exe;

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
