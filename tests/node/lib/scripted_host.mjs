// A stand-in for the native host on one channel: listens on the pipe's Unix socket, reads one
// request line per connection, checks the secret, and answers from a table of handlers.
// A handler returns { result }, { error }, 'hold' (never answer) or 'close' (close unanswered).
import net from 'node:net';
import { rmSync } from 'node:fs';
import { socketPath } from './mcp_harness.mjs';

export const ALL_TOOLS_VERSION = '1.0.4';

export class ScriptedHost {
  constructor(settings, handlers, tools) {
    this.settings = settings;
    this.handlers = handlers;
    this.tools = tools;
    this.requests = [];
    this.closedUnanswered = [];  // commands whose held connection the client closed
    this.path = socketPath(settings.channel);
    this.server = net.createServer((socket) => this.serve(socket));
  }

  listen() {
    rmSync(this.path, { force: true });
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.path, resolve);
    });
  }

  close() {
    return new Promise((resolve) => {
      this.server.close(() => resolve());
      rmSync(this.path, { force: true });
    });
  }

  // Resolves once a held request for `command` has seen its connection closed by the client.
  waitForClosed(command) {
    return new Promise((resolve) => {
      const check = () => (this.closedUnanswered.includes(command) ? resolve() : setTimeout(check, 20));
      check();
    });
  }

  answer(request) {
    if (request.command === 'connection_info' && !this.handlers.connection_info) {
      return { result: { extensionVersion: ALL_TOOLS_VERSION, connectorVersion: ALL_TOOLS_VERSION, tools: this.tools } };
    }
    const handler = this.handlers[request.command];
    if (!handler) return { error: `Unknown browser command: ${request.command}` };
    return handler(request);
  }

  serve(socket) {
    let buffered = '';
    let held = null;
    socket.on('data', (chunk) => {
      if (held !== null) return;
      buffered += chunk.toString('utf8');
      const lf = buffered.indexOf('\n');
      if (lf < 0) return;
      const request = JSON.parse(buffered.slice(0, lf));
      this.requests.push(request);
      if (request.secret !== this.settings.secret) {
        socket.destroy();
        return;
      }
      const outcome = this.answer(request);
      if (outcome === 'hold') {
        held = request.command;
      } else if (outcome === 'close') {
        socket.destroy();
      } else {
        socket.end(JSON.stringify(outcome) + '\n');
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      if (held !== null) this.closedUnanswered.push(held);
    });
  }
}
