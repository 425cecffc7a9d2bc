// The keyboard in the page: text entry as a phone's on-screen keyboard gives it (a tap on a
// text field of the game focuses the page's text box, which brings that keyboard up; what is
// typed there, a composition, inserted text or keys, becomes the field's text; the box lets
// the focus go when the edit ends), and the developer panels on F1 and F2.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart, pixels, differentShare } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Where the registration form's parts are on a 480 × 270 page.
const register = { x: 292, y: 134 }, username = { x: 240, y: 97 }, email = { x: 240, y: 124 };

const textBoxFocused = (page) => page.evaluate(() => document.activeElement.id === 'morvelle-text');
// Waits (a few frames at most) until the page's text box has the focus, or has let it go.
const textBoxBecomes = (page, focused) => page.waitForFunction(
  (f) => (document.activeElement.id === 'morvelle-text') === f, { timeout: 10000, polling: 20 }, focused);

// The fields' texts in the next snapshot of the run's trace.
async function fieldTexts(page) {
  const count = await page.evaluate(() => window.morvelle.trace.length);
  await page.waitForFunction((n) => window.morvelle.trace.slice(n).some((l) => l.includes('"snapshot"')),
    { timeout: 30000, polling: 100 }, count);
  const shot = await page.evaluate(() => JSON.parse(window.morvelle.trace.filter((l) => l.includes('"snapshot"')).pop()));
  return Object.fromEntries(shot.objects.filter((o) => /Input$/.test(o.path)).map((o) => [o.path.split('/').pop(), o.text]));
}

test('a tapped text field takes what the on-screen keyboard types', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270 });
  try {
    const page = await browser.newPage();
    // A long scripted run: snapshots of the fields every half second, the player's taps.
    await page.goto(`${server.url}/?trace=1&frames=100000&input=/repo/tests/web/snapshots.jsonl`);
    assert.equal((await waitForStart(page)).started, true);
    await sleep(1000);
    await page.touchscreen.tap(register.x, register.y);
    await sleep(500);
    assert.equal(await textBoxFocused(page), false, 'no field edited, no keyboard');

    await page.touchscreen.tap(username.x, username.y);
    await textBoxBecomes(page, true);
    // A phone's keyboard composes a word, then commits it.
    const cdp = await page.createCDPSession();
    await cdp.send('Input.imeSetComposition', { text: 'mi', selectionStart: 2, selectionEnd: 2 });
    await cdp.send('Input.insertText', { text: 'mia' });
    await sleep(300);

    // Straight to the next field: the first keeps its text, the box starts afresh.
    await page.touchscreen.tap(email.x, email.y);
    await page.waitForFunction(() => document.activeElement.id === 'morvelle-text' &&
      document.activeElement.value === '', { timeout: 10000, polling: 20 });
    await page.keyboard.type('mia@example.orgx');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await textBoxBecomes(page, false);
    assert.deepEqual(await fieldTexts(page), { UsernameInput: 'mia', EmailInput: 'mia@example.org' });

    // A tap elsewhere ends an edit too; the field keeps what was typed.
    await page.touchscreen.tap(username.x, username.y);
    await textBoxBecomes(page, true);
    await cdp.send('Input.insertText', { text: 'u' });
    await sleep(200);
    await page.touchscreen.tap(240, 230);
    await textBoxBecomes(page, false);
    assert.equal((await fieldTexts(page)).UsernameInput, 'miau');
    assert.deepEqual(await page.evaluate(() => window.morvelle.errors), []);
  } finally {
    await close();
  }
});

test('F1 and F2 open and close the developer panels', async () => {
  const { browser, close } = await startBrowser({ width: 960, height: 540 });
  try {
    const page = await browser.newPage();
    // The prize hunt on the simulated device: its device panel (F2) is open from the start.
    await page.goto(`${server.url}/?scene=Morvelle_Navigation&sensors=0`);
    assert.equal((await waitForStart(page)).started, true);
    await sleep(1500);
    const withPanel = await pixels(page);
    await page.keyboard.press('F2');
    await sleep(500);
    const plain = await pixels(page);
    assert.ok(differentShare(withPanel, plain) > 0.03, 'F2 closes the device panel');
    await page.keyboard.press('F1');
    await sleep(500);
    const overlay = await pixels(page);
    assert.ok(differentShare(overlay, plain) > 0.03, 'F1 opens the scene\'s objects and the log');
    await page.keyboard.press('F1');
    await sleep(500);
    assert.ok(differentShare(await pixels(page), plain) < 0.03, 'F1 again closes it');
    assert.deepEqual(await page.evaluate(() => window.morvelle.errors), []);
  } finally {
    await close();
  }
});
