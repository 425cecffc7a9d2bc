// The game in a page against a real cloud server: nats-server's WebSocket listener, a
// server folder set up by morvelle-admin (scripts/nats-local), the page provisioned by
// its identity link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, startServer, startBrowser, waitForEnd } from './harness.mjs';

// morvelle-admin of a native build (the browser build has none).
const admin = [process.env.MORVELLE_ADMIN, ...['release', 'ci', 'debug'].map(
  (p) => path.join(root, 'build', p, 'app/morvelle-admin'))].find((f) => f && fs.existsSync(f));
const haveServer = (() => {
  try { execFileSync('nats-server', ['--version']); return true; } catch (e) { return false; }
})();
const skip = !admin ? 'no native morvelle-admin built' : !haveServer ? 'no nats-server' : false;

let server;
let cloudDir;
const local = (...args) => execFileSync(path.join(root, 'scripts/nats-local'), [cloudDir, ...args],
  { env: { ...process.env, MORVELLE_ADMIN: admin }, encoding: 'utf8' });
const adminRun = (...args) => execFileSync(admin, [...args, '--server-dir', cloudDir], { encoding: 'utf8' });

before(async () => {
  server = await startServer();
  if (skip) return;
  cloudDir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelle-page-cloud-'));
  local('1');
  server.serve('settings.json', path.join(cloudDir, 'web-settings.json'));
});
after(async () => {
  await server.close();
  if (cloudDir) {
    local('stop');
    fs.rmSync(cloudDir, { recursive: true, force: true });
  }
});

// Stops the server alone (the claim service stays), as a crash or an operator's restart would.
async function stopServer() {
  const pid = Number(fs.readFileSync(path.join(cloudDir, 'nats-server.pid'), 'utf8'));
  process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 200; ++i) {
    try { process.kill(pid, 0); } catch (e) { return; }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('nats-server did not stop');
}

