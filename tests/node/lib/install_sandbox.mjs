// A temporary HOME for running scripts/install, check and uninstall, with a PATH that holds only
// the base system's commands and the browsers a case pretends to have installed.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHECKOUT } from './e2e_agent.mjs';
import { toolPath } from './tool_path.mjs';

export const HOST = 'com.quorvane.chrome_connector.json';

export function sandbox() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-install-'));
  const home = join(dir, 'home');
  mkdirSync(home);
  // Any executable file serves: the installer only copies it, and `--check` asks its version.
  const exe = join(dir, 'built-connector');
  writeFileSync(exe, '#!/bin/sh\nif [ "$1" = --version ]; then echo "chrome-quorvane 1.0.4"; else echo built; fi\n');
  chmodSync(exe, 0o755);
  // Google Chrome and Chromium are "installed" unless a case says otherwise.
  const paths = new Map();
  const pathWith = (browsers) => {
    const key = browsers.join(',');
    if (!paths.has(key)) paths.set(key, toolPath(join(dir, `bin-${paths.size}`), { browsers }));
    return paths.get(key);
  };
  const run = (script, args, extraEnv = {}, { browsers = ['google-chrome', 'chromium'], cwd } = {}) => {
    const env = { ...process.env, HOME: home, PATH: pathWith(browsers), ...extraEnv };
    if (env.XDG_CONFIG_HOME === undefined) delete env.XDG_CONFIG_HOME;
    const path = script.startsWith('/') ? script : join(CHECKOUT, 'scripts', script);
    return spawnSync(path, args, { encoding: 'utf8', env, cwd });
  };
  return { dir, home, exe, run, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

