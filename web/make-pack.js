// Writes the data pack of a data directory: node make-pack.js DATA_DIR OUT_FILE
'use strict';
const fs = require('fs');
const path = require('path');
const pack = require('./pack.js');

const [dir, out] = process.argv.slice(2);
if (!dir || !out) {
  console.error('usage: node make-pack.js DATA_DIR OUT_FILE');
  process.exit(2);
}
const files = fs.readdirSync(dir)
  .filter((name) => !name.startsWith('.') && fs.statSync(path.join(dir, name)).isFile())
  .sort()
  .map((name) => ({ name, bytes: fs.readFileSync(path.join(dir, name)) }));
fs.writeFileSync(out + '.part', pack.write(files));
fs.renameSync(out + '.part', out);
console.log(`${out}: ${files.length} files`);
