// Runs the web build under node, as the page runs it, with the demo's own options:
//   node --no-experimental-fetch web/node-run.js SITE_DIR [options of the demo]...
// The data files come from SITE_DIR's data pack (or --data DIR); the names given to --frame-log,
// --frames, --wav and --data are this machine's paths. The exit code is the demo's.
'use strict';
const fs = require('fs');
const path = require('path');

const [site, ...args] = process.argv.slice(2);
if (!site || site === '--help') {
  console.error('usage: node --no-experimental-fetch web/node-run.js SITE_DIR [demo options]...');
  process.exit(2);
}
const { fileOf } = require('./publish.js');
const Q71 = require(path.resolve(site, fileOf(site, 'demo.js')));
const pack = require(path.resolve(site, fileOf(site, 'pack.js')));

// The machine's files are under /host in the program's file system.
const hostPathOptions = new Set(['--frame-log', '--frames', '--wav', '--record', '--data']);
const mapped = [];
let dataGiven = false;
for (let i = 0; i < args.length; ++i) {
  mapped.push(args[i]);
  if (hostPathOptions.has(args[i]) && i + 1 < args.length) {
    if (args[i] === '--data') dataGiven = true;
    mapped.push('/host' + path.resolve(args[++i]));
  }
}

Q71({
  wasmBinary: fs.readFileSync(path.join(site, fileOf(site, 'demo.wasm'))),
  stdin: () => null,
  print: (text) => process.stdout.write(text + '\n'),
  printErr: (text) => process.stderr.write(text + '\n'),
}).then((mod) => {
  mod.FS.mkdir('/host');
  mod.FS.mount(mod.NODEFS, { root: '/' }, '/host');
  if (!dataGiven) {
    try {
      pack.unpack(fs.readFileSync(path.join(site, fileOf(site, 'q71.pack'))), mod.FS, '/data');
    } catch (e) {
      console.error('q71: the data pack: ' + e.message);
      mod.FS.mkdir('/data');
    }
  }
  mod.callMain((dataGiven ? [] : ['--data', '/data']).concat(mapped));
});
