// What the browser tests share: a local server for the page (build/web) and the
// repository's test files (/repo/...), and a headless chromium with WebGL 2 on its
// software renderer, driven through the DevTools protocol.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.MORVELLE_WEB_DIR || path.join(root, 'build/web');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.jsonl': 'application/jsonl' };

/// Serves the page's files and, under /repo/, the repository's tests/ and scenes/
/// folders (input scripts, device profiles). Resolves to { url, close, fail, serve }.
/// `fail(name)` makes that file answer 404 from then on; `serve(name, file)` answers
/// /extra/NAME with that file (a settings file made by a test).
export function startServer() {
  const failing = new Set();
  const extra = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let file;
    const name = decodeURIComponent(url.pathname);
    if (name.startsWith('/extra/')) {
      file = extra.get(name.slice('/extra/'.length));
      if (!file) { res.writeHead(404).end(); return; }
    } else if (name.startsWith('/repo/')) {
      const rel = path.normalize(name.slice('/repo/'.length));
      if (!/^(tests|scenes)\//.test(rel)) { res.writeHead(404).end(); return; }
      file = path.join(root, rel);
    } else {
      const rel = name === '/' ? 'index.html' : name.slice(1);
      if (!/^(index\.html|morvelle\.(js|wasm|data))$/.test(rel)) { res.writeHead(404).end(); return; }
      file = path.join(site, rel);
    }
    if (failing.has(path.basename(file))) { res.writeHead(404).end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404).end(); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => server.close(r)),
    fail: (name) => failing.add(name),
    serve: (name, file) => extra.set(name, file),
  })));
}

/// A headless chromium with WebGL 2 on SwiftShader and a profile of its own (so its
/// IndexedDB lasts across reloads of one test, and no longer); `args`: more of its switches.
export async function startBrowser({ width = 960, height = 540, args: more = [] } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelle-chromium-'));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--no-first-run', '--no-default-browser-check', `--window-size=${width},${height}`,
    '--autoplay-policy=no-user-gesture-required', ...more];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true, args, userDataDir: profile,
    defaultViewport: { width, height, deviceScaleFactor: 1, hasTouch: true },
  });
  const close = async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); };
  return { browser, close };
}

/// Waits until the page's game has started (its first frame) or shown an error.
export async function waitForStart(page, timeout = 60000) {
  await page.waitForFunction(() => window.morvelle && (window.morvelle.started || window.morvelle.errors.length),
    { timeout, polling: 50 });
  return page.evaluate(() => ({ started: window.morvelle.started, errors: window.morvelle.errors }));
}

/// Waits until a scripted run has ended; resolves to its trace lines.
export async function waitForEnd(page, timeout = 120000) {
  await page.waitForFunction(() => window.morvelle && (window.morvelle.ended !== null || window.morvelle.errors.length),
    { timeout, polling: 100 });
  return page.evaluate(() => ({ code: window.morvelle.ended, errors: window.morvelle.errors,
    trace: window.morvelle.trace, log: window.morvelle.log }));
}

// The page's /data written to IndexedDB, then read into a folder here and dumped with
// `morvelle prefs` (the node build): key -> value.
export async function storedPrefs(page) {
  await page.evaluate(() => window.morvelle.sync());
  const files = await page.evaluate(() => {
    const fsys = window.Module.FS || window.FS;
    const out = {};
    for (const name of fsys.readdir('/data')) {
      if (name === '.' || name === '..') continue;
      const bytes = fsys.readFile('/data/' + name);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      out[name] = btoa(text);
    }
    return out;
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelle-page-data-'));
  try {
    for (const [name, data] of Object.entries(files)) {
      if (name.endsWith('.lock')) continue;
      fs.writeFileSync(path.join(dir, name), Buffer.from(data, 'base64'));
    }
    const dump = execFileSync(path.join(site, 'morvelle-headless'), ['prefs', '--data-dir', dir, 'dump'],
      { encoding: 'utf8' });
    return Object.fromEntries(dump.trim().split('\n').filter(Boolean).map((l) => {
      const e = JSON.parse(l);
      return [e.key, e.value];
    }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/// The canvas's last frame, 96 × 54, as RGB bytes.
export function pixels(page) {
  return page.evaluate(() => {
    const small = document.createElement('canvas');
    small.width = 96;
    small.height = 54;
    const g = small.getContext('2d');
    g.drawImage(document.getElementById('canvas'), 0, 0, 96, 54);
    const rgba = g.getImageData(0, 0, 96, 54).data;
    return Array.from(rgba).filter((_, i) => i % 4 !== 3);
  });
}

/// Share of the pixels whose colour differs by more than 40 in some channel.
export function differentShare(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])) > 40) n++;
  }
  return n / (a.length / 3);
}

/// The native game to compare the page with: $MORVELLE_NATIVE_GAME, else the ci build's,
/// else the release build's; null when there is none.
export function nativeGame() {
  const candidates = [process.env.MORVELLE_NATIVE_GAME, path.join(root, 'build/ci/app/morvelle'),
    path.join(root, 'build/release/app/morvelle')];
  return candidates.find((file) => file && fs.existsSync(file)) || null;
}
