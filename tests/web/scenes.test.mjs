// Every scene drawn in the page as in the native window: the same scene, input script and
// number of frames, at the same size, in headless chromium (WebGL 2 on SwiftShader) and in
// the native game's offscreen window (OpenGL on Mesa's llvmpipe). The page's screenshot
// must not be blank and must match the native one within what two rasterisers differ by;
// another scene's picture, or the same scene with its UI not yet shown, must not.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, startServer, startBrowser, waitForEnd, nativeGame } from './harness.mjs';
import { decodePng, encodePng } from './png.mjs';
import { compareImages, contentShare, differenceImage } from './image_compare.mjs';

const width = 480, height = 270;
// Each scene once it has settled, with an input script where one plays it (the login's
// typed registration, the hub's walk, the tunnel's swipes, the parkour run).
const scenes = [
  { scene: 'Morvelle_Login', frames: 114, input: 'tests/web/register.jsonl' },
  { scene: 'Morvelle_MainRoom', frames: 150, input: 'tests/hub/hub_walk.jsonl' },
  { scene: 'Morvelle_Tunnel', frames: 150, input: 'tests/runner/tunnel_swipes.jsonl' },
  { scene: 'Morvelle_Shop', frames: 90 },
  { scene: 'Morvelle_Gallerie', frames: 150, input: 'scenes/input/gallery_merchant.jsonl' },
  { scene: 'Morvelle_Navigation', frames: 90 },
  { scene: 'Morvelle_Webview', frames: 90 },
  { scene: 'Morvelle_Parkour', frames: 90, input: 'scenes/input/parkour_course.jsonl' },
  { scene: 'Morvelle_ARGallery', frames: 90 },
  { scene: 'Morvelle_Geospatial', frames: 90 },
];
// The login before its form shows (it shows one second after the start): the scene with
// its UI layer missing.
const withoutForm = { scene: 'Morvelle_Login', frames: 20 };

// Pictures kept for a look (and the note's figures): build/web/shots/.
const kept = path.join(root, 'build/web/shots');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelle-shots-'));
let server;
let chromium;
const measured = {};
before(async () => {
  server = await startServer();
  chromium = await startBrowser({ width, height });
  fs.rmSync(kept, { recursive: true, force: true });
  fs.mkdirSync(kept, { recursive: true });
});
after(async () => {
  await chromium?.close();
  await server?.close();
  fs.writeFileSync(path.join(kept, 'measures.json'), JSON.stringify(measured, null, 1) + '\n');
  fs.rmSync(work, { recursive: true, force: true });
});

function runName(run) { return `${run.scene}-${run.frames}`; }

// The native game's last frame of the run, drawn offscreen.
function nativeShot(game, run) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  const file = path.join(kept, `${runName(run)}.native.png`);
  const args = ['--data-dir', path.join(dir, 'data'), '--scene', run.scene, '--seed', '1', '--fps', '60',
    '--frames', String(run.frames), '--size', `${width}x${height}`, '--screenshot', file];
  if (run.input) args.push('--input', path.join(root, run.input));
  const r = spawnSync(game, args, { encoding: 'utf8', timeout: 120000,
    env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy', XDG_DATA_HOME: dir,
      // The web view scene opens its page in the desktop's browser: here, in none.
      BROWSER: 'true', ASAN_OPTIONS: 'detect_leaks=0' } });
  assert.equal(r.status, 0, `native ${run.scene}: ${r.stderr}`);
  return decodePng(fs.readFileSync(file));
}

// The page's picture at the end of the same run: a fresh browser context (no stored prefs),
// the canvas filling the 480x270 page at a device pixel ratio of 1.
async function pageShot(run) {
  const context = await chromium.browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
    const q = new URLSearchParams({ scene: run.scene, seed: '1', fps: '60', frames: String(run.frames) });
    if (run.input) q.set('input', `/repo/${run.input}`);
    await page.goto(`${server.url}/?${q}`);
    const end = await waitForEnd(page, 120000);
    assert.deepEqual(end.errors, [], `page ${run.scene}`);
    assert.equal(end.code, 0, `page ${run.scene}: ${end.log.join('\n')}`);
    const png = Buffer.from(await page.screenshot({ type: 'png' }));
    fs.writeFileSync(path.join(kept, `${runName(run)}.page.png`), png);
    return decodePng(png);
  } finally {
    await context.close();
  }
}

test('every scene drawn in the page matches the native window\'s picture', async (t) => {
  const game = nativeGame();
  if (!game) {
    t.skip('no native build of the game (build/ci or build/release) to compare with');
    return;
  }
  const native = {}, shots = {};
  for (const run of [...scenes, withoutForm]) native[runName(run)] = nativeShot(game, run);
  for (const run of scenes) shots[run.scene] = await pageShot(run);

  const failures = [];
  for (const run of scenes) {
    const shot = shots[run.scene];
    assert.equal(shot.width, width);
    assert.equal(shot.height, height);
    const content = contentShare(shot);
    const same = compareImages(shot, native[runName(run)]);
    // The closest other scene: the measure must tell them apart.
    let nearestOther = { blocks: 1 };
    for (const other of scenes) {
      if (other.scene === run.scene) continue;
      const m = compareImages(shot, native[runName(other)]);
      if (m.blocks < nearestOther.blocks) nearestOther = { ...m, scene: other.scene };
    }
    measured[run.scene] = { frames: run.frames, content, same, nearestOther };
    t.diagnostic(`${run.scene}: content ${content.toFixed(3)}, differing blocks ${same.blocks.toFixed(4)}, ` +
      `pixels ${same.pixels.toFixed(4)}, mean ${same.mean.toFixed(2)}; nearest other scene ` +
      `${nearestOther.scene} ${nearestOther.blocks.toFixed(3)}`);
    if (content < 0.01) failures.push(`${run.scene}: the page's picture is blank (${content})`);
    if (!same.same) {
      fs.writeFileSync(path.join(kept, `${runName(run)}.difference.png`),
        encodePng(differenceImage(shot, native[runName(run)])));
      failures.push(`${run.scene}: ${(100 * same.blocks).toFixed(1)}% of its blocks differ from the native picture`);
    }
    if (nearestOther.same) failures.push(`${run.scene}: the page's picture passes for ${nearestOther.scene}'s`);
  }
  const login = compareImages(shots.Morvelle_Login, native[runName(withoutForm)]);
  measured.withoutForm = login;
  t.diagnostic(`Morvelle_Login against its picture without the form: differing blocks ${login.blocks.toFixed(3)}`);
  if (login.same) failures.push('the login passes for its picture without the form');
  assert.deepEqual(failures, [], `pictures kept in ${kept}`);
});
