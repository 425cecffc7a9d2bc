// Runs the page's cloud client in headless chromium as the far end of a benchmark
// (bench/platform/clouddb/wire_page_bench.cpp starts this): the page's lines go to standard
// output, and each line read on standard input is handed to the page as a command.
//
//   node bench/web/cloud-page.mjs WS_URL IDENTITY_FILE
//
// Needs the browser build (scripts/web: build/web/morvelle-cloud-bench.*) and the browser
// tests' packages (tests/web/node_modules).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { site, startBrowser } from '../../tests/web/harness.mjs';

const [url, identityFile] = process.argv.slice(2);
if (!url || !identityFile) {
  console.error('usage: cloud-page.mjs WS_URL IDENTITY_FILE');
  process.exit(2);
}

const page = `<!doctype html><meta charset="utf-8"><title>cloud bench</title><script>
window.Module = { arguments: [${JSON.stringify(url)}, '/identity.json'], commands: [],
  print: (line) => window.benchOut(line), printErr: (line) => window.benchOut('log ' + line),
  preRun: [() => {
    addRunDependency('identity');
    fetch('/identity.json').then((r) => r.text()).then((t) => {
      FS.writeFile('/identity.json', t);
      removeRunDependency('identity');
    });
  }] };
</script><script src="/morvelle-cloud-bench.js"></script>`;

// The page isolated from other origins, so that its clock reads to a few microseconds.
const headers = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cache-Control': 'no-store' };
const files = {
  '/morvelle-cloud-bench.js': [path.join(site, 'morvelle-cloud-bench.js'), 'text/javascript'],
  '/morvelle-cloud-bench.wasm': [path.join(site, 'morvelle-cloud-bench.wasm'), 'application/wasm'],
  '/identity.json': [identityFile, 'application/json'],
};
const server = http.createServer((req, res) => {
  const name = new URL(req.url, 'http://localhost').pathname;
  if (name === '/') {
    res.writeHead(200, { ...headers, 'Content-Type': 'text/html' }).end(page);
    return;
  }
  const file = files[name];
  if (!file) { res.writeHead(404).end(); return; }
  fs.readFile(file[0], (err, data) => {
    if (err) { res.writeHead(404).end(); return; }
    res.writeHead(200, { ...headers, 'Content-Type': file[1] }).end(data);
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

const { browser, close } = await startBrowser();
const tab = await browser.newPage();
await tab.exposeFunction('benchOut', (line) => process.stdout.write(line + '\n'));
tab.on('pageerror', (e) => process.stdout.write(`failed: ${e.message}\n`));
await tab.goto(`http://127.0.0.1:${server.address().port}/`);

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => { tab.evaluate((c) => window.Module.commands.push(c), line).catch(() => {}); });
input.on('close', async () => {
  await close();
  server.close();
  process.exit(0);
});
