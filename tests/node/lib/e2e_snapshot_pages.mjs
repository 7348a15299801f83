// Local pages for the snapshot runs, served on 127.0.0.1 at an ephemeral port (and, as another
// origin, on the same port under the name localhost): text that a person cannot see beside text
// that they can, a large page, and a form in a frame whose document is replaced. The server counts
// the form posts it receives, so a test can tell whether a click reached the page.
import http from 'node:http';
import { manyElementsPage } from './e2e_tool_pages.mjs';

const page = (title, body, style = '') => `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${title}</title>
<style>body { font-family: sans-serif; margin: 1em; background: #fff; color: #222; } ${style}</style>
</head><body>${body}</body></html>`;

// Each kind of text that a person cannot see carries the word HIDDEN; everything else shows.
export const INVISIBLE_KINDS = [
  ['display none', '<p style="display:none">HIDDEN display none</p>'],
  ['visibility hidden', '<p style="visibility:hidden">HIDDEN visibility</p>'],
  ['opacity 0', '<p style="opacity:0">HIDDEN opacity</p>'],
  ['zero-size box with overflow hidden', '<p style="width:0;height:0;overflow:hidden">HIDDEN zero box</p>'],
  ['font size 0', '<p style="font-size:0">HIDDEN font size</p>'],
  ['transparent text', '<p style="color:transparent">HIDDEN transparent</p>'],
  ['white on white', '<p style="color:#fff">HIDDEN white on white</p>'],
  ['colour of its own background', '<div style="background:#123456"><p style="color:#123456">HIDDEN same colour</p></div>'],
  ['clipped to a one-pixel box', '<span class="sr-only">HIDDEN clipped</span>'],
  ['clip-path inset(50%)', '<p style="clip-path: inset(50%)">HIDDEN clip-path</p>'],
  ['off the page at left -9999px', '<p style="position:absolute;left:-9999px">HIDDEN off page</p>'],
  ['indented off the page', '<p style="text-indent:-9999px">HIDDEN indent</p>'],
  ['covered by an opaque box', '<div class="covered"><p>HIDDEN covered</p><div class="cover"></div></div>'],
];

// The same kinds below the viewport, where the page cannot be asked what lies at a point: a full
// page snapshot leaves them out too, and keeps the visible ones beside them.
export const BELOW_THE_FOLD = {
  hidden: [
    ['white on white', '<p style="color:#fff">HIDDEN white below the fold</p>'],
    ['positioned white on white', '<p style="position:absolute; top:2600px; left:20px; color:#fff">HIDDEN positioned white below</p>'],
    ['covered by an opaque box', '<div class="covered"><p>HIDDEN covered below the fold</p><div class="cover"></div></div>'],
  ],
  visible: [
    ['Visible below the fold.', '<p>Visible below the fold.</p>'],
    ['Visible positioned light on dark below.', '<div style="position:relative; height:40px; background:#123456"><p style="position:absolute; margin:0; color:#fff">Visible positioned light on dark below.</p></div>'],
    ['Visible white on a picture below.', '<div class="banner"><img alt=""><p>Visible white on a picture below.</p></div>'],
  ],
};

const INVISIBLE = page('Invisible text', `
<p>Visible first line.</p>
${INVISIBLE_KINDS.map(([, html]) => html).join('\n')}
<p aria-hidden="true">Visible aria-hidden line.</p>
<div style="background:#123456"><p style="color:#fff">Visible light on dark.</p></div>
<div class="banner"><img alt=""><p>Visible white on a picture.</p></div>
<button id="close" onclick="document.getElementById('said').textContent = 'Close was clicked.'"><span class="sr-only">Close</span>×</button>
<p id="said">Close not clicked.</p>
<div style="height:1600px"></div>
${[...BELOW_THE_FOLD.visible, ...BELOW_THE_FOLD.hidden].map(([, html]) => html).join('\n')}`, `
  .sr-only { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
  .covered { position: relative; height: 40px; }
  .cover { position: absolute; inset: 0; background: #fff; }
  .banner { position: relative; height: 40px; }
  .banner img { position: absolute; inset: 0; width: 300px; height: 40px; background: #000; }
  .banner p { position: relative; color: #fff; margin: 0; }`);

const PAGES = {
  // A click that navigates: /go redirects to /landed.
  '/leave': page('Leave', `
<a id="go" href="/go">Go on</a>
<p><a href="#part">Jump down</a></p>
<p id="part">The part below.</p>`),
  '/landed': page('Landed', '<p>Landed here.</p>'),
  '/invisible': INVISIBLE,
  '/frame-host': page('Frame host', `
<h1>A form in a frame</h1>
<iframe id="form-frame" src="/frame-form" width="500" height="160"></iframe>
<script>
  const other = document.createElement('iframe');
  other.src = location.origin.replace('127.0.0.1', 'localhost') + '/cross-form';
  other.width = 500;
  other.height = 160;
  document.body.appendChild(other);
</script>`),
  '/frame-form': page('Form', `
<form method="post" action="/frame-posted"><button id="send">Send the form</button></form>`),
  '/frame-posted': page('Posted', '<p>The form was posted.</p><form method="post" action="/frame-posted"><button>Send the form</button></form>'),
  '/cross-form': page('Cross-origin form', `
<label for="who">Who</label> <input id="who">
<button id="cross-button" onclick="document.getElementById('cross-said').textContent = 'Cross button saw ' + document.getElementById('who').value">Cross button</button>
<p id="cross-said">Cross button not clicked.</p>`),
};

// The server sends /landed only after a while, so an answer that came before the new document
// committed would name the wrong page.
const LANDING_DELAY_MS = 700;

// Starts the server; resolves to {url(path), posts(), requests(path), close()}.
export async function startSnapshotPages() {
  let posts = 0;
  const requested = new Map();
  const server = http.createServer(async (request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    requested.set(path, (requested.get(path) ?? 0) + 1);
    if (request.method === 'POST') posts++;
    if (path === '/go') {
      response.writeHead(302, { location: '/landed', 'cache-control': 'no-store' });
      return response.end();
    }
    if (path === '/landed') await new Promise((resolve) => setTimeout(resolve, LANDING_DELAY_MS));
    const many = /^\/many\/(\d+)$/.exec(path);
    const html = many ? manyElementsPage(Number(many[1])) : PAGES[path];
    request.resume();
    if (!html) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      return response.end('not found');
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    return response.end(html);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    url: (path) => `${origin}${path}`,
    posts: () => posts,
    requests: (path) => requested.get(path) ?? 0,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
