// Shared fixtures for black-box tests: the executable under test, temporary settings files with a
// fresh random channel each, and the rendezvous directory where the native host's socket lives.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, writeFileSync, statSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const exe = process.env.QUORVANE_EXE ?? new URL('../../../build/chrome-quorvane', import.meta.url).pathname;

export function randomHex(bytes) {
  return randomBytes(bytes).toString('hex');
}

// Writes a connection.json into a fresh temporary directory; returns its paths and values.
export function makeSettings({ clients, channel = randomHex(20), secret = randomHex(32), text } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-test-'));
  const path = join(dir, 'connection.json');
  const settings = { channel, secret };
  if (clients !== undefined) settings.clients = clients;
  writeFileSync(path, text ?? JSON.stringify(settings), { mode: 0o600 });
  const cleanup = () => rmSync(dir, { recursive: true, force: true });
  return { dir, path, channel, secret, clients: settings.clients, cleanup, remove: cleanup };
}

// Where both modes meet: /run/user/<uid> when private, else /tmp/pellucid-link-<uid>.
export function rendezvousDir() {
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
  return join(rendezvousDir(), `pellucid-link-${channel}`);
}
