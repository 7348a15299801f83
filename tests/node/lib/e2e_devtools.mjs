// A small DevTools protocol client over Chromium's --remote-debugging-pipe, used to run code in
// the extension's own service worker: reading its state, setting test-only settings in its
// storage, stopping it. Pages and agents have no such access; only the test does.
export class DevTools {
  #toBrowser;
  #nextId = 1000;
  #pending = new Map();
  #buffer = '';

  constructor({ toBrowser, fromBrowser }) {
    this.#toBrowser = toBrowser;
    fromBrowser.on('data', (chunk) => this.#receive(chunk));
  }

  #receive(chunk) {
    this.#buffer += chunk.toString('utf8');
    for (let end = this.#buffer.indexOf('\0'); end >= 0; end = this.#buffer.indexOf('\0')) {
      const message = JSON.parse(this.#buffer.slice(0, end));
      this.#buffer = this.#buffer.slice(end + 1);
      const waiter = this.#pending.get(message.id);
      if (!waiter) continue;
      this.#pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, method });
      this.#toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  }

  async #workerTarget(extensionId, timeoutMs) {
    const url = `chrome-extension://${extensionId}/background.js`;
    const until = Date.now() + timeoutMs;
    for (;;) {
      const { targetInfos } = await this.send('Target.getTargets');
      const worker = targetInfos.find((info) => info.type === 'service_worker' && info.url === url);
      if (worker) return worker;
      if (Date.now() >= until) throw new Error('The extension service worker is not running.');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Whether the extension's service worker runs now.
  async workerRunning(extensionId) {
    const { targetInfos } = await this.send('Target.getTargets');
    const url = `chrome-extension://${extensionId}/background.js`;
    return targetInfos.some((info) => info.type === 'service_worker' && info.url === url);
  }

  // Stops the extension's service worker, as Chrome does when it ends an idle or broken worker.
  async stopWorker(extensionId) {
    const worker = await this.#workerTarget(extensionId, 10000);
    await this.send('Target.closeTarget', { targetId: worker.targetId });
  }

  // Opens `url` in a new tab; returns its target id.
  async openPage(url) {
    const { targetId } = await this.send('Target.createTarget', { url });
    return targetId;
  }

  // Attaches to the page whose address ends with `suffix` and enables its Page domain, so that
  // its JavaScript dialogs stay open (as a person's would) until answerDialog(). Headless Chromium
  // otherwise closes them at once.
  async holdDialogs(suffix) {
    const { targetInfos } = await this.send('Target.getTargets');
    const page = targetInfos.find((info) => info.type === 'page' && info.url.endsWith(suffix));
    if (!page) throw new Error(`No page ends with ${suffix}.`);
    const { sessionId } = await this.send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
    await this.send('Page.enable', {}, sessionId);
    return {
      answer: (accept = true) => this.send('Page.handleJavaScriptDialog', { accept }, sessionId),
      release: () => this.send('Target.detachFromTarget', { sessionId }).catch(() => {}),
    };
  }

  // Evaluates `expression` (awaiting a promise) in the extension's service worker.
  async inWorker(extensionId, expression, { timeoutMs = 10000 } = {}) {
    const worker = await this.#workerTarget(extensionId, timeoutMs);
    return this.inTarget(worker.targetId, expression);
  }

  // Evaluates `expression` (awaiting a promise) in the page or worker `targetId`.
  async inTarget(targetId, expression) {
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    try {
      const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
        expression, awaitPromise: true, returnByValue: true,
      }, sessionId);
      if (exceptionDetails) throw new Error(`In the worker: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
      return result.value;
    } finally {
      await this.send('Target.detachFromTarget', { sessionId }).catch(() => {});
    }
  }
}
