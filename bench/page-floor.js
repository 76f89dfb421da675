// What showing a picture costs headless Chromium with nothing else on the page: the floor under
// the page's own figure in the scenes (bench/page-cpu.js). A bare page with a 320 x 200 canvas
// laid out as the demo's page lays it out at 1920 x 1080 (1280 x 1000, sharp), in four ways:
//   idle     nothing changes
//   frames   a requestAnimationFrame callback each display frame, nothing drawn
//   picture  a new 320 x 200 picture put into the canvas each display frame, as the page does
//   small    the same, the canvas shown at 320 x 200 (no scaling)
// Prints % of one core for the whole browser and by process, and the frames a second.
//   NODE_PATH=~/.cache/q71-web/npm/node_modules node bench/page-floor.js [SECONDS]
'use strict';
const http = require('http');
const { sample, percent, launch } = require('./chromium-cpu.js');

const seconds = Number(process.argv[2] || 10);
const Page = `<!doctype html><html><head><style>
html, body { margin: 0; width: 100%; height: 100%; background: #000; overflow: hidden; }
canvas { position: fixed; image-rendering: pixelated; }
</style></head><body><canvas id="c" width="320" height="200"></canvas><script>
const mode = location.hash.slice(1);
const c = document.getElementById('c');
const [w, h] = mode === 'small' ? [320, 200] : [1280, 1000];
Object.assign(c.style, { width: w + 'px', height: h + 'px', left: (1920 - w) / 2 + 'px', top: (1080 - h) / 2 + 'px' });
const g = c.getContext('2d', { alpha: false });
const image = new ImageData(320, 200);
const px = new Uint32Array(image.data.buffer);
window.frames_ = 0;
function frame() {
  ++window.frames_;
  if (mode !== 'frames') {
    const v = (window.frames_ * 2654435761) >>> 0;
    for (let i = 0; i < px.length; ++i) px[i] = 0xff000000 | ((i + window.frames_) * v & 0xffffff);
    g.putImageData(image, 0, 0);
  }
  requestAnimationFrame(frame);
}
if (mode !== 'idle') requestAnimationFrame(frame);
</script></body></html>`;

(async () => {
  const server = http.createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end(Page));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { browser, pid } = await launch();
  try {
    for (const mode of ['idle', 'frames', 'picture', 'small']) {
      const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/#${mode}`);
      await page.waitForTimeout(1500);
      const a = sample(pid), f0 = await page.evaluate(() => window.frames_), t0 = Date.now();
      await page.waitForTimeout(seconds * 1000);
      const b = sample(pid), f1 = await page.evaluate(() => window.frames_), dt = (Date.now() - t0) / 1000;
      const { pct, total } = percent(a, b, dt);
      console.log(`${mode.padEnd(8)} total ${total.toFixed(1).padStart(5)}  renderer ${pct('renderer').toFixed(1).padStart(5)}` +
        `  gpu ${pct('gpu').toFixed(1).padStart(5)}  fps ${((f1 - f0) / dt).toFixed(1)}`);
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
