// Jumps on the page in headless Chromium: the time from the click on the click screen to the
// first frame of a chapter or a moment the address asks for (?keys=5&start=...), against the
// page's plain start (the first frame of the opening picture). The page's pack holds the saved
// states scripts/web made, so the jump goes on from them. A measurement, not a test.
//   scripts/web && NODE_PATH=~/.cache/q71-web/npm/node_modules node bench/page-seek.js [ROUNDS]
// SITE (default build-web/site), ONLY (one target's label). Prints each target's best and median of ROUNDS (default 3).
'use strict';
const path = require('path');
const { launch } = require('./chromium-cpu.js');

const root = path.resolve(__dirname, '..');
const site = path.resolve(process.env.SITE || path.join(root, 'build-web/site'));
const { serve } = require(path.join(root, 'web/serve.js'));
const rounds = Number(process.argv[2] || 3);
const only = process.env.ONLY;  // a label: that target alone

// What the address asks for and the scene its first frame is of ('' for a moment: any scene).
const Targets = [
  ['the beginning', '', 'PictureTransition'],
  ['chapter 1', '1', 'GlowCopiesScene'],
  ['chapter 4', '4', 'EmbossedLogoScene'],
  ['chapter 7', '7', 'PulsingBallsScene'],
  ['closing', 'closing', 'Closing'],
  ['moment 1:08.5', '1:08.5', ''],
  ['moment 2:31.5', '2:31.5', ''],
  ['moment 4:30', '4:30', ''],
  ['moment 3:42', '3:42', ''],  // late in the flight, which keeps no states within: the longest way
];

// Seconds from the click to the first frame shown of the target: the first frame the page gets
// once its title no longer says it is skipping ahead.
async function once(browser, port, start, scene) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  const page = await context.newPage();
  try {
    await page.goto(`http://127.0.0.1:${port}/?keys=5&reduce-flashing=1${start ? '&start=' + start : ''}`);
    await page.waitForSelector('#start', { state: 'visible' });
    await page.waitForTimeout(300);
    const t0 = Date.now();
    await page.click('#start');
    await page.waitForFunction((want) => window.q71.frames > 0 && !document.title.includes('skipping') &&
      window.q71.scene !== '' && (!want || window.q71.scene === want), scene, { timeout: 120000, polling: 'raf' });
    return (Date.now() - t0) / 1000;
  } finally {
    await context.close();
  }
}

(async () => {
  const { browser } = await launch([]);
  const server = await serve(site, 0);
  const port = server.address().port;
  try {
    console.log('target'.padEnd(16) + 'best s   median s   (click to first frame, ' + rounds + ' rounds)');
    for (const [label, start, scene] of Targets.filter(([l]) => !only || l === only)) {
      const times = [];
      for (let k = 0; k < rounds; ++k) times.push(await once(browser, port, start, start && scene));
      times.sort((a, b) => a - b);
      console.log(label.padEnd(16) + times[0].toFixed(2).padStart(6) + times[Math.floor(times.length / 2)].toFixed(2).padStart(11));
    }
  } finally {
    await browser.close();
    server.close();
  }
})();
