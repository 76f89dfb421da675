// The page's CPU in headless Chromium, per process and per thread, in each phase of a visit:
// the click screen, the sound-card menu, the scenes, paused, after the end. Counted from /proc
// (user + system time of every process the browser started), so it is what the machine spends,
// whatever the page says. A measurement, not a test: docs/performance.md has its figures.
//   scripts/web && NODE_PATH=~/.cache/q71-web/npm/node_modules node bench/page-cpu.js [SECONDS]
// SITE (default build-web/site), VIEWPORT (1920x1080), QUERY (?...), PROFILE=FILE (a sampled
// profile of the renderer's main thread in the scenes), SCENES=6,7 (the scenes measured after the
// first, reached by the bar's chapters), FULL=1 (the whole show, window by window).
// Prints % of one core for the whole page, the renderer, the GPU process and the audio service,
// the busiest threads, and the page's frames a second.
'use strict';
const fs = require('fs');
const path = require('path');
const { sample, percent, launch } = require('./chromium-cpu.js');

const root = path.resolve(__dirname, '..');
const site = path.resolve(process.env.SITE || path.join(root, 'build-web/site'));
const { serve } = require(path.join(root, 'web/serve.js'));
const seconds = Number(process.argv[2] || 10);
const query = process.env.QUERY || '';

// A sampled profile of the renderer's main thread for `seconds`: self time by function.
async function profile(page, file) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await page.waitForTimeout(seconds * 1000);
  const { profile: prof } = await cdp.send('Profiler.stop');
  fs.writeFileSync(file, JSON.stringify(prof));
  const self = new Map();
  const byId = new Map(prof.nodes.map((n) => [n.id, n]));
  const dts = prof.timeDeltas;
  let all = 0;
  prof.samples.forEach((id, i) => {
    const n = byId.get(id);
    const f = n.callFrame;
    const name = (f.functionName || '(anonymous)') + ' ' + (f.url ? path.basename(f.url) : '');
    const dt = dts[i + 1] || 0;
    self.set(name, (self.get(name) || 0) + dt);
    all += dt;
  });
  const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.TOP || 30));
  console.log('profile (self time, % of the window):');
  for (const [name, t] of top) console.log(`  ${(t / all * 100).toFixed(1).padStart(5)}  ${name}`);
}

async function measure(label, browserPid, page) {
  const f0 = await page.evaluate(() => window.q71.frames);
  const a = sample(browserPid);
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const b = sample(browserPid);
  const dt = (Date.now() - t0) / 1000;
  const f1 = await page.evaluate(() => window.q71.frames);
  const { pct, total, threads } = percent(a, b, dt);
  const scene = await page.evaluate(() => window.q71.scene);
  console.log(`${label.padEnd(10)} total ${total.toFixed(1).padStart(5)}  renderer ${pct('renderer').toFixed(1).padStart(5)}` +
    `  gpu ${pct('gpu').toFixed(1).padStart(5)}  audio ${pct('audio').toFixed(1).padStart(4)}  browser ${pct('browser').toFixed(1).padStart(4)}` +
    `  fps ${((f1 - f0) / dt).toFixed(1)}  (${scene})`);
  console.log('           ' + threads.join(', '));
  return { label, total, renderer: pct('renderer'), gpu: pct('gpu'), audio: pct('audio') };
}

(async () => {
  const { browser, pid } = await launch(process.env.CHROME_ARGS ? process.env.CHROME_ARGS.split(' ') : []);
  const server = await serve(site, 0);
  const [vw, vh] = (process.env.VIEWPORT || '1920x1080').split('x').map(Number);
  const context = await browser.newContext({ viewport: { width: vw, height: vh } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e));
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
    await page.waitForTimeout(1000);
    await measure('start', pid, page);  // the click screen
    await page.click('#start');
    await page.waitForFunction(() => window.q71.screenText.includes('Select Sound Card'), null, { timeout: 60000 });
    await page.waitForTimeout(500);
    await measure('menu', pid, page);
    await page.keyboard.press('5');
    await page.waitForFunction(() => window.q71.scene === 'GlowCopiesScene', null, { timeout: 60000 });
    const rows = [];
    rows.push(await measure('scenes', pid, page));
    // Other scenes, reached by the bar's chapters (SCENES=6,7 by default: the height field and
    // the twin balls); none with SCENES=none.
    for (const n of (process.env.SCENES || '6,7').split(',').filter((n) => n && n !== 'none')) {
      await page.mouse.move(20, 20 + rows.length);  // the bar shows
      await page.selectOption('#jump', n);
      await page.waitForFunction(() => !window.q71.going && window.q71.state === 'running', null, { timeout: 120000 });
      await page.waitForTimeout(1000);
      rows.push(await measure('scene ' + n, pid, page));
    }
    if (process.env.PROFILE) await profile(page, process.env.PROFILE);
    await page.keyboard.press('F9');
    await page.waitForFunction(() => document.title.includes('paused'), null, { timeout: 5000 });
    await page.waitForTimeout(500);
    await measure('paused', pid, page);
    await page.keyboard.press('F9');
    if (process.env.FULL) {  // the whole show, window by window, each named by its scene
      while ((await page.evaluate(() => window.q71.scene)) !== 'Closing' &&
             (await page.evaluate(() => window.q71.state)) === 'running')
        rows.push(await measure('show', pid, page));
      const t = rows.reduce((n, r) => n + r.total, 0) / rows.length;
      console.log(`show mean  total ${t.toFixed(1)}  max ${Math.max(...rows.map((r) => r.total)).toFixed(1)}`);
    }
    // To the end: a key of the demo's ends the show (the closing picture, then the closing text).
    for (let i = 0; i < 200 && (await page.evaluate(() => window.q71.state)) !== 'ended'; ++i) {
      await page.keyboard.press('x');
      await page.waitForTimeout(500);
    }
    await page.waitForTimeout(3000);
    await measure('ended', pid, page);
    if (process.env.SHOT) await page.screenshot({ path: process.env.SHOT });
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
