// The user's path with a real browser: `scripts/install --browser chromium` registers the host in
// the default Chromium profile under a temporary XDG_CONFIG_HOME, Chromium loads the extension from
// the installer's copy (not from the checkout), an agent reaches it through the installed
// executable, and the check reports a healthy setup while the browser runs and the browser as the
// missing piece after it closed.
// Skipped when Chromium is not installed (scripts/install-deps --with-chromium installs it).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHECKOUT, connectAgent, waitForConnection } from './lib/e2e_agent.mjs';
import { exe } from './lib/fixtures.mjs';
import { CHROMIUM, EXTENSION_ID, chromiumAvailable, launchChromium } from './lib/e2e_chromium.mjs';

const skip = chromiumAvailable() ? false : `${CHROMIUM} is not installed (scripts/install-deps --with-chromium)`;

describe('installing for Chromium and checking the install', { skip, timeout: 180000 }, () => {
  const run = {};
  const script = (name, args) => spawnSync(join(CHECKOUT, 'scripts', name), args,
    { encoding: 'utf8', timeout: 90000, env: run.env });

  before(async () => {
    run.work = mkdtempSync(join(tmpdir(), 'quorvane-e2e-install-'));
    run.home = join(run.work, 'home');
    mkdirSync(run.home);
    run.config = join(run.work, 'config');
    run.env = { ...process.env, HOME: run.home, XDG_CONFIG_HOME: run.config };
    run.root = join(run.home, '.local/share/chrome-quorvane');
    run.installed = join(run.root, 'versions/1.0.4/chrome-quorvane');
    run.install = script('install', ['--browser', 'chromium', exe]);
    assert.equal(run.install.status, 0, run.install.stderr);
    run.browser = await launchChromium({
      userDataDir: join(run.config, 'chromium'),
      extensionDir: join(run.root, 'extension'),
    });
  });

  after(async () => {
    await run.browser?.close();
    rmSync(run.work, { recursive: true, force: true });
  });

  test('the installed connector reaches the extension loaded from the install root', async () => {
    assert.ok(existsSync(join(run.config, 'chromium/NativeMessagingHosts/com.quorvane.chrome_connector.json')));
    const agent = await connectAgent(run.installed);
    try {
      const info = await waitForConnection(agent.client);
      assert.equal(info.extensionVersion, '1.0.4');
      assert.equal(info.connectorVersion, '1.0.4');
      // docs/tools.md says which tools the extension implements; it must say the truth.
      const notes = JSON.parse(readFileSync(join(CHECKOUT, 'src/mcp/tool_docs.json'), 'utf8'));
      const claimed = Object.entries(notes.tools).filter(([, note]) => note.implemented).map(([name]) => name);
      assert.deepEqual([...claimed].sort(), [...info.tools].sort(),
        'the "implemented" notes in src/mcp/tool_docs.json differ from the running extension\'s tools; ' +
        'correct them and regenerate docs/tools.md (cmake --build build --target tools-doc)');
    } catch (error) {
      throw new Error(`${error.message}\nChromium said: ${run.browser.log().slice(-2000)}`);
    } finally {
      await agent.close();
    }
  });

  test('--check reports a healthy install while the browser runs, and the missing host after', async () => {
    // Chromium writes its profile's Preferences a moment after it starts: until then the check
    // rightly finds no profile.
    let healthy = script('install', ['--check']);
    for (let tries = 0; tries < 40 && /no browser profile found/.test(healthy.stdout); tries++) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      healthy = script('install', ['--check']);
    }
    assert.equal(healthy.status, 0, healthy.stdout + healthy.stderr);
    assert.match(healthy.stdout, /^ok {7}chromium: host manifest /m);
    assert.match(healthy.stdout, /^ok {7}the host is running and the extension answers \(extension 1\.0\.4\)$/m);
    assert.match(healthy.stdout, /Everything is in place\./);
    assert.doesNotMatch(healthy.stdout, /MISSING/);

    assert.match(healthy.stdout, /^ok {7}chromium is running$/m);

    await run.browser.close();
    // The check installed in the root, as a user runs it once the clone or archive is gone.
    const stopped = spawnSync(join(run.root, 'check'), [], { encoding: 'utf8', timeout: 90000, env: run.env });
    assert.equal(stopped.status, 1);
    // The profile records the extension that Chromium loaded from the installed copy; the browser
    // that is not running is the root cause of the missing host.
    assert.match(stopped.stdout, new RegExp(`^ok {7}chromium profile "[^"]+"( \\(Default\\))? has the extension ${EXTENSION_ID} ` +
      'turned on, loaded from the installed copy$', 'm'));
    assert.match(stopped.stdout, /^MISSING {2}chromium is not running\n.*\nMISSING {2}the native host is not running .*\n {9}-> it follows from the problem above/m);
  });
});
