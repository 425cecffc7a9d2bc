// Sound in the page: nothing before the player's first gesture, the tunnel's music
// (made in the page) out of the mixer after it, and silence while the page is hidden.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

const sound = (page) => page.evaluate(() => {
  const s = window.morvelle.sound;
  return { state: s.state, frames: s.frames, peak: s.peak, loudest: s.loudest, log: window.morvelle.log };
});

// Makes the page look hidden or shown to its own code, as switching tabs does.
const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

test('the tunnel\'s music plays after the first tap, not before, and stops while hidden', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270 });
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/?scene=Morvelle_Tunnel&fullscreen=0&timings=1`);
    const start = await waitForStart(page);
    assert.deepEqual(start.errors, []);
    await new Promise((r) => setTimeout(r, 1500));
    const before = await sound(page);
    assert.equal(before.state, 'none', 'no audio context before a gesture');
    assert.equal(before.frames, 0);

    await page.touchscreen.tap(240, 135);
    await page.waitForFunction(() => window.morvelle.sound.state === 'running' &&
      window.morvelle.sound.loudest > 0.05, { timeout: 30000, polling: 100 });
    const playing = await sound(page);
    assert.ok(playing.log.some((l) => /made the music music\/tunnel\d\.wav/.test(l)),
      'the song was made in the page: ' + playing.log.join(' | '));

    await setHidden(page, true);
    await page.waitForFunction(() => window.morvelle.sound.state === 'suspended', { timeout: 10000 });
    const hidden = await sound(page);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await sound(page)).frames, hidden.frames, 'nothing mixed while hidden');

    await setHidden(page, false);
    await page.waitForFunction((f) => window.morvelle.sound.state === 'running' &&
      window.morvelle.sound.frames > f && window.morvelle.sound.peak > 0, { timeout: 10000 }, hidden.frames);
  } finally {
    await close();
  }
});
