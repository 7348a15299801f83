// Started by Chromium as the connector's native host: starts the real executable as
// `native-host <settings>` below itself (so the executable descends from the browser, as a host
// that Chromium starts does) and plays the companion extension towards it with scripted answers.
// Chromium's own frames on our standard input are read and dropped. Configuration: the JSON file
// named by the first argument ({settings, tabTitle, extensionId, log}); the executable is QUORVANE_EXE.
import { appendFileSync, readFileSync } from 'node:fs';
import { ScriptedExtension } from '../lib/scripted_extension.mjs';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const log = (line) => appendFileSync(config.log, `${new Date().toISOString()} ${line}\n`);
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));

const TOOLS = ['connection_info', 'inspect_toolbar_popups', 'inspect_extension_popups', 'inspect_extensions_background'];

// The extension's side of each command, as the reference extension answers it.
function answer(request) {
  log(`request ${request.command} ${JSON.stringify(request.args)}`);
  switch (request.command) {
    case 'connection_info':
      return { result: { extensionVersion: '1.0.4', connectorVersion: '1.0.4', tools: TOOLS } };
    case 'inspect_extensions_background':
      return {
        result: {
          tabId: request.args.tabId ?? 1,
          targetUrl: 'https://probe.invalid/',
          extensions: request.args.extensions.map(() => ({ status: 'no_receiver', extensionId: config.extensionId })),
        },
      };
    case 'inspect_toolbar_popups':
      return { result: { tabTitle: config.tabTitle, extensions: request.args.extensions } };
    default:
      return { error: `Unknown browser command ${request.command}.` };
  }
}

const extension = new ScriptedExtension(config.settings);
const ready = await extension.nextFrame(10000);
log(`host said ${ready.type}`);
extension.declareTools(TOOLS);
extension.answerRequests(answer, (frame) => log(`frame ${JSON.stringify(frame)}`));
extension.exit.then(({ code, signal }) => {
  log(`host ended: ${code ?? signal} ${extension.stderr.trim()}`);
  process.exit(0);
});
