// The companion extension as a script: starts the real executable as `native-host <settings>` and
// speaks Chrome's native-messaging frames (32-bit little-endian length, then JSON) on its standard
// input and output. Every wait is bounded; stop() ends the process it started, by its pid.
import { spawn } from 'node:child_process';
import { exe, makeSettings, randomHex, socketPath } from './fixtures.mjs';

export { exe, randomHex, socketPath };

// A settings file with a fresh random channel; cleanup() removes its directory.
export function writeSettings({ clients = ['codex'], ...rest } = {}) {
  return makeSettings({ clients, ...rest });
}

export function encodeFrame(value) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length, 0);
  return Buffer.concat([length, body]);
}

export class ScriptedExtension {
  constructor(settingsPath) {
    this.child = spawn(exe, ['native-host', settingsPath], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stdout = Buffer.alloc(0);
    this.rawStdout = Buffer.alloc(0);
    this.stderr = '';
    this.frames = [];
    this.waiters = [];
    this.exit = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.child.stdin.on('error', () => {});
    this.child.stdout.on('data', (chunk) => {
      this.rawStdout = Buffer.concat([this.rawStdout, chunk]);
      this.stdout = Buffer.concat([this.stdout, chunk]);
      this.#parseFrames();
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => {
      this.stderr += text;
    });
  }

  #parseFrames() {
    while (this.stdout.length >= 4) {
      const length = this.stdout.readUInt32LE(0);
      if (this.stdout.length < 4 + length) return;
      const frame = JSON.parse(this.stdout.subarray(4, 4 + length).toString('utf8'));
      this.stdout = this.stdout.subarray(4 + length);
      this.frames.push(frame);
    }
    while (this.waiters.length > 0 && this.frames.length > 0) this.waiters.shift()(this.frames.shift());
  }

  // The next frame the host writes; rejects after `ms`.
  nextFrame(ms = 5000) {
    if (this.frames.length > 0) return Promise.resolve(this.frames.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no frame from the host within ${ms} ms`));
      }, ms);
      const waiter = (frame) => {
        clearTimeout(timer);
        resolve(frame);
      };
      this.waiters.push(waiter);
    });
  }

  // Declares the extension's tools, as a real extension does after "ready".
  declareTools(tools, version = '1.0.4') {
    this.send({ type: 'capabilities', version, tools });
  }

  // Answers every "request" from now on with what `answer(request)` returns: an object holding
  // "result" or "error" (the id is added), or undefined to leave it unanswered. Other frames go to
  // `onOther`. Returns a function that stops answering.
  answerRequests(answer, onOther = () => {}) {
    let running = true;
    const loop = async () => {
      while (running) {
        let frame;
        try {
          frame = await this.nextFrame(200);
        } catch {
          if (this.child.exitCode !== null || this.child.signalCode !== null) return;
          continue;
        }
        if (frame.type !== 'request') {
          onOther(frame);
          continue;
        }
        const reply = await answer(frame);
        if (reply !== undefined) this.send({ id: frame.id, ...reply });
      }
    };
    const done = loop();
    return async () => {
      running = false;
      await done;
    };
  }

  send(value) {
    this.child.stdin.write(encodeFrame(value));
  }

  sendRaw(bytes) {
    this.child.stdin.write(bytes);
  }

  endInput() {
    this.child.stdin.end();
  }

  // The exit, or null if the process is still running after `ms`.
  async waitExit(ms = 10000) {
    let timer;
    const timeout = new Promise((resolve) => {
      timer = setTimeout(() => resolve(null), ms);
    });
    const result = await Promise.race([this.exit, timeout]);
    clearTimeout(timer);
    return result;
  }

  // Ends the process if it still runs (by its pid) and waits for it.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      try {
        process.kill(this.child.pid, 'SIGKILL');
      } catch {}
    }
    await this.exit;
  }
}
