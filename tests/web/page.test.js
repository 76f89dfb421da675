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

// A page of the site; `overrides` replaces served files (see web/serve.js); `before` runs on the
// page before it loads (media emulated, a script added).
async function openPage(browser, overrides = {}, query = '', before = async () => {}) {
  const server = await serve(site, 0, overrides);
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await before(page);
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
const DemosKeys = ['F1', 'F3', 'F7', 'F11', 'Escape', 'Backspace', 'Enter', 'a', ' ', 'ArrowUp', 'Ctrl+c'];
const takenKeys = (page, keys) => page.evaluate((keys) => keys.filter((name) => {
  const parts = name === ' ' ? [' '] : name.split('+');
  const key = parts.pop();
  const e = new KeyboardEvent('keydown', {
    key, cancelable: true, bubbles: true, ctrlKey: parts.includes('Ctrl'), altKey: parts.includes('Alt'),
    metaKey: parts.includes('Meta'), shiftKey: parts.includes('Shift'),
  });
  return !document.body.dispatchEvent(e);
}), keys);

// A key pressed where the focus is, as a keyboard does.
const press = (page, key) => page.keyboard.press(key);

// Whether each of `selectors` is what a tap at its centre reaches (nothing covers it).
const reachable = (page, selectors) => page.evaluate((sels) => sels.map((sel) => {
  const e = document.querySelector(sel);
  const b = e.getBoundingClientRect();
  const at = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
  return b.width > 0 && b.bottom <= window.innerHeight && (at === e || e.contains(at));
}), selectors);

// The bar's controls a visitor sees now, by id.
const barShows = (page) => page.evaluate(() => (document.getElementById('bar').classList.contains('shown')
  ? [...document.querySelectorAll('#bar button, #bar select, #bar input, #bar a')]
    .filter((e) => e.getClientRects().length > 0).map((e) => e.id) : []));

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
    await t.test('plays: click, card menu, a scene at 4:3, sharp, with sound; a player\'s keys and bar', async () => {
      const { page, errors, close } = await openPage(browser);
      try {
        assert.strictEqual((await state(page)).state, 'waiting');
        // A first visit: neither way to play chosen for the visitor, the focus on the warning,
        // and Tab goes through the click screen's controls, never into the hidden bar.
        assert.deepStrictEqual(await page.evaluate(() => [document.activeElement.id,
          document.querySelectorAll('#choices .chosen').length]), ['warning', 0]);
        await press(page, 'Enter');  // plays no way the visitor did not choose
        assert.strictEqual((await state(page)).state, 'waiting');
        const tabbed = [];
        for (let i = 0; i < 6; ++i) {
          await press(page, 'Tab');
          tabbed.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
        }
        assert.deepStrictEqual(tabbed.slice(0, 3), ['start-reduced', 'start', 'chapter']);
        assert.ok(!(await page.evaluate(() => document.getElementById('bar').contains(document.activeElement))), tabbed.join(' '));
        assert.strictEqual(await page.evaluate(() => document.getElementById('bar').classList.contains('shown')), false);
        // Both downloads counted into the bar, in bytes, while the click screen shows; the bar
        // and the status are named in the accessibility tree.
        await page.waitForFunction(() => document.getElementById('load-text').textContent.startsWith('Loaded'), null,
          { timeout: 60000 });
        const bar = await page.evaluate(() => [document.getElementById('load-bar').value, document.getElementById('load-bar').max,
          window.q71Files['demo.wasm'].size + window.q71Files['q71.pack'].size]);
        assert.ok(bar[0] === bar[1] && bar[1] === bar[2] && bar[2] > 1e6, String(bar));
        assert.strictEqual(await page.getByRole('progressbar', { name: 'Loading the demo' }).count(), 1);
        assert.strictEqual(await page.getByRole('status').textContent(), 'Loaded: ready to play.');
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
        // The scene by its name, the time of the show; the canvas says what it shows.
        assert.deepStrictEqual(await page.evaluate(() => [document.getElementById('status').textContent,
          /^0:\d\d \/ 4:44$/.test(document.getElementById('time').textContent), document.getElementById('screen').getAttribute('aria-label')]),
        ['Glow', true, "The demo's picture: Glow"]);
        // A click where the hidden bar's End sits shows the bar and presses nothing.
        await page.waitForFunction(() => !document.getElementById('bar').classList.contains('shown'), null, { timeout: 5000 });
        const end = await page.evaluate(() => {
          const r = document.getElementById('end').getBoundingClientRect();
          return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        });
        await page.mouse.click(end.x, end.y);
        await page.waitForTimeout(300);
        assert.strictEqual((await state(page)).state, 'running', 'the hidden End took no click');
        assert.ok((await barShows(page)).includes('end'));
        // The page's keys: none of them reaches the demo (which ends at any key, as made).
        await page.mouse.move(0, 0);
        await press(page, 'm');
        assert.deepStrictEqual(await page.evaluate(() => [window.q71.volume(), localStorage.getItem('q71.muted')]), [0, '1']);
        await press(page, 'm');
        assert.strictEqual(await page.evaluate(() => window.q71.volume()), 1);
        await press(page, 'Escape');
        await press(page, 'f');
        await page.waitForFunction(() => !!document.fullscreenElement, null, { timeout: 5000 });
        await press(page, 'f');
        await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: 5000 });
        await press(page, 'k');
        await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
        await press(page, 'k');
        await page.waitForFunction(() => !document.title.includes('paused'), null, { timeout: 5000 });
        // Tab reaches the bar's controls; Space, with the seek bar focused, still pauses.
        await page.waitForTimeout(500);
        await page.mouse.click(640, 300);  // Tab goes on from the picture
        await press(page, 'Tab');
        assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'seek');
        assert.ok((await barShows(page)).includes('seek'));
        await press(page, 'Space');
        await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
        await press(page, 'Space');
        await page.waitForFunction(() => !document.title.includes('paused'), null, { timeout: 5000 });
        await page.evaluate(() => document.activeElement.blur());
        assert.strictEqual((await state(page)).state, 'running', 'no page key ended the show');
        // Pause or F9: the clock, the music and the picture stand, a mark on the picture, and the
        // title and the bar say so (the bar stays, even when the mouse moved just before).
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
          document.getElementById('status').textContent, document.getElementById('paused-mark').hidden]),
        [true, 'Paused: Space or k goes on', false]);
        await page.mouse.move(20, 20);  // the bar with the status line shows
        await page.screenshot({ path: path.join(shots, 'paused.png') });
        // Sharpness, measured on this still frame with the bar and the mark out of the way: only
        // the canvas's own pixels are in the picture, whatever the machine's speed.
        const box = await page.evaluate(() => {
          document.getElementById('bar').style.visibility = 'hidden';
          document.getElementById('paused-mark').style.visibility = 'hidden';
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
        await page.evaluate(() => { document.getElementById('screen').style.imageRendering = ''; });
        // At 1920 x 1080 the whole-number scale: 4 x 5 pixels for each picture pixel, centred.
        await page.setViewportSize({ width: 1920, height: 1080 });
        await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width !== 1280 ||
          document.getElementById('screen').getBoundingClientRect().height !== 960, null, { timeout: 5000 });
        const even = await page.evaluate(() => {
          const r = document.getElementById('screen').getBoundingClientRect();
          return [r.x, r.y, r.width, r.height];
        });
        assert.deepStrictEqual(even, [320, 40, 1280, 1000]);
        const evenShare = await blurredShare(page, await page.screenshot({ path: path.join(shots, 'scene-1920.png') }));
        assert.ok(evenShare < 0.001, `sharp at 4 x 5: ${evenShare}`);
        await page.evaluate(() => {
          document.getElementById('bar').style.visibility = '';
          document.getElementById('paused-mark').style.visibility = '';
        });
        await page.setViewportSize({ width: 1280, height: 960 });
        const stillAfter = await state(page);
        assert.strictEqual(stillAfter.frames, held.frames, 'the measured frame was a still one');
        await page.keyboard.press('Pause');
        await page.waitForFunction(() => !document.title.includes('paused'), null, { timeout: 5000 });
        await page.waitForTimeout(1000);
        const going = await state(page);
        assert.ok(going.frames > still.frames + 30, `frames again: ${still.frames} then ${going.frames}`);
        assert.strictEqual(going.audio, 'running');
        assert.strictEqual(await page.evaluate(() => document.getElementById('paused-mark').hidden), true);
        // Fullscreen by the button and by F11 (the page's own key: the demo never sees it).
        await page.mouse.move(10, 10);
        await page.click('#full');
        await page.waitForFunction(() => !!document.fullscreenElement, null, { timeout: 5000 });
        await page.keyboard.press('F11');
        await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: 5000 });
        // → : the next chapter, said on the way, nothing drawn until it is there, the card's
        // answer kept (no menu again).
        await page.evaluate(() => document.activeElement.blur());
        await press(page, 'ArrowRight');
        assert.strictEqual(await page.textContent('#going-text'), 'Going to Shuffled object…');
        const drawnOnTheWay = page.evaluate(() => new Promise((resolve) => {
          const c = document.getElementById('screen');
          const look = () => {
            if (!window.q71.going) return resolve(false);
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) return resolve(true);
            requestAnimationFrame(look);
          };
          look();
        }));
        await page.waitForFunction(() => window.q71.scene === 'ShuffledObjectScene' && !window.q71.going, null, { timeout: 60000 });
        assert.strictEqual(await drawnOnTheWay, false, 'the canvas stayed black on the way');
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args), ['--data', '/data', '--keys', '5', '--start', '2']);
        assert.strictEqual((await page.evaluate(() => window.q71.said)).filter((l) => l.startsWith('The demo asks for a sound card')).length,
          1, 'no menu again');
        await assertPlays(page, 'the show plays on from there');
        // Said aloud, in order: loading, the menu, playing, the scenes, paused, the jump.
        const said = await page.evaluate(() => window.q71.said);
        for (const line of ['Loading', 'Playing', 'Glow', 'Paused', 'Going to Shuffled object', 'Shuffled object'])
          assert.ok(said.includes(line), `"${line}" said: ${JSON.stringify(said)}`);
        // A key of the demo's own ends the show, as made: the end says so, no exit code, and the
        // bar keeps only what still applies.
        await press(page, 'x');
        await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 30000 });
        assert.strictEqual(await page.textContent('#status'), 'The show has ended.');
        assert.strictEqual(await page.getByRole('status').textContent(), 'The show has ended.');
        const left = await barShows(page);
        assert.ok(left.includes('again') && left.includes('jump') && !left.includes('pause') && !left.includes('end'), left.join(' '));
        assert.deepStrictEqual(errors, []);
      } finally {
        await close();
      }
    });

    await t.test('phones with touch: the click screen and the menu fit, the menu answered by a tap, the picture fits, rotated too', async () => {
      for (const [width, height, scale] of [[360, 640, 2], [390, 844, 3]]) {
        const { page, errors, close } = await openPage(browser);
        try {
          const cdp = await page.context().newCDPSession(page);
          // Playwright's own viewport set first, so that it puts back no other when it re-applies it.
          const phone = async (w, h) => {
            await page.setViewportSize({ width: w, height: h });
            await cdp.send('Emulation.setDeviceMetricsOverride', { width: w, height: h, deviceScaleFactor: scale, mobile: true,
              screenOrientation: { type: w < h ? 'portraitPrimary' : 'landscapePrimary', angle: w < h ? 0 : 90 } });
          };
          await phone(width, height);
          await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
          await cdp.send('Emulation.setEmitTouchEventsForMouse', { enabled: true, configuration: 'mobile' });
          await page.waitForFunction((w) => window.visualViewport.width === w, width, { timeout: 5000 });
          const tapAt = async (r) => {
            await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [r] });
            await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
          };
          const centre = (selector) => page.evaluate((sel) => {
            const b = document.querySelector(sel).getBoundingClientRect();
            return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
          }, selector);
          const tap = async (selector) => tapAt(await centre(selector));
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
          // The click screen: the title at the top, the rest reached by scrolling; hints for
          // touch, no key names.
          assert.ok((await page.evaluate(() => document.querySelector('h1').getBoundingClientRect().top)) >= 0, 'the title is on the screen');
          assert.deepStrictEqual(await page.evaluate(() => [...document.querySelectorAll('#start-screen p, #start-screen small')]
            .filter((e) => e.getClientRects().length && /F11|F9|Space|Tab/.test(e.textContent)).map((e) => e.id || e.className)), []);
          assert.strictEqual(await page.isVisible('.touch-hint'), true);
          await page.screenshot({ path: path.join(shots, `phone-${width}-warning.png`) });
          await page.evaluate(() => document.getElementById('start').scrollIntoView({ block: 'center' }));
          assert.deepStrictEqual(await reachable(page, ['#start', '#start-reduced', '#chapter']), [true, true, true]);
          await tap('#start');
          await page.waitForFunction(() => window.q71.screenText.includes('Select Sound Card'), null, { timeout: 60000 });
          await page.waitForSelector('#menu button');
          assert.deepStrictEqual(await page.$$eval('#menu button', (bs) => bs.map((b) => b.textContent)),
            ['1. Gravis Ultrasound', '2. Sound Blæster 1.0', '3. Sound Blæster 2.0', '4. Sound Blæster Pro',
              '5. Sound Blæster 16', '6. Pro Audio Spectrum']);
          // Every choice reached by a tap, the bar shown too; the DOS line explained; no field.
          await tapAt({ x: 5, y: 5 });
          await page.waitForTimeout(600);
          const choices = await reachable(page, [1, 2, 3, 4, 5, 6].map((n) => `#menu button:nth-child(${n})`));
          assert.deepStrictEqual(choices, [true, true, true, true, true, true], 'every menu choice reached');
          assert.ok(await page.evaluate(() => document.getElementById('menu-choices').getBoundingClientRect().bottom <=
            document.getElementById('bar').getBoundingClientRect().top), 'the bar covers no part of a choice');
          assert.match(await page.textContent('#menu-note'), /"DEMO -S" is for DOS/);
          assert.strictEqual(await page.locator('#bar input[type=text], #bar input:not([type])').count(), 0);
          await fits(width);
          await page.screenshot({ path: path.join(shots, `phone-${width}-menu.png`) });
          await tap('#menu button:nth-child(5)');
          await page.waitForFunction(() => window.q71.scene === 'GlowCopiesScene', null, { timeout: 60000 });
          assert.strictEqual(await page.isVisible('#menu'), false);
          await assertPlays(page, 'the show plays');
          await fits(width);
          await page.screenshot({ path: path.join(shots, `phone-${width}-portrait.png`) });
          if (width === 390) {
            await phone(844, 390);  // rotated
            await page.waitForFunction(() => window.devicePixelRatio === 3 && window.visualViewport.width === 844, null,
              { timeout: 5000 });
            // Resize events come before the next frame's paint.
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
            await fits(520, 390);  // as large as the screen allows at 4:3
          }
          // A tap where the hidden bar's End sits shows the bar and ends nothing; then pause by
          // touch, and the end by End: said as the show's end, no exit code.
          await page.waitForFunction(() => !document.getElementById('bar').classList.contains('shown'), null, { timeout: 5000 });
          await tap('#end');
          await page.waitForTimeout(600);
          assert.strictEqual((await state(page)).state, 'running', 'the hidden End took no tap');
          assert.ok((await barShows(page)).includes('end'));
          await tap('#pause');
          await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
          assert.strictEqual(await page.textContent('#status'), 'Paused: Go on plays');
          await page.screenshot({ path: path.join(shots, `phone-${width}-paused.png`) });
          await tap('#end');
          await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 30000 });
          assert.strictEqual(await page.textContent('#status'), 'The show has ended.');
          await page.screenshot({ path: path.join(shots, `phone-${width}-ended.png`) });
          assert.deepStrictEqual(errors, []);
        } finally {
          await close();
        }
      }
    });

    await t.test('the warning, reduced flashing chosen and remembered, a chapter and a moment from the bar, again', async () => {
      // The visitor asked the system for reduced motion: reduced flashing chosen for them and
      // focused, the warning its description.
      const { page, errors, close } = await openPage(browser, {}, '?keys=5&start=9&speed=2',
        (p) => p.emulateMedia({ reducedMotion: 'reduce' }));
      try {
        await page.setViewportSize({ width: 1920, height: 1080 });
        assert.match(await page.textContent('#warning'), /Photosensitivity warning.*flashes/s);
        assert.deepStrictEqual(await page.evaluate(() => [document.activeElement.id, document.querySelector('.chosen').id]),
          ['start-reduced', 'start-reduced']);
        const focused = page.getByRole('button', { name: 'Play with reduced flashing' });
        assert.match(await focused.getAttribute('aria-describedby'), /warning/);
        assert.strictEqual(await page.textContent('#problems'),
          'Not understood in the address: start=9 (a scene from 1 to 7, closing, or a moment such as 2:31.5 or 151.5); speed (not one of headless, keys, start, reduce-flashing).');
        const chapters = await page.$$eval('#chapter option', (os) => os.map((o) => o.value + ' ' + o.textContent));
        assert.deepStrictEqual(chapters, [' the beginning', '1 Glow', '2 Shuffled object', '3 Balls over the zoom',
          '4 Embossed logo', '5 Flight', '6 Height field', '7 Twin balls', 'closing Closing']);
        await page.screenshot({ path: path.join(shots, 'warning.png') });
        await page.waitForFunction(() => document.getElementById('load-text').textContent.startsWith('Loaded'), null,
          { timeout: 60000 });
        await press(page, 'Enter');  // the chosen way
        await page.waitForFunction(() => window.q71.state === 'running', null, { timeout: 60000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args), ['--data', '/data', '--keys', '5', '--reduce-flashing']);
        // A chapter from the bar: the run ends and the next starts there, as --start does.
        await page.selectOption('#jump', '5');
        await page.waitForFunction(() => window.q71.scene === 'KeyframedFlightScene' && !window.q71.going, null, { timeout: 120000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args),
          ['--data', '/data', '--keys', '5', '--start', '5', '--reduce-flashing']);
        assert.strictEqual((await assertPlays(page, 'the show plays on from there')).audio, 'running');
        assert.match(await page.textContent('#time'), /^3:2\d \/ 4:44$/);
        // ← near a chapter's start: the chapter before.
        await press(page, 'ArrowLeft');
        assert.strictEqual(await page.textContent('#going-text'), 'Going to Embossed logo…');
        await page.waitForFunction(() => window.q71.scene === 'EmbossedLogoScene' && !window.q71.going, null, { timeout: 120000 });
        // A moment from the seek bar: --start SECONDS, what is coming said over black.
        await page.evaluate(() => {
          const seek = document.getElementById('seek');
          seek.value = '250';
          seek.dispatchEvent(new Event('input'));
          seek.dispatchEvent(new Event('change'));
        });
        assert.strictEqual(await page.textContent('#going-text'), 'Going to 4:10 (Height field)…');
        assert.deepStrictEqual(await page.evaluate(() => window.q71.going), { start: '250', name: '4:10 (Height field)', to: 250 });
        await page.waitForFunction(() => (window.q71.args || []).includes('250'), null, { timeout: 60000 });
        assert.deepStrictEqual(await page.evaluate(() => window.q71.args),
          ['--data', '/data', '--keys', '5', '--start', '250', '--reduce-flashing']);
        await page.waitForFunction(() => !window.q71.going, null, { timeout: 120000 });
        // Until the program takes a moment, it refuses one: the page says it could not go there.
        if ((await state(page)).state === 'ended') {
          assert.match(await page.evaluate(() => window.q71.printed.join('\n')), /--start/);
          assert.strictEqual(await page.textContent('#status'), 'The show could not go to 4:10 (Height field); it has ended.');
          await page.click('#again');
        } else {
          assert.strictEqual((await state(page)).scene, 'HeightFieldScene');
          assert.match(await page.textContent('#time'), /^4:1\d \/ 4:44$/);
          // To the end by a key of the demo's (each scene then draws one frame), then once more
          // without a reload.
          await press(page, 'x');
          await page.waitForFunction(() => window.q71.state === 'ended', null, { timeout: 120000 });
          assert.strictEqual((await state(page)).audio, 'none', 'the sound is closed at the end');
          await page.click('#again');
        }
        await page.waitForFunction(() => window.q71.args !== null && !window.q71.args.includes('250'), null, { timeout: 60000 });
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
          if (overrides[served('demo.wasm')] === null) {  // said before the click, with a retry
            await page.waitForSelector('#load-problem:not([hidden])', { timeout: 30000 });
            assert.match(await page.textContent('#load-problem-text'), /The program demo\.[0-9a-f]{10}\.wasm did not load \(HTTP 404/);
            assert.match(await page.getByRole('status').textContent(), /did not load.*Try again/);
          }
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

    await t.test('a download that stalls: given up after its bound, said with a retry that loads it', async () => {
      let answer = null;  // the program's download, held until the test lets it go
      const held = [];    // the answers held (the service worker's copy asks too)
      const wasm = fs.readFileSync(path.join(site, fileOf(site, 'demo.wasm')));
      const stall = (req, res) => {
        if (answer) return answer(req, res);
        res.writeHead(200, { 'Content-Type': 'application/wasm' });
        res.write(wasm.subarray(0, 1000));  // then nothing more
        held.push(res);
      };
      const { page, errors, close } = await openPage(browser, { [served('demo.wasm')]: stall }, '?keys=5',
        (p) => p.addInitScript(() => { window.q71StallMs = 1500; }));
      try {
        await page.waitForSelector('#load-problem:not([hidden])', { timeout: 30000 });
        assert.match(await page.textContent('#load-problem-text'), /did not load \(nothing came for 1\.5 seconds\)/);
        answer = (req, res) => res.writeHead(200, { 'Content-Type': 'application/wasm' }).end(wasm);
        for (const res of held) res.destroy();
        await page.click('#retry');
        await page.waitForFunction(() => document.getElementById('load-text').textContent.startsWith('Loaded'), null,
          { timeout: 30000 });
        assert.strictEqual(await page.isVisible('#load-problem'), false);
        await page.click('#start');
        await page.waitForFunction(() => window.q71.scene !== '', null, { timeout: 60000 });
        assert.deepStrictEqual(errors, []);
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
