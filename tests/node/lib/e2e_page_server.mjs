// A tiny page for end-to-end runs, served on 127.0.0.1 at an ephemeral port: a text field, a
// button that writes a greeting from the field into the page, and a status line.
import http from 'node:http';

export const DEMO_PAGE = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvane demo page</title>
<style>
  body { font-family: sans-serif; margin: 2em; background: #f4f6fb; }
  main { background: white; padding: 1.5em; border-radius: 8px; max-width: 32em; }
  #greeting { font-size: 1.4em; color: #1a5; }
</style>
</head>
<body>
<main>
  <h1>Quorvane demo page</h1>
  <p>This page is served from the local machine for the end-to-end run.</p>
  <label for="visitor">Your name</label>
  <input id="visitor" type="text" placeholder="Type a name">
  <button id="greet" type="button">Say hello</button>
  <p id="greeting">Nobody has been greeted yet.</p>
</main>
<script>
  document.getElementById('greet').addEventListener('click', () => {
    const name = document.getElementById('visitor').value.trim() || 'stranger';
    document.getElementById('greeting').textContent = 'Hello, ' + name + '! The button was clicked.';
  });
</script>
</body>
</html>
`;

// Starts the server; resolves to {url, close()}. Every path serves the page.
export async function startPageServer() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(DEMO_PAGE);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
