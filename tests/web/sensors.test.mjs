// The prize hunt on the browser's own location and compass: both are changed through the
// DevTools protocol while the game runs, and the direction finder follows them. The compass
// is chromium's virtual absolute-orientation sensor, which feeds the page's real
// deviceorientationabsolute events. Two traps give events with no angles: the sensor
// override made after the page started listening (a page that finds no sensor is told so
// once and hears no more), and a permission grant that leaves out the motion sensors (a
// grant refuses every permission it does not name).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, waitForStart, waitForEnd } from './harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.close(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every snapshot's objects by path, in order.
function snapshots(trace) {
  return trace.map((l) => JSON.parse(l)).filter((l) => l.kind === 'snapshot')
    .map((s) => Object.fromEntries(s.objects.map((o) => [o.path, o])));
}

test('the prize hunt follows the browser location', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270 });
  try {
    await browser.defaultBrowserContext().overridePermissions(server.url, ['geolocation']);
    const page = await browser.newPage();
    await page.setGeolocation({ latitude: 50.8352, longitude: 4.3442, accuracy: 5 });
    await page.goto(`${server.url}/?scene=Morvelle_Navigation&sensors=1&frames=1200&trace=1&input=/repo/tests/web/snapshots.jsonl`);
    assert.equal((await waitForStart(page)).started, true);
    // Let the location service start and the finder settle, then walk 55 m north.
    await page.waitForFunction(() => window.morvelle.trace.filter((l) => l.includes('"snapshot"')).length >= 12,
      { timeout: 120000, polling: 100 });
    await page.setGeolocation({ latitude: 50.8357, longitude: 4.3442, accuracy: 5 });
    const end = await waitForEnd(page, 240000);
    assert.deepEqual(end.errors, []);
    const shots = snapshots(end.trace);
    const find = (s, name) => Object.values(s).find((o) => o.path.endsWith(name));
    const distance = (s) => find(s, '/Distance')?.text;
    const yaw = (s) => find(s, 'Pointer').euler[2];
    const early = shots[10], late = shots[shots.length - 1];
    assert.ok(distance(early) && distance(late), 'the distance is shown');
    assert.notEqual(distance(late), distance(early), 'walking changes the distance to the prize');
    // The pointer lies flat in the camera's view and turns about its forward axis.
    assert.notEqual(yaw(late).toFixed(1), yaw(early).toFixed(1), 'the pointer turns to the prize from there');
  } finally {
    await close();
  }
});

// The phone turned by `degrees` about its screen's normal, lying flat: the orientation's alpha.
function turned(degrees) {
  const half = (degrees * Math.PI) / 360;
  return { quaternion: { x: 0, y: 0, z: Math.sin(half), w: Math.cos(half) } };
}

test('the prize hunt pointer turns with the compass', async () => {
  const { browser, close } = await startBrowser({ width: 480, height: 270 });
  try {
    await browser.defaultBrowserContext().overridePermissions(server.url,
      ['geolocation', 'accelerometer', 'gyroscope', 'magnetometer']);
    const page = await browser.newPage();
    await page.setGeolocation({ latitude: 50.8352, longitude: 4.3442, accuracy: 5 });
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setSensorOverrideEnabled', { enabled: true, type: 'absolute-orientation' });
    await cdp.send('Emulation.setSensorOverrideReadings', { type: 'absolute-orientation', reading: turned(0) });
    await page.goto(`${server.url}/?scene=Morvelle_Navigation&sensors=1&frames=1200&trace=1&input=/repo/tests/web/snapshots.jsonl`);
    assert.equal((await waitForStart(page)).started, true);
    await page.waitForFunction(() => window.morvelle.trace.filter((l) => l.includes('"snapshot"')).length >= 12,
      { timeout: 120000, polling: 100 });
    // The phone turns 90 degrees anticlockwise: its heading goes from north to west.
    await cdp.send('Emulation.setSensorOverrideReadings', { type: 'absolute-orientation', reading: turned(90) });
    const end = await waitForEnd(page, 240000);
    assert.deepEqual(end.errors, []);
    const shots = snapshots(end.trace);
    const find = (s, name) => Object.values(s).find((o) => o.path.endsWith(name));
    const yaw = (s) => find(s, 'Pointer').euler[2];
    const early = shots[10], late = shots[shots.length - 1];
    // The prize stays where it is: on the screen the pointer turns the other way, clockwise
    // (a smaller angle about the view's axis), by as much as the phone did.
    const turn = (((yaw(late) - yaw(early)) % 360) + 360) % 360;
    assert.ok(Math.abs(turn - 270) < 3, `the pointer turned by ${turn} degrees, not by -90`);
  } finally {
    await close();
  }
});
