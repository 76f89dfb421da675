// The page in headless Chromium, served from this machine: it starts on a click, the card menu
// is answered by a key, a scene shows at 4:3 and sharp, the sound runs without gaps and the
// music moves on; a missing dj2.gdm is told on the page's screen (keys=5 picking the card);
// headless=1 writes the golden frame log and leaves the closing text on the page.
//   SITE=build-web/site SHOTS=build-web/test-shots node --test tests/web
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');

const root = path.resolve(__dirname, '../..');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const shots = path.resolve(root, process.env.SHOTS || 'build-web/test-shots');
const { serve } = require(path.join(root, 'web/serve.js'));
const pack = require(path.join(root, 'web/pack.js'));
const { fileOf } = require(path.join(root, 'web/publish.js'));
const served = (name) => '/' + fileOf(site, name);  // the path the site serves NAME at
const { launch } = require('./browser.js');

// The service worker and the copy it kept, gone: the next page on the same port (the tests' ports
// come from the system) starts as a first visit.
const forget = (page) => page.evaluate(async () => {
  for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
  for (const name of await caches.keys()) await caches.delete(name);
}).catch(() => {});  // a page from a file has neither

// A page of the site; `overrides` replaces served files (see web/serve.js).
async function openPage(browser, overrides = {}, query = '') {
  const server = await serve(site, 0, overrides);
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
  return {
    page, errors, server,
    close: async () => {
      await forget(page);
      await page.close();
      server.closeAllConnections();
      server.close();
    },
  };
}

// The show goes on: frames and the music move over two seconds.
async function assertPlays(page, what) {
  const a = await state(page);
  await page.waitForTimeout(2000);
  const b = await state(page);
  assert.ok(b.frames > a.frames + 50 && b.position > a.position, what);
  return b;
}

// The golden log keeps every 10th frame (and the heading).
const everyTenth = (lines) => lines.filter((line, i) => i === 0 || (line && (Number(line.split('\t')[0]) - 1) % 10 === 0));

const state = (page) => page.evaluate(() => ({
  state: window.q71.state, audio: window.q71.audioState(), heard: window.q71.heard,
  position: window.q71.order * 64 + window.q71.row, frames: window.q71.frames, gaps: window.q71.audioGaps(),
  width: document.getElementById('screen').width, exitCode: window.q71.exitCode, scene: window.q71.scene,
}));

// Of `keys` ('F5', 'Ctrl+r', 'Alt+ArrowLeft', ...), those the page takes now (cancels: the
// browser does not see them).
const BrowsersKeys = ['F5', 'F6', 'F12', 'Ctrl+r', 'Ctrl+l', 'Alt+ArrowLeft', 'Ctrl+f', 'Ctrl+d', 'Ctrl+p',
  'Ctrl+s', 'Ctrl+u', 'Ctrl+Shift+I', 'Meta+q', 'Alt+Tab'];
const DemosKeys = ['F1', 'F3', 'F7', 'F11', 'Tab', 'Escape', 'Backspace', 'Enter', 'a', ' ', 'ArrowUp', 'Ctrl+c'];
const takenKeys = (page, keys) => page.evaluate((keys) => keys.filter((name) => {
  const parts = name === ' ' ? [' '] : name.split('+');
  const key = parts.pop();
  const e = new KeyboardEvent('keydown', {
    key, cancelable: true, bubbles: true, ctrlKey: parts.includes('Ctrl'), altKey: parts.includes('Alt'),
    metaKey: parts.includes('Meta'), shiftKey: parts.includes('Shift'),
  });
  return !document.body.dispatchEvent(e);
}), keys);

// Of each run of 4 screenshot pixels that one picture pixel covers (320 wide at 1280), the share
// that differ from the first: 0 when scaled by nearest neighbour, large when smoothed.
async function blurredShare(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let differ = 0, all = 0;
    for (let y = 0; y < c.height; y += 3)
      for (let x = 0; x + 3 < c.width; x += 4)
        for (let k = 1; k < 4; ++k) {
          const a = (y * c.width + x) * 4, b = a + k * 4;
          ++all;
          if (d[a] !== d[b] || d[a + 1] !== d[b + 1] || d[a + 2] !== d[b + 2]) ++differ;
        }
    return differ / all;
  }, png.toString('base64'));
}

