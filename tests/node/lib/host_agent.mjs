// An agent's side of one connection to the native host: one request line out, everything the host
// writes back until it closes. Bounded in time.
import net from 'node:net';

export function requestLine(settings, { command = 'list_tabs', args = {}, version = '1.0.4', secret = settings.secret,
  agentId = '0f0e0d0c-0b0a-4908-8706-050403020100', client = 'codex' } = {}) {
  return JSON.stringify({ secret, version, agentId, client, command, args }) + '\n';
}

export class Agent {
  constructor(path) {
    this.socket = net.connect(path);
    this.data = '';
    this.socket.setEncoding('utf8');
    this.socket.on('data', (text) => {
      this.data += text;
    });
    this.socket.on('error', () => {});
    this.isClosed = false;
    this.closed = new Promise((resolve) =>
      this.socket.on('close', () => {
        this.isClosed = true;
        resolve(this.data);
      }));
    this.connected = new Promise((resolve, reject) => {
      this.socket.once('connect', resolve);
      this.socket.once('error', reject);
    });
  }

  send(line) {
    this.socket.write(line);
  }

  // Everything the host wrote once it closed the connection; rejects after `ms`.
  async readUntilClosed(ms = 5000) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the host kept the connection open for ${ms} ms`)), ms);
    });
    try {
      return await Promise.race([this.closed, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  async answer(ms = 5000) {
    const text = await this.readUntilClosed(ms);
    return text === '' ? null : JSON.parse(text);
  }

  destroy() {
    this.socket.destroy();
  }
}
