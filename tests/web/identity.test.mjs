// A browser installation provisioned by a link: the identity is taken into the page's storage
// once, leaves the address at once, outlives a reload, and a link that holds no identity is
// refused with a message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

const identity = JSON.stringify({
  kind: 'morvelle-cloud-identity', role: 'device', name: 'phone-mia',
  publicKey: 'UEXAMPLEPUBLICKEY', seed: 'SUEXAMPLESECRETSEED',
});

const stored = () => {
  try { return window.FS.readFile('/data/cloud-identity.json', { encoding: 'utf8' }); } catch (e) { return null; }
};

test('a provisioning link stores the identity once and leaves the address', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    const link = Buffer.from(identity).toString('base64url');
    await page.goto(`${server.url}/?scene=Morvelle_Login#identity=${link}`);
    assert.deepEqual((await waitForStart(page)).errors, []);
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.equal(await page.evaluate(() => window.morvelle.identity), 'stored');
    assert.equal(await page.evaluate(stored), identity);
    assert.equal(await page.evaluate(() => document.body.innerText.includes('SUEXAMPLE')), false);
    await page.evaluate(() => window.morvelle.sync());

    // A reload takes the identity from the browser's storage, and the address no longer has it.
    await page.goto(`${server.url}/?scene=Morvelle_Login`);
    assert.deepEqual((await waitForStart(page)).errors, []);
    assert.equal(await page.evaluate(() => window.morvelle.identity), undefined);
    assert.equal(await page.evaluate(stored), identity);
  } finally {
    await close();
  }
});

test('a link that holds no device identity is refused and stores nothing', async () => {
  const { browser, close } = await startBrowser();
  try {
    const admin = Buffer.from(identity.replace('"device"', '"admin"')).toString('base64url');
    // An enrolment whose subject would carry protocol lines of its own.
    const injected = Buffer.from(JSON.stringify({ ...JSON.parse(identity), role: 'enrolment',
      enrolSubject: 'morvelle.enrol.x 5\r\nPUB other', inbox: '_INBOX_e_x' })).toString('base64url');
    for (const bad of ['bm90IGpzb24', admin, injected]) {
      // A page of its own each: a link differing only after "#" would not load the page again.
      const page = await browser.newPage();
      await page.goto(`${server.url}/?scene=Morvelle_Login#identity=${bad}`);
      await waitForStart(page);
      assert.equal(await page.evaluate(() => location.hash), '');
      assert.equal(await page.evaluate(() => window.morvelle.identity), 'refused');
      assert.match(await page.evaluate(() => window.morvelle.notice || ''), /did not hold a device identity/);
      assert.equal(await page.evaluate(stored), null);
    }
  } finally {
    await close();
  }
});