test('the page in Chromium', async (t) => {
  fs.mkdirSync(shots, { recursive: true });
  const browser = await launch();
  try {
    await t.test('plays: click, card menu, a scene at 4:3, sharp, with sound', async () => {
      const { page, errors, close } = await openPage(browser);
      try {
        assert.strictEqual((await state(page)).state, 'waiting');
        // Both downloads counted into the bar, in bytes, while the click screen shows.
        await page.waitForFunction(() => document.getElementById('load-text').textContent.startsWith('Loaded'), null,
          { timeout: 60000 });
        const bar = await page.evaluate(() => [document.getElementById('load-bar').value, document.getElementById('load-bar').max,
          window.q71Files['demo.wasm'].size + window.q71Files['q71.pack'].size]);
        assert.ok(bar[0] === bar[1] && bar[1] === bar[2] && bar[2] > 1e6, String(bar));
        // The card's key typed while the program still loads: kept for the menu.
        assert.strictEqual(await page.evaluate(() => {
          document.getElementById('start').click();
          document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '5', cancelable: true, bubbles: true }));
          return window.q71.state;
        }), 'loading');
        // The first real-time scene comes some 15 seconds into the music.
        await page.waitForFunction(() => window.q71.scene === 'GlowCopiesScene', null, { timeout: 60000 });
        assert.ok((await page.evaluate(() => window.q71.printed.join('\n'))).includes('Select Sound Card'));
        const before = await state(page);
        await page.waitForTimeout(4000);
        const after = await state(page);
        assert.strictEqual(after.state, 'running');
        assert.strictEqual(after.audio, 'running');
        assert.ok(after.position > before.position, `the music moves on: ${before.position} then ${after.position}`);
        assert.strictEqual(after.width, 320, 'mode 13h is shown');
        const fps = (after.frames - before.frames) / 4;
        assert.ok(fps > 40 && fps < 80, `about 70 frames a second, not more: ${fps}`);
        assert.strictEqual(after.scene, 'GlowCopiesScene');
        assert.strictEqual(after.gaps - before.gaps, 0, 'the sound never ran dry');
        // Pause or F9: the clock, the music and the picture stand, and the title and the bar say
        // so (the bar stays, even when the mouse moved just before).
        await page.mouse.move(30, 30);
        await page.keyboard.press('F9');
        await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
        const held = await state(page);
        await page.waitForTimeout(1500);
        const still = await state(page);
        assert.strictEqual(still.frames, held.frames, 'no frame while paused');
        assert.strictEqual(still.position, held.position, 'the music stands');
        assert.strictEqual(still.audio, 'suspended');
        await page.waitForTimeout(1000);  // past the bar's 2 s from the mouse move
        // Each frame put into the canvas as far as it changed: the canvas holds the last one whole.
        assert.strictEqual(await page.evaluate(() => window.q71.showsLatest()), true, 'the canvas shows the last frame');
        assert.deepStrictEqual(await page.evaluate(() => [document.getElementById('bar').classList.contains('shown'),
          document.getElementById('status').textContent]), [true, 'Paused: Pause or F9 goes on']);
        await page.mouse.move(20, 20);  // the bar with the status line shows
        await page.screenshot({ path: path.join(shots, 'paused.png') });
        // Sharpness, measured on this still frame with the bar out of the way: only the canvas's
        // own pixels are in the picture, whatever the machine's speed.
        const box = await page.evaluate(() => {
          document.getElementById('bar').style.visibility = 'hidden';
          const r = document.getElementById('screen').getBoundingClientRect();
          return { w: r.width, h: r.height, rendering: getComputedStyle(document.getElementById('screen')).imageRendering };
        });
        assert.deepStrictEqual([box.w, box.h], [1280, 960], 'fills the 1280 x 960 window at 4:3');
        assert.strictEqual(box.rendering, 'pixelated');
        const png = await page.screenshot({ path: path.join(shots, 'scene.png') });
        const share = await blurredShare(page, png);
        assert.ok(share < 0.001, `sharp: ${share} of neighbouring pixels differ within a picture pixel`);
        // The measure sees smoothing: the same picture scaled the browser's default way.
        await page.evaluate(() => { document.getElementById('screen').style.imageRendering = 'auto'; });
        const smooth = await blurredShare(page, await page.screenshot());
        assert.ok(smooth > 0.05, `smoothed: ${smooth}`);
        await page.evaluate(() => {
          document.getElementById('screen').style.imageRendering = '';
          document.getElementById('bar').style.visibility = '';
        });
        // At 1920 x 1080 the whole-number scale: 4 x 5 pixels for each picture pixel, centred.
        await page.setViewportSize({ width: 1920, height: 1080 });
        await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width !== 1280 ||
          document.getElementById('screen').getBoundingClientRect().height !== 960, null, { timeout: 5000 });
        const even = await page.evaluate(() => {
          document.getElementById('bar').style.visibility = 'hidden';
          const r = document.getElementById('screen').getBoundingClientRect();
          return [r.x, r.y, r.width, r.height];
        });
        assert.deepStrictEqual(even, [320, 40, 1280, 1000]);
        const evenShare = await blurredShare(page, await page.screenshot({ path: path.join(shots, 'scene-1920.png') }));
        assert.ok(evenShare < 0.001, `sharp at 4 x 5: ${evenShare}`);
        await page.evaluate(() => { document.getElementById('bar').style.visibility = ''; });
        await page.setViewportSize({ width: 1280, height: 960 });
        const stillAfter = await state(page);
        assert.strictEqual(stillAfter.frames, held.frames, 'the measured frame was a still one');
        await page.keyboard.press('Pause');
        await page.waitForFunction(() => !document.title.includes('paused'), null, { timeout: 5000 });
        await page.waitForTimeout(1000);
        const going = await state(page);
        assert.ok(going.frames > still.frames + 30, `frames again: ${still.frames} then ${going.frames}`);
        assert.strictEqual(going.audio, 'running');
        // Fullscreen by the button and by F11 (the page's own key: the demo never sees it).
        await page.mouse.move(10, 10);
        await page.click('#full');
        await page.waitForFunction(() => !!document.fullscreenElement, null, { timeout: 5000 });
        await page.keyboard.press('F11');
        await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: 5000 });
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('a phone, 390 x 844 with touch: the menu answered by a tap, the picture fits, rotated too', async () => {
      const { page, errors, close } = await openPage(browser);
      try {
        const cdp = await page.context().newCDPSession(page);
        // Playwright's own viewport set first, so that it puts back no other when it re-applies it.
        const phone = async (width, height) => {
          await page.setViewportSize({ width, height });
          await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 3, mobile: true,
            screenOrientation: { type: width < height ? 'portraitPrimary' : 'landscapePrimary', angle: width < height ? 0 : 90 } });
        };
        await phone(390, 844);
        await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
        await cdp.send('Emulation.setEmitTouchEventsForMouse', { enabled: true, configuration: 'mobile' });
        await page.waitForFunction(() => window.visualViewport.width === 390, null, { timeout: 5000 });
        const tap = async (selector) => {
          const r = await page.evaluate((sel) => {
            const b = document.querySelector(sel).getBoundingClientRect();
            return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
          }, selector);
          await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [r] });
          await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        };
        // The picture inside the visual viewport, centred, w x h (4:3 when h is not given).
        const fits = async (w, h) => {
          const r = await page.evaluate(() => {
            const b = document.getElementById('screen').getBoundingClientRect();
            const vv = window.visualViewport;
            return { x: b.x, y: b.y, w: b.width, h: b.height, vw: vv.width, vh: vv.height, scale: vv.scale };
          });
          assert.strictEqual(r.scale, 1, 'not zoomed');
          assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.w <= r.vw + 0.5 && r.y + r.h <= r.vh + 0.5, JSON.stringify(r));
          assert.ok(Math.abs(r.w - w) <= 1 && Math.abs(r.h - (h || r.w * 3 / 4)) <= 1, JSON.stringify(r));
          assert.ok(Math.abs(r.x * 2 + r.w - r.vw) <= 1 && Math.abs(r.y * 2 + r.h - r.vh) <= 1, 'centred: ' + JSON.stringify(r));
        };
        await tap('#start');
        await page.waitForFunction(() => window.q71.screenText.includes('Select Sound Card'), null, { timeout: 60000 });
        await page.waitForSelector('#menu button');
        assert.deepStrictEqual(await page.$$eval('#menu button', (bs) => bs.map((b) => b.textContent)),
          ['1. Gravis Ultrasound', '2. Sound Blæster 1.0', '3. Sound Blæster 2.0', '4. Sound Blæster Pro',
            '5. Sound Blæster 16', '6. Pro Audio Spectrum']);
        assert.strictEqual(await page.isVisible('#type'), true, 'a text field for the on-screen keyboard');
        await fits(390);
        await page.screenshot({ path: path.join(shots, 'phone-menu.png') });
        await tap('#menu button:nth-child(5)');
        await page.waitForFunction(() => window.q71.scene === 'GlowCopiesScene', null, { timeout: 60000 });
        assert.strictEqual(await page.isVisible('#menu'), false);
        await assertPlays(page, 'the show plays');
        await fits(390);
        await page.screenshot({ path: path.join(shots, 'phone-portrait.png') });
        await phone(844, 390);  // rotated
        await page.waitForFunction(() => window.devicePixelRatio === 3 && window.visualViewport.width === 844, null,
          { timeout: 5000 });
        // Resize events come before the next frame's paint.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await fits(1280 / 3, 1000 / 3);  // 4 x 5 device pixels a picture pixel, borders around
        // A tap shows the controls: pause by touch.
        await page.evaluate(() => document.getElementById('bar').classList.remove('shown'));
        await tap('#screen');
        assert.strictEqual(await page.evaluate(() => document.getElementById('bar').classList.contains('shown')), true);
        await tap('#pause');
        await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
        await page.screenshot({ path: path.join(shots, 'phone-landscape.png') });
        await tap('#end');
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 30000 });
        assert.strictEqual((await state(page)).exitCode, 130, 'ended as by Ctrl+C');
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('the warning, reduced flashing chosen and remembered, a jump to scene 5, again', async () => {
      const { page, errors, close } = await openPage(browser, {}, '?keys=5&start=9&speed=2');
      try {
        await page.setViewportSize({ width: 1920, height: 1080 });
        assert.match(await page.textContent('#warning'), /Photosensitivity warning.*flashes/s);
        assert.strictEqual(await page.textContent('#problems'),
          'Not understood in the address: start=9 (a scene from 1 to 7, closing, or a moment such as 2:31.5 or 151.5); speed (not one of headless, keys, start, reduce-flashing).');
        const chapters = await page.$$eval('#chapter option', (os) => os.map((o) => o.value + ' ' + o.textContent));
        assert.deepStrictEqual(chapters, [' the beginning', '1 1 · GlowCopiesScene', '2 2 · ShuffledObjectScene',
          '3 3 · BallsZoomScene', '4 4 · EmbossedLogoScene', '5 5 · KeyframedFlightScene', '6 6 · HeightFieldScene',
          '7 7 · PulsingBallsScene', 'closing Closing']);
        await page.screenshot({ path: path.join(shots, 'warning.png') });
        await page.click('#start-reduced');
        await page.waitForFunction(() => window.q71.state === 'running', null, { timeout: 60000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args), ['--data', '/data', '--keys', '5', '--reduce-flashing']);
        // A scene from the bar: the run ends and the next starts there, as --start does.
        await page.selectOption('#jump', '5');
        await page.waitForFunction(() => window.q71.scene === 'KeyframedFlightScene' && !document.title.includes('skipping'),
          null, { timeout: 120000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args),
          ['--data', '/data', '--keys', '5', '--start', '5', '--reduce-flashing']);
        assert.strictEqual((await assertPlays(page, 'the show plays on from there')).audio, 'running');
        // To the end by Space (each ends a scene), then once more without a reload.
        await page.waitForFunction(() => {
          if (window.q71.state === 'ended') return true;
          document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', cancelable: true, bubbles: true }));
          return false;
        }, null, { timeout: 120000, polling: 500 });
        assert.strictEqual((await state(page)).audio, 'none', 'the sound is closed at the end');
        await page.click('#again');
        await page.waitForFunction(() => window.q71.args !== null, null, { timeout: 60000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args), ['--data', '/data', '--keys', '5', '--reduce-flashing']);
        // The choice is remembered for the next visit.
        await page.goto(page.url().split('?')[0]);
        assert.strictEqual(await page.getAttribute('#start-reduced', 'class'), 'chosen');
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('headless=1&keys=5&start=5: the frame log from scene 5 on is the full run\'s', async () => {
      const { page, errors, close } = await openPage(browser, {}, '?headless=1&keys=5&start=5');
      try {
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 600000, polling: 1000 });
        const log = (await page.evaluate(() => window.q71.frameLog)).split('\n');
        const first = Number(log[1].split('\t')[0]);
        assert.strictEqual(log[1].split('\t')[2], 'KeyframedFlightScene');
        const golden = fs.readFileSync(path.join(root, 'tests/golden/timeline.tsv'), 'utf8').split('\n')
          .filter((line, i) => i > 0 && line && Number(line.split('\t')[0]) >= first);
        const got = everyTenth(log).slice(1);
        assert.ok(golden.length > 500, `${golden.length} logged frames from ${first} on`);
        assert.deepStrictEqual(got, golden);
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('a missing dj2.gdm: "Module does not exist" on the page', async () => {
      const files = pack.read(fs.readFileSync(path.join(site, fileOf(site, 'q71.pack')))).filter((f) => f.name !== 'dj2.gdm');
      const { page, errors, close } = await openPage(browser, { [served('q71.pack')]: Buffer.from(pack.write(files)) }, '?keys=5');
      try {
        await page.click('#start');  // the card comes from keys=5
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 30000 });
        const text = await page.evaluate(() => window.q71.screenText);
        assert.match(text, /Module does not exist/);
        assert.strictEqual((await state(page)).exitCode, 0);
        await page.screenshot({ path: path.join(shots, 'no-module.png') });
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('errors a visitor can act on: no demo.wasm, no pack, a page opened from a file', async () => {
      const cases = [
        [{ [served('demo.wasm')]: null }, /The file demo\.[0-9a-f]{10}\.wasm could not be fetched \(HTTP 404.*build-web\/site/s],
        [{ [served('demo.wasm')]: Buffer.from('not a program') }, /demo\.[0-9a-f]{10}\.wasm could not be started.*scripts\/web/s],
      ];
      for (const [overrides, message] of cases) {
        const { page, errors, close } = await openPage(browser, overrides);
        try {
          await page.click('#start');
          await page.waitForSelector('#failure:not([hidden])', { timeout: 30000 });
          assert.match(await page.textContent('#failure'), message);
          await page.screenshot({ path: path.join(shots, 'no-program.png') });
          assert.deepStrictEqual(errors.filter((e) => !/demo\.wasm|WebAssembly|Aborted/.test(e)), []);
        } finally {
          await close();
        }
      }
      const { page, close } = await openPage(browser, { [served('q71.pack')]: null }, '?keys=5');
      try {
        await page.click('#start');
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 30000 });
        assert.match(await page.textContent('#status'), /q71\.[0-9a-f]{10}\.pack could not be fetched \(HTTP 404.*publish it/);
        await page.goto('file://' + path.join(site, 'index.html'));
        await page.click('#start');
        await page.waitForSelector('#failure:not([hidden])', { timeout: 30000 });
        assert.match(await page.textContent('#failure'), /opened from a file.*python3 -m http\.server 8071/s);
      } finally {
        await close();
      }
    });

    await t.test('once loaded, it plays offline: the page and its files kept by its service worker', async () => {
      const { page, errors, server, close } = await openPage(browser, {}, '?keys=5');
      try {
        await page.waitForFunction(() => window.q71.offline, null, { timeout: 60000 });
        assert.match(await page.textContent('#load-note'), /kept for offline play/);
        server.closeAllConnections();  // no network from here on
        server.close();
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('Network.clearBrowserCache');  // nor the browser's own cache: only the kept copy
        await page.reload();
        assert.strictEqual(await page.evaluate(() => window.q71.state), 'waiting');
        await page.click('#start');
        await page.waitForFunction(() => window.q71.scene === 'GlowCopiesScene', null, { timeout: 60000 });
        await page.waitForFunction(() => window.q71.audioTiming() !== null, null, { timeout: 10000 });  // the worklet too
        assert.strictEqual((await assertPlays(page, 'the show plays')).audio, 'running');
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('headless=1&keys=5: the golden frame log, no click', async () => {
      const { page, errors, close } = await openPage(browser, {}, '?headless=1&keys=5');
      try {
        // The keys while it runs (a fixed-step run takes none of them in: its frames stay the
        // golden ones): the browser's left alone, the rest cancelled for the demo.
        await page.waitForFunction(() => window.q71.state === 'running', null, { timeout: 60000 });
        assert.deepStrictEqual(await takenKeys(page, BrowsersKeys.concat(DemosKeys)), DemosKeys);
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 600000, polling: 1000 });
        // The closing text stays on the page.
        assert.match(await page.evaluate(() => window.q71.screenText), /we live, we die, we multiply/);
        assert.strictEqual((await state(page)).width, 640, 'the text screen is shown');
        assert.deepStrictEqual(await takenKeys(page, BrowsersKeys.concat(DemosKeys)), [], 'no key is taken after the end');
        await page.screenshot({ path: path.join(shots, 'closing.png') });
        const log = await page.evaluate(() => window.q71.frameLog);
        const golden = fs.readFileSync(path.join(root, 'tests/golden/timeline.tsv'), 'utf8').split('\n');
        const got = everyTenth(log.split('\n'));
        got.push('');
        const differ = golden.filter((line, i) => line !== got[i]).map((line) => line.split('\t').slice(0, 3).join(' '));
        assert.deepStrictEqual(differ, [], `${differ.length} logged frames differ`);
        assert.strictEqual(got.length, golden.length);
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });
  } finally {
    await browser.close();
  }
});
