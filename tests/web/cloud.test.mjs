// The game in a page against a real cloud server: nats-server's WebSocket listener, a
// server folder set up by morvelle-admin (scripts/nats-local), the page provisioned by
// its identity link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, startServer, startBrowser, waitForEnd, storedPrefs } from './harness.mjs';
import { connectAdmin, keyFromSeed } from './nats-admin.mjs';

// Programs of a native build (the browser build has neither): morvelle-admin, and the tool
// that says where a scene's object is on the screen.
const native = (file, variable) => [process.env[variable], ...['release', 'ci', 'debug'].map(
  (p) => path.join(root, 'build', p, file))].find((f) => f && fs.existsSync(f));
const admin = native('app/morvelle-admin', 'MORVELLE_ADMIN');
const screenPoint = native('tests/morvelle-screen-point', 'MORVELLE_SCREEN_POINT');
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

// The last snapshot of a trace: object path -> { active, text }.
function lastSnapshot(trace) {
  const lines = trace.filter((l) => l.includes('"kind":"snapshot"'));
  if (!lines.length) return {};
  return Object.fromEntries(JSON.parse(lines[lines.length - 1]).objects.map((o) => [o.path, o]));
}
const logged = (trace, text) => trace.some((l) => l.includes('"kind":"log"') && l.includes(text));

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
    // Registration late in the run, once the page has signed in and the server has gone; the
    // run goes on long enough (20 s of game time) for the reconnection's pause on a slow machine.
    const input = path.join(cloudDir, 'register-late.jsonl');
    fs.writeFileSync(input, fs.readFileSync(path.join(root, 'tests/web/register.jsonl'), 'utf8')
      .replace(/"t":(\d+(\.\d+)?)/g, (m, t) => `"t":${Number(t) + 6}`).replace(/mia/g, 'leo'));
    server.serve('register-late.jsonl', input);
    const page = await browser.newPage();
    await page.goto(`${server.url}/?settings=/extra/settings.json&trace=1&input=/extra/register-late.jsonl` +
      `&frames=1200${identityLink('page-leo')}`);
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

// A copy of the registration script under another name, its steps `delay` seconds later.
function registerScript(name, delay = 0) {
  const file = path.join(cloudDir, `register-${name}.jsonl`);
  fs.writeFileSync(file, fs.readFileSync(path.join(root, 'tests/web/register.jsonl'), 'utf8')
    .replace(/"t":(\d+(\.\d+)?)/g, (m, t) => `"t":${Number(t) + delay}`).replace(/mia/g, name));
  server.serve(`register-${name}.jsonl`, file);
  return `/extra/register-${name}.jsonl`;
}

const snapshots = (trace) => trace.filter((l) => l.includes('"kind":"snapshot"')).map((l) =>
  Object.fromEntries(JSON.parse(l).objects.map((o) => [o.path, o])));

test('coins from a tunnel run buy a voucher in the shop; a reload shows the records',
  { skip }, async () => {
    const { browser, close } = await startBrowser();
    try {
      const page = await browser.newPage();
      const game = `${server.url}/?settings=/extra/settings.json&trace=1`;
      // Coins earned as a player earns them: a tunnel run played by its recorded swipes.
      await page.goto(`${game}&scene=Morvelle_Tunnel&seed=1&fps=60&input=/repo/tests/runner/tunnel_swipes.jsonl` +
        `&frames=1250${identityLink('page-kai')}`);
      // A slow machine (two cores, the software renderer) takes minutes for the run.
      assert.deepEqual((await waitForEnd(page, 300000)).errors, []);
      const coins = (await storedPrefs(page)).MoneyAmount;
      assert.ok(coins >= 10, `the run earns a voucher's price (${coins} coins)`);

      await page.goto(`${game}&input=${registerScript('kai')}&frames=240`);
      assert.deepEqual((await waitForEnd(page)).errors, []);
      const record = { username: 'kai', email: 'kai@example.org', gold: coins, hasClaimed: false };
      assert.deepEqual(cloudDocuments()['users/page-kai'], record);

      await page.goto(`${game}&scene=Morvelle_Shop&input=/repo/tests/web/shop-buy.jsonl&frames=150`);
      const shop = await waitForEnd(page);
      assert.deepEqual(shop.errors, []);
      const afterBuy = snapshots(shop.trace)[0];
      assert.equal(afterBuy['Canvas/CoinsText'].text, `Coins: ${coins - 10}`);
      assert.equal(afterBuy['Canvas/PigmentsText'].text, 'Pigments: 1');
      assert.equal(afterBuy['Canvas/BuyButton'].active, false, 'one purchase a visit');
      assert.ok(entered(shop.trace, 'Morvelle_MainRoom'), 'the shop returns to the hub');

      // Loaded again: the balances from the browser's storage, the record from the cloud
      // (it took the balance at registration and is not written by a purchase).
      await page.goto(`${game}&frames=120`);
      const again = await waitForEnd(page);
      assert.deepEqual(again.errors, []);
      assert.ok(entered(again.trace, 'Morvelle_MainRoom'), 'a registered player enters the hub');
      const prefs = await storedPrefs(page);
      assert.deepEqual([prefs.Username, prefs.MoneyAmount, prefs.PGT], ['kai', coins - 10, 1]);
      assert.deepEqual(cloudDocuments()['users/page-kai'], record);
    } finally {
      await close();
    }
  });

