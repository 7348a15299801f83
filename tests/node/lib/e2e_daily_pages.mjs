// Pages for the daily-use end-to-end run, served on 127.0.0.1 at an ephemeral port: each shows one
// difficulty a user's real pages bring (long text, odd characters, dialogs, slow changes).
import http from 'node:http';

const page = (title, body) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;

// 179 ASCII letters, then an emoji: its two UTF-16 units straddle the 180-unit cut of a name.
const EMOJI_NAME = `${'a'.repeat(179)}\u{1F600} and more`;
// A CJK page of 60,000 characters, with links whose long names are CJK too.
const CJK_TEXT = '漢字かな交じり文の長い頁。'.repeat(5000);
const CJK_LINKS = Array.from({ length: 300 }, (_, index) =>
  `<a href="#l${index}">${'链接名称很长'.repeat(40)}${index}</a>`).join(' ');

export const PAGES = {
  '/emoji': page('Emoji link', `<a href="#smile">${EMOJI_NAME}</a><p>${'x'.repeat(49999)}\u{1F600}</p>`),
  '/textarea': page('Large textarea',
    `<label for="big">Notes</label><textarea id="big" rows="5" cols="40">${'0123456789'.repeat(30000)}</textarea>`),
  '/cjk': page('CJK page', `<p>${CJK_TEXT}</p><nav>${CJK_LINKS}</nav>`),
  '/first': page('First page', '<a href="#a">Alpha link</a> <a href="#b">Beta link</a>'),
  '/second': page('Second page',
    '<a href="#c">Gamma link</a> <button type="button" onclick="document.title=\'clicked\'">Delta button</button>'),
  // Text that appears one step at a time, every three seconds.
  '/slow': page('Slow page', `<p id="stage">stage 0</p><script>
    let stage = 0;
    setInterval(() => { stage += 1; document.getElementById('stage').textContent = 'stage ' + stage; }, 3000);
  </script>`),
  '/alert': page('Alert page', `<button type="button" onclick="alert('Hello from the page')">Open alert</button>
    <button type="button" onclick="confirm('Really leave?')">Open confirm</button>
    <button type="button" onclick="document.getElementById('count').textContent = 'count ' + (++window.clicks)">Count</button>
    <p id="count">count 0</p><script>window.clicks = 0;</script>`),
  // What the popup blocker does to an agent's clicks: a link to a new tab, and window.open.
  '/popups': page('Popups', `<a id="blank" href="/first" target="_blank">First in a new tab</a>
    <button type="button" id="opener" onclick="document.title = window.open('/second') ? 'window opened' : 'window.open gave null'">Open a window</button>`),
  '/secrets': page('Secret fields', `<form>
    <label>User <input name="user" autocomplete="username" value="ada"></label>
    <label>Password <input type="password" value="pw-secret-1"></label>
    <label>Code <input name="otp" autocomplete="one-time-code" value="otp-314159"></label>
    <label>Card <input name="card" autocomplete="cc-number" value="4111 1111 1111 1111"></label>
    <label>Security code <input name="csc" autocomplete="billing cc-csc" value="csc-737"></label>
    </form>`),
};

// Starts the server; resolves to {origin, url(path), close()}. Unknown paths answer 404.
export async function startDailyPages() {
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const body = PAGES[path];
    response.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(body ?? 'Not found');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (path) => `${origin}${path}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
