// A PATH that holds only named commands (symbolic links to the system's own), for running the
// installer as on a machine that has no compiler and only the browsers a test pretends to have.
import { chmodSync, existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// What install, check and uninstall use, all of them in a Debian or Ubuntu base system.
export const BASE_TOOLS = [
  'bash', 'sh', 'env', 'cat', 'chmod', 'cp', 'cut', 'dirname', 'grep', 'head', 'id', 'kill', 'ls',
  'mkdir', 'mv', 'od', 'python3', 'readlink', 'rm', 'rmdir', 'sed', 'sleep', 'sort', 'stat',
  'timeout', 'touch', 'tr', 'uname', 'tar', 'gzip', 'sha256sum', 'xargs', 'find',
];

// Fills `dir` with links to `tools` and with stand-ins for the named browser commands; returns dir.
export function toolPath(dir, { tools = BASE_TOOLS, browsers = [] } = {}) {
  mkdirSync(dir, { recursive: true });
  for (const tool of tools) {
    // The system's own, not a version manager's shim that needs its own PATH.
    const real = ['/usr/bin', '/bin'].map((bin) => join(bin, tool)).find((path) => existsSync(path));
    if (!real) throw new Error(`${tool} is not installed in /usr/bin or /bin`);
    symlinkSync(real, join(dir, tool));
  }
  for (const browser of browsers) {
    writeFileSync(join(dir, browser), '#!/bin/sh\nexit 0\n');
    chmodSync(join(dir, browser), 0o755);
  }
  return dir;
}