// The claim service of nats-local, stopped and started again under the same pid file.
async function stopClaims() {
  const pid = Number(fs.readFileSync(path.join(cloudDir, 'claim-service.pid'), 'utf8'));
  try { process.kill(pid, 'SIGTERM'); } catch (e) { return; }
  for (let i = 0; i < 200; ++i) {
    try { process.kill(pid, 0); } catch (e) { return; }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the claim service did not stop');
}
function claimsRunning() {
  try {
    process.kill(Number(fs.readFileSync(path.join(cloudDir, 'claim-service.pid'), 'utf8')), 0);
    return true;
  } catch (e) {
    return false;
  }
}
function startClaims() {
  const log = fs.openSync(path.join(cloudDir, 'claim-service.log'), 'a');
  const child = spawn(admin, ['serve-claims', '--server-dir', cloudDir],
    { detached: true, stdio: ['ignore', log, log] });
  child.unref();
  fs.writeFileSync(path.join(cloudDir, 'claim-service.pid'), `${child.pid}\n`);
}

test('two pages tap one prize: exactly one wins, and it is hidden for both',
  { skip: skip || (!screenPoint && 'no native morvelle-screen-point built') }, async () => {
    const tapFrame = 200;  // the prize stands in front of the camera well before
    const profile = path.join(cloudDir, 'prize-device.json');
    fs.writeFileSync(profile, JSON.stringify({ location: { route: [{ t: 0, latitude: 50.83525, longitude: 4.34420 }] } }));
    const at = JSON.parse(execFileSync(screenPoint, ['Morvelle_Navigation', 'Position1', String(tapFrame),
      '960', '540', profile], { encoding: 'utf8' }));
    const tap = path.join(cloudDir, 'prize-tap.jsonl');
    fs.writeFileSync(tap, [
      { frame: 1, screen: { width: 960, height: 540 } },
      { frame: tapFrame - 1, snapshot: true },
      { frame: tapFrame, touch: { id: 0, phase: 'began', x: at.x, y: at.y } },
      { frame: tapFrame + 1, touch: { id: 0, phase: 'ended', x: at.x, y: at.y } },
      { frame: tapFrame + 30, snapshot: true },
    ].map((l) => JSON.stringify(l)).join('\n') + '\n');
    server.serve('prize-device.json', profile);
    server.serve('prize-tap.jsonl', tap);
    adminRun('activate', '1');

    // The claim service waits until both pages have tapped, so that their claims meet there.
    await stopClaims();
    const players = [];
    try {
      for (const id of ['page-ann', 'page-bob']) {
        const { browser, close } = await startBrowser();
        const page = await browser.newPage();
        players.push({ id, page, close });
        await page.goto(`${server.url}/?settings=/extra/settings.json&trace=1&scene=Morvelle_Navigation&seed=1` +
          `&device=/extra/prize-device.json&input=/extra/prize-tap.jsonl&frames=${tapFrame + 600}${identityLink(id)}`);
      }
      for (const { page } of players) {
        await page.waitForFunction(() => window.morvelle.trace.filter((l) => l.includes('"kind":"snapshot"')).length >= 2 ||
          window.morvelle.errors.length, { timeout: 180000, polling: 50 });
      }
      startClaims();
      const tickets = [];
      for (const p of players) {
        const ended = await waitForEnd(p.page, 300000);
        assert.deepEqual(ended.errors, []);
        const [beforeTap, ...rest] = snapshots(ended.trace);
        assert.equal(beforeTap.Position1.active, true, `the prize shows for ${p.id} when tapped`);
        assert.equal(rest[rest.length - 1].Position1.active, false, `the prize is hidden for ${p.id} at the end`);
        p.trace = ended.trace;
        p.panel = rest[rest.length - 1]['Canvas/WinnerPanel'].active;
        tickets.push((await storedPrefs(p.page)).Ticket || 0);
      }
      assert.deepEqual(tickets.slice().sort(), [0, 1], 'exactly one winner');
      const winner = players[tickets.indexOf(1)];
      const loser = players[tickets.indexOf(0)];
      assert.deepEqual([winner.panel, loser.panel], [true, false]);
      assert.ok(logged(loser.trace, 'The prize at position1 has already been claimed'), 'the loser is told');
      const docs = cloudDocuments();
      assert.equal(docs['tickets/position1/isActive'], 'False');
      const claims = Object.entries(docs).filter(([key]) => key.startsWith('claims/')).map(([, v]) => v.device);
      assert.deepEqual(claims, [winner.id], 'one claim, the winner\'s');
      // Neither page registered: the winner's claim makes a record of the claim alone.
      assert.deepEqual(docs[`users/${winner.id}`], { hasClaimed: true });
      assert.equal(docs[`users/${loser.id}`], undefined, 'the loser records no claim');
    } finally {
      for (const p of players) await p.close();
      if (!claimsRunning()) startClaims();
    }
  });

test('a push message forged on the page\'s subject is dropped; the administrator\'s is taken',
  { skip }, async () => {
    const { browser, close } = await startBrowser();
    const nats = await connectAdmin(cloudDir);
    try {
      const page = await browser.newPage();
      await page.goto(`${server.url}/?settings=/extra/settings.json&trace=1&scene=Morvelle_MainRoom` +
        `&frames=100000${identityLink('page-zoe')}`);
      const has = (text) => page.evaluate((t) => window.morvelle.trace.filter((l) => l.includes(t)).length, text);
      const push = (from) => adminRun('push', '--device', 'page-zoe', '--from', from);
      // Once the page takes an administrator's message, it listens.
      for (let i = 0; i < 60 && !(await has('Received new message from: ops')); ++i) {
        push('ops');
        await new Promise((r) => setTimeout(r, 500));
      }
      assert.ok(await has('Received new message from: ops'), 'the page takes a signed message');

      const subject = 'morvelle.push.page-zoe';
      const payload = JSON.stringify({ from: 'forger', data: {} });
      const trusted = JSON.parse(fs.readFileSync(path.join(cloudDir, 'admin-identity.json'), 'utf8'));
      const other = crypto.generateKeyPairSync('ed25519').privateKey;
      const sign = (key, text) => crypto.sign(null, Buffer.from(text), key).toString('hex');
      const forged = [
        [subject, undefined],
        ['morvelle.push.all', undefined],
        // The administrator's name on it, another key's signature.
        [subject, { 'Morvelle-Signer': trusted.publicKey, 'Morvelle-Signature': sign(other, `${subject}\n${payload}`) }],
        // The administrator's signature of another message.
        [subject, { 'Morvelle-Signer': trusted.publicKey,
          'Morvelle-Signature': sign(keyFromSeed(trusted.seed), `${subject}\n{"from":"ops","data":{}}`) }],
        // A signer this installation does not know.
        [subject, { 'Morvelle-Signer': 'UFORGED', 'Morvelle-Signature': sign(other, `${subject}\n${payload}`) }],
      ];
      for (const [to, headers] of forged) await nats.publish(to, payload, headers);
      await page.waitForFunction((n) => window.morvelle.trace.filter((l) =>
        l.includes('push: dropped a message not from an administrator')).length >= n, { timeout: 30000, polling: 50 },
      forged.length);
      push('ops-after');
      await page.waitForFunction(() => window.morvelle.trace.some((l) => l.includes('Received new message from: ops-after')),
        { timeout: 30000, polling: 50 });
      const { trace, errors } = await page.evaluate(() => window.morvelle);
      assert.deepEqual(errors, []);
      assert.equal(trace.filter((l) => l.includes('push: dropped')).length, forged.length);
      assert.ok(!trace.some((l) => l.includes('forger')), 'nothing of a forged message is taken');
      assert.equal(await page.evaluate(() => document.body.innerText.includes('forger')), false);
    } finally {
      nats.close();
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
