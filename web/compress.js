// Writes NAME.gz and NAME.br beside each file of the site that gains from it (web/serve.js and
// other static servers send them in place of NAME):
//   node web/compress.js SITE_DIR   (scripts/web runs it)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const dir = process.argv[2];
const Skip = /\.(gz|br|png|ico)$/;
let raw = 0, gz = 0, br = 0;
for (const name of fs.readdirSync(dir)) {
  const file = path.join(dir, name);
  if (Skip.test(name) || !fs.statSync(file).isFile()) continue;
  const bytes = fs.readFileSync(file);
  const g = zlib.gzipSync(bytes, { level: 9 });
  const b = zlib.brotliCompressSync(bytes, { params: {
    [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } });
  raw += bytes.length;
  if (g.length < bytes.length * 0.9) { fs.writeFileSync(file + '.gz', g); gz += g.length; } else gz += bytes.length;
  if (b.length < bytes.length * 0.9) { fs.writeFileSync(file + '.br', b); br += b.length; } else br += bytes.length;
}
console.log(`${dir}: ${raw} bytes, ${gz} as gzip, ${br} as brotli`);