// Starts it again on its own folder (its store and ports as before); `nats-local stop` ends it.
async function startServerAgain() {
  const log = path.join(cloudDir, 'nats-server.log');
  const before = fs.readFileSync(log, 'utf8').split('Server is ready').length;
  const child = spawn('nats-server', ['-c', path.join(cloudDir, 'nats-server.conf')],
    { detached: true, stdio: ['ignore', fs.openSync(log, 'a'), fs.openSync(log, 'a')] });
  child.unref();
  for (let i = 0; i < 200; ++i) {
    if (fs.readFileSync(log, 'utf8').split('Server is ready').length > before) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('nats-server did not start again');
}

// A provisioning link's fragment for a new device of that id.
function identityLink(device) {
  const file = path.join(cloudDir, `${device}.json`);
  execFileSync(admin, ['provision-device', '--server-dir', cloudDir, '--device-id', device,
    '--out', file, '--reload'], { encoding: 'utf8' });
  return '#identity=' + fs.readFileSync(file).toString('base64url');
}

// A one-time enrolment link's fragment for a browser installation of that id.
function enrolmentLink(device) {
  const file = path.join(cloudDir, `${device}-enrol.json`);
  execFileSync(admin, ['provision-device', '--enrol', '--server-dir', cloudDir, '--device-id', device,
    '--out', file, '--reload'], { encoding: 'utf8' });
  return '#identity=' + fs.readFileSync(file).toString('base64url');
}

// The cloud's documents as the administrator sees them: path -> value.
function cloudDocuments() {
  const lines = adminRun('watch', '--seconds', '1.5').trim().split('\n').filter(Boolean);
  return Object.fromEntries(lines.map((l) => {
    const at = l.indexOf(' ');
    return [l.slice(0, at), JSON.parse(l.slice(at + 1))];
  }));
}

const entered = (trace, scene) => trace.some((l) => l.includes('"kind":"scene"') && l.includes(scene));

test('a page provisioned by its link registers in the cloud, and a reload keeps the player',
  { skip }, async () => {
    const { browser, close } = await startBrowser();
    try {
      const page = await browser.newPage();
      const game = `${server.url}/?settings=/extra/settings.json&trace=1`;
      await page.goto(`${game}&input=/repo/tests/web/register.jsonl&frames=240${identityLink('page-mia')}`);
      const registered = await waitForEnd(page);
      assert.deepEqual(registered.errors, []);
      assert.ok(entered(registered.trace, 'Morvelle_MainRoom'), 'the registration enters the hub');
      assert.deepEqual(cloudDocuments()['users/page-mia'],
        { username: 'mia', email: 'mia@example.org', gold: 0, hasClaimed: false });

      // Loaded again from the same storage: signed in as the same device, straight to the hub.
      await page.goto(`${game}&frames=120`);
      const again = await waitForEnd(page);
      assert.deepEqual(again.errors, []);
      assert.ok(entered(again.trace, 'Morvelle_MainRoom'), 'a registered player enters the hub');
      assert.equal(await page.evaluate(() => window.FS.readFile('/data/device-id', { encoding: 'utf8' }).trim()),
        'page-mia');
    } finally {
      await close();
    }
  });

test('a registration made while the server is down lands once it is back', { skip }, async () => {
  const { browser, close } = await startBrowser();
  try {
    // Registration late in the run, once the page has signed in and the server has gone.
    const input = path.join(cloudDir, 'register-late.jsonl');
    fs.writeFileSync(input, fs.readFileSync(path.join(root, 'tests/web/register.jsonl'), 'utf8')
      .replace(/"t":(\d+(\.\d+)?)/g, (m, t) => `"t":${Number(t) + 6}`).replace(/mia/g, 'leo'));
    server.serve('register-late.jsonl', input);
    const page = await browser.newPage();
    await page.goto(`${server.url}/?settings=/extra/settings.json&trace=1&input=/extra/register-late.jsonl` +
      `&frames=600${identityLink('page-leo')}`);
    // The game's log lines are in the page's trace.
    const logged = (text) => page.waitForFunction((t) => window.morvelle.trace.some((l) => l.includes(t)) ||
      window.morvelle.errors.length, { timeout: 30000, polling: 50 }, text);
    await page.waitForFunction(() => window.morvelle.trace.some((l) => l.includes('"kind":"scene"')),
      { timeout: 30000, polling: 50 });
    await new Promise((r) => setTimeout(r, 1000));
    await stopServer();
    await logged('connection to the server lost');
    await page.waitForFunction(() => window.morvelle.trace.some((l) => l.includes('"kind":"scene"') &&
      l.includes('Morvelle_MainRoom')), { timeout: 30000, polling: 50 });
    await startServerAgain();
    await logged('connection to the server is back');
    let record;
    for (let i = 0; i < 10 && !record; ++i) record = cloudDocuments()['users/page-leo'];
    assert.deepEqual(record, { username: 'leo', email: 'leo@example.org', gold: 0, hasClaimed: false });
    const ended = await waitForEnd(page);
    assert.deepEqual(ended.errors, []);
  } finally {
    await close();
  }
});

test('an enrolment link enrols one page once: it signs in with a key of its own, a second page is refused',
  { skip }, async () => {
    const link = enrolmentLink('page-ena');
    const game = `${server.url}/?settings=/extra/settings.json&trace=1`;
    const first = await startBrowser();
    try {
      const page = await first.browser.newPage();
      await page.goto(`${game}&input=/repo/tests/web/register.jsonl&frames=240${link}`);
      const registered = await waitForEnd(page);
      assert.deepEqual(registered.errors, []);
      assert.equal(await page.evaluate(() => window.morvelle.identity), 'enrolled');
      assert.equal(await page.evaluate(() => location.hash), '');
      // The page's key is its own and kept by the browser: the stored identity holds no secret.
      const stored = JSON.parse(await page.evaluate(() => window.FS.readFile('/data/cloud-identity.json', { encoding: 'utf8' })));
      assert.equal(stored.keyStore, 'browser');
      assert.equal(stored.seed, undefined);
      assert.equal(stored.name, 'page-ena');
      assert.ok(entered(registered.trace, 'Morvelle_MainRoom'), 'the registration enters the hub');
      assert.deepEqual(cloudDocuments()['users/page-ena'],
        { username: 'mia', email: 'mia@example.org', gold: 0, hasClaimed: false });

      // Loaded again: signed in with the kept key, straight to the hub.
      await page.goto(`${game}&frames=120`);
      const again = await waitForEnd(page);
      assert.deepEqual(again.errors, []);
      assert.ok(entered(again.trace, 'Morvelle_MainRoom'), 'a registered player enters the hub');
    } finally {
      await first.close();
    }

    // The same link in another browser: the server no longer takes its key.
    const second = await startBrowser();
    try {
      const page = await second.browser.newPage();
      await page.goto(`${game}&frames=60${link}`);
      await page.waitForFunction(() => window.morvelle.identity === 'used', { timeout: 30000, polling: 50 });
      assert.match(await page.evaluate(() => window.morvelle.notice || ''), /used already/);
      assert.equal(await page.evaluate(() => {
        try { window.FS.readFile('/data/cloud-identity.json'); return true; } catch (e) { return false; }
      }), false);
    } finally {
      await second.close();
    }
  });
