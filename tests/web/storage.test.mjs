// A player's store kept across reloads: registration, then a tunnel run played by real
// touch swipes, then the page loaded again from the same browser profile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart, waitForEnd, storedPrefs } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

async function swipe(page, from, to) {
  await page.touchscreen.touchStart(from.x, from.y);
  const steps = 4;
  for (let i = 1; i <= steps; ++i) {
    await page.touchscreen.touchMove(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  }
  await page.touchscreen.touchEnd();
}

test('registration and a tunnel run by touch are kept across a reload', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/?input=/repo/tests/web/register.jsonl&frames=240&trace=1`);
    const registered = await waitForEnd(page);
    assert.deepEqual(registered.errors, []);
    assert.ok(registered.trace.some((l) => l.includes('"kind":"scene"') && l.includes('Morvelle_MainRoom')),
      'the registration enters the hub');

    // Free play in the tunnel: swipes left and right by touch until the run ends.
    await page.goto(`${server.url}/?scene=Morvelle_Tunnel&fullscreen=0`);
    assert.equal((await waitForStart(page)).started, true);
    const vp = page.viewport();
    const mid = { x: vp.width / 2, y: vp.height / 2 };
    for (let i = 0; i < 6; ++i) {
      const dx = (i % 2 === 0 ? -1 : 1) * vp.width / 4;
      await swipe(page, mid, { x: mid.x + dx, y: mid.y });
      await new Promise((r) => setTimeout(r, 400));
    }
    await new Promise((r) => setTimeout(r, 6000));
    const afterRun = await storedPrefs(page);
    assert.equal(afterRun.Username, 'mia');
    assert.ok(afterRun.Highscore > 0, `a high score is stored (${JSON.stringify(afterRun)})`);

    // Loaded again: the store is read back from IndexedDB; the login gate goes straight on.
    await page.goto(`${server.url}/?frames=120&trace=1`);
    const again = await waitForEnd(page);
    assert.deepEqual(again.errors, []);
    assert.ok(again.trace.some((l) => l.includes('"kind":"scene"') && l.includes('Morvelle_MainRoom')),
      'a stored user name enters the hub without registering');
    const reloaded = await storedPrefs(page);
    assert.equal(reloaded.Username, 'mia');
    assert.equal(reloaded.Email, 'mia@example.org');
    assert.equal(reloaded.Highscore, afterRun.Highscore);
  } finally {
    await close();
  }
});

// A copy to IndexedDB asked for while another runs must cover what was written in between:
// the running copy may have read the files before the last write.
test('a store copy asked for during another one keeps what was written meanwhile', async () => {
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/?scene=Morvelle_Shop&fullscreen=0`);
    assert.equal((await waitForStart(page)).started, true);
    const kept = await page.evaluate(async () => {
      const fsys = window.Module.FS || window.FS;
      fsys.writeFile('/data/first.txt', 'one');
      const first = window.morvelle.sync();
      fsys.writeFile('/data/late.txt', 'two');
      await window.morvelle.sync();
      await first;
      // Read what IndexedDB holds now, as the next page load would.
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('/data');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const keys = await new Promise((resolve, reject) => {
        const all = db.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
        all.onsuccess = () => resolve(all.result);
        all.onerror = () => reject(all.error);
      });
      db.close();
      return keys;
    });
    assert.ok(kept.includes('/data/first.txt'), JSON.stringify(kept));
    assert.ok(kept.includes('/data/late.txt'), `written during a copy, kept by the next: ${JSON.stringify(kept)}`);
  } finally {
    await close();
  }
});
