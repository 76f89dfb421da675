// Makes a directory of the page's files ready to publish, in place:
//   node web/publish.js SITE_DIR   (scripts/web runs it)
// Each file but index.html is renamed after its content (demo.wasm -> demo.1a2b3c4d5e.wasm), so
// that a browser may keep it for good and an update can never mix old and new files;
// index.html is pointed at the new names and carries their sizes (window.q71Files), files.json
// lists them for other programs (web/node-run.js, the tests), sw.js (the service worker that
// keeps a copy for offline play) is written with the list and a version made from it, and
// NAME.gz and NAME.br are written beside each file that gains from it.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

// The files renamed, as the page and the program ask for them.
const Named = ['q71.css', 'pack.js', 'demo.js', 'q71.js', 'worklet.js', 'demo.wasm', 'q71.pack'];
// A content-named file: NAME.HASH.EXT, the hash 10 hex digits (web/serve.js tells them so).
const HashLength = 10;

function hashed(name, bytes) {
  const hash = crypto.createHash('sha256').update(bytes).digest('hex').slice(0, HashLength);
  const ext = path.extname(name);
  return name.slice(0, -ext.length) + '.' + hash + ext;
}

function compress(dir, name) {
  const file = path.join(dir, name);
  const bytes = fs.readFileSync(file);
  const g = zlib.gzipSync(bytes, { level: 9 });
  const b = zlib.brotliCompressSync(bytes, { params: {
    [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } });
  if (g.length < bytes.length * 0.9) fs.writeFileSync(file + '.gz', g);
  if (b.length < bytes.length * 0.9) fs.writeFileSync(file + '.br', b);
}

function publish(dir) {
  const files = {};
  for (const name of Named) {
    const from = path.join(dir, name);
    if (!fs.existsSync(from)) throw new Error(`${from} is missing`);
    const bytes = fs.readFileSync(from);
    const file = hashed(name, bytes);
    fs.renameSync(from, path.join(dir, file));
    files[name] = { file, size: bytes.length };
  }
  fs.writeFileSync(path.join(dir, 'files.json'), JSON.stringify(files, null, 1) + '\n');

  // The page: its styles and scripts by their new names, the list inline (one request less).
  let page = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const list = '<script>window.q71Files = ' + JSON.stringify(files) + ';</script>';
  if (!page.includes('<script src="files.js"></script>')) throw new Error('index.html has no files.js line');
  page = page.replace('<script src="files.js"></script>', list);
  for (const name of ['q71.css', 'pack.js', 'demo.js', 'q71.js']) {
    const attr = name.endsWith('.css') ? 'href' : 'src';
    const before = `${attr}="${name}"`;
    if (!page.includes(before)) throw new Error(`index.html does not name ${name}`);
    page = page.replace(before, `${attr}="${files[name].file}"`);
  }
  fs.writeFileSync(path.join(dir, 'index.html'), page);

  // The service worker: the files it keeps, and a version that changes with any of them (and
  // with the page), so that a browser takes the new one.
  const version = crypto.createHash('sha256').update(page).digest('hex').slice(0, HashLength);
  let worker = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
  const marker = "const Version = '', Files = [];";
  if (!worker.includes(marker)) throw new Error('sw.js has no line for its version and files');
  worker = worker.replace(marker, `const Version = '${version}', Files = ${JSON.stringify(Object.values(files).map((f) => f.file))};`);
  fs.writeFileSync(path.join(dir, 'sw.js'), worker);

  for (const name of fs.readdirSync(dir))
    if (!/\.(gz|br)$/.test(name) && fs.statSync(path.join(dir, name)).isFile()) compress(dir, name);
  return { files, version };
}

// The file a site has for NAME ('demo.wasm', ...): its content-named copy, or NAME itself in a
// directory that was not published.
function fileOf(dir, name) {
  try {
    const files = JSON.parse(fs.readFileSync(path.join(dir, 'files.json'), 'utf8'));
    if (files[name]) return files[name].file;
  } catch (e) {
    // not published
  }
  return name;
}

module.exports = { publish, fileOf, HashLength };

if (require.main === module) {
  const dir = process.argv[2];
  if (!dir || dir === '--help') {
    console.error('usage: node web/publish.js SITE_DIR');
    process.exit(2);
  }
  try {
    const { version } = publish(dir);
    console.log(`${dir}: published, version ${version}`);
  } catch (e) {
    console.error(`publish: ${e.message}`);
    process.exit(1);
  }
}
