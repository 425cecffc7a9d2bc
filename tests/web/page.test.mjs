// The game's page in headless chromium: the same recorded run as natively, and the
// messages the page gives when the browser cannot play.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { root, startServer, startBrowser, waitForStart, waitForEnd } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

// name -> { digest, options } from tests/baselines/digests.txt
function storedRuns() {
  const runs = {};
  for (const line of fs.readFileSync(path.join(root, 'tests/baselines/digests.txt'), 'utf8').split('\n')) {
    if (!/^[a-z]/.test(line)) continue;
    const [name, digest, ...options] = line.trim().split(/\s+/);
    runs[name] = { digest, options };
  }
  return runs;
}

// The run's command-line options as the page's address.
function query(options) {
  const q = new URLSearchParams({ seed: '1', fps: '60', trace: '1' });
  for (let i = 0; i < options.length; i += 2) {
    const name = options[i].replace(/^--/, '');
    q.set(name, name === 'input' ? `/repo/${options[i + 1]}` : options[i + 1]);
  }
  return q.toString();
}

test('the recorded tunnel run gives the stored trace in the browser', async () => {
  const run = storedRuns().tunnel_swipes;
  // A small canvas: the trace does not depend on it, and software drawing is quicker.
  const { browser, close } = await startBrowser({ width: 480, height: 270 });
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/?${query(run.options)}`);
    const end = await waitForEnd(page, 240000);
    assert.deepEqual(end.errors, []);
    assert.equal(end.code, 0);
    const text = end.trace.map((l) => l + '\n').join('');
    const digest = crypto.createHash('sha256').update(text).digest('hex');
    if (digest !== run.digest) {
      fs.mkdirSync(path.join(root, 'build/baselines'), { recursive: true });
      fs.writeFileSync(path.join(root, 'build/baselines/tunnel_swipes.browser.jsonl'), text);
    }
    assert.equal(digest, run.digest, 'trace kept in build/baselines/tunnel_swipes.browser.jsonl');
  } finally {
    await close();
  }
});

test('a browser without WebGL 2 is told so', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
      };
    });
    await page.goto(`${server.url}/`);
    const start = await waitForStart(page);
    assert.equal(start.started, false);
    assert.match(start.errors[0], /no WebGL 2/);
    assert.equal(await page.$eval('#message', (m) => getComputedStyle(m).display), 'block');
  } finally {
    await close();
  }
});

test('a failed download is told, naming what failed', async () => {
  const failing = await startServer();
  failing.fail('morvelle.data');
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${failing.url}/`);
    const start = await waitForStart(page);
    assert.equal(start.started, false);
    assert.match(start.errors.join(' '), /download|morvelle\.data|404/i);
  } finally {
    await close();
    await failing.close();
  }
});

test('without storage the page says so and the game plays on in memory', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'indexedDB', { value: undefined });
    });
    await page.goto(`${server.url}/?scene=Morvelle_Tunnel&frames=30&trace=1`);
    const end = await waitForEnd(page);
    assert.deepEqual(end.errors, []);
    assert.equal(end.code, 0);
    assert.match(await page.$eval('#notice', (n) => n.textContent), /does not let the game keep its data/);
  } finally {
    await close();
  }
});

// The first tap on a phone takes the page full screen (asked for as the touch ends, which is
// when a phone's browser counts a touch as a gesture).
test('the first tap by touch takes the page full screen', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/?scene=Morvelle_Shop`);
    assert.equal((await waitForStart(page)).started, true);
    await page.touchscreen.tap(480, 270);
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 })
      .catch(() => {});
    assert.equal(await page.evaluate(() => document.fullscreenElement !== null), true);
  } finally {
    await close();
  }
});
