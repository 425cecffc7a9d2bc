// The phone's camera behind the AR scenes: chromium's fake camera (a moving test picture)
// granted, its picture replaces the simulated room; refused, the simulated scenery stays,
// the page says so and the game's own warning follows the refused permission.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart, pixels, differentShare } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fakeCamera = '--use-fake-device-for-media-stream';
const grantCamera = '--use-fake-ui-for-media-stream';

async function arGallery(browser, sensors) {
  const page = await browser.newPage();
  await page.goto(`${server.url}/?scene=Morvelle_ARGallery&sensors=${sensors}`);
  assert.equal((await waitForStart(page)).started, true);
  return page;
}

test('the AR scene shows the camera picture behind its content', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270, args: [fakeCamera, grantCamera] });
  try {
    const simulated = await arGallery(browser, 0);
    await sleep(1500);
    const room = await pixels(simulated);
    assert.equal(await simulated.evaluate(() => window.morvelle.camera), undefined, 'no camera without the sensors');
    await simulated.close();

    const page = await arGallery(browser, 1);
    await page.waitForFunction(() => window.morvelle.camera === 'open', { timeout: 30000, polling: 100 });
    await sleep(1500);
    const first = await pixels(page);
    await sleep(700);
    const later = await pixels(page);
    assert.ok(differentShare(first, room) > 0.3, `the camera picture replaces the room (${differentShare(first, room)})`);
    assert.ok(differentShare(first, later) > 0.01, 'the picture follows the moving camera');
    assert.deepEqual(await page.evaluate(() => window.morvelle.errors), []);

    // "Back to the room": the hub has no camera view, and the camera goes off.
    await page.mouse.click(427, 27);
    await page.waitForFunction(() => window.morvelle.camera === 'closed', { timeout: 30000, polling: 100 });
    assert.equal(await page.evaluate(() => document.querySelectorAll('video').length), 0);
  } finally {
    await close();
  }
});

test('a refused camera keeps the simulated street and says so', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270, args: [fakeCamera] });
  try {
    // Granted: the location. Every other permission (the camera's) is refused.
    await browser.defaultBrowserContext().overridePermissions(server.url, ['geolocation']);
    const page = await browser.newPage();
    await page.setGeolocation({ latitude: 50.8352, longitude: 4.3442, accuracy: 5 });
    await page.goto(`${server.url}/?scene=Morvelle_Geospatial&sensors=1`);
    assert.equal((await waitForStart(page)).started, true);
    await sleep(1000);
    // "Get started" on the privacy notice turns the AR view (and the camera) on.
    await page.mouse.click(335, 207);
    await page.waitForFunction(() => window.morvelle.camera === 'refused', { timeout: 30000, polling: 100 });
    await page.waitForFunction(() => window.morvelle.log.some((l) => l.includes('Failed to get the camera permission. VPS availability check isn\'t available.')),
      { timeout: 30000, polling: 100 });
    assert.match(await page.evaluate(() => window.morvelle.notice), /^Failed to get the camera permission: the AR scenes show a simulated room and street/);
    assert.deepEqual(await page.evaluate(() => window.morvelle.errors), []);
  } finally {
    await close();
  }
});
