// What a toolbar job's helper process costs: toolbar requests through the real native host whose
// jobs end at once inside the helper, beside plain relayed requests through the same host (the
// floor: the same agent connection, frames and extension answer, without a job).
//   no display   the helper starts, loads Xlib and XTest, finds no X display and answers
//   fake X       the helper opens a display on the fake X server of the tests, which drops the
//                connection at the job's first request (tests/node/lib/fake_x_server.mjs)
// Usage: node bench/toolbar_helper.mjs [--exe PATH]   (default: build/chrome-quorvane)
// Prints one markdown row per case: median of RUNS, after WARMUP.
import { makeSettings } from '../tests/node/lib/fixtures.mjs';
import { HostProcess, answerOf, exchange, requestLine } from '../tests/node/lib/fault_host.mjs';
import { FakeXServer } from '../tests/node/lib/fake_x_server.mjs';

const RUNS = 50;
const WARMUP = 5;
const at = process.argv.indexOf('--exe');
if (at > 0) process.env.QUORVANE_EXE = process.argv[at + 1];

const now = () => Number(process.hrtime.bigint()) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(display) {
  const settings = makeSettings();
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.AT_SPI_BUS_ADDRESS;
  if (display) env.DISPLAY = display;
  const host = new HostProcess(settings, { env });
  try {
    await host.handshake(['list_spaces', 'inspect_toolbar_popups']);
    host.onFrame((frame) => {
      if (frame.type !== 'request') return;
      const result = frame.command === 'inspect_toolbar_popups'
        ? { tabTitle: 'Inbox', extensions: [{ name: 'Notes' }] } : { spaces: [] };
      host.respond(frame, { result });
    });
    const time = async (command, args) => {
      const t0 = now();
      const answer = answerOf(await exchange(host.socket, requestLine(settings, command, args)));
      if (!answer) throw new Error(`${command}: no answer`);
      return { ms: now() - t0, answer };
    };
    const job = [], floor = [];
    let sample;
    for (let i = 0; i < WARMUP + RUNS; ++i) {
      const a = await time('inspect_toolbar_popups', { extensions: [{ name: 'Notes' }] });
      const b = await time('list_spaces', {});
      sample = a.answer;
      if (i >= WARMUP) { job.push(a.ms); floor.push(b.ms); }
    }
    return { job: median(job), floor: median(floor), sample };
  } finally {
    await host.stop();
    settings.cleanup();
  }
}

const fake = new FakeXServer('die');
await fake.start();
try {
  for (const [label, display] of [['no display', null], ['fake X', `:${fake.display}`]]) {
    const r = await measure(display);
    console.log(`| Toolbar job in a helper process (${label}: "${r.sample.error ?? 'result'}"), median of ${RUNS} | `
      + `${r.job.toFixed(2)} ms | relayed request without a job: ${r.floor.toFixed(2)} ms | `
      + `+${(r.job - r.floor).toFixed(2)} ms |`);
  }
} finally {
  fake.close();
}
