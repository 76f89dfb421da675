// The web build under node: the data pack, the fixed-step run against the golden frame log, and
// the data-file errors against the native program.
//   SITE=build-web/site NATIVE=build-test/runner/demo DATA=build-web/host/data node --test tests/web
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');

const root = path.resolve(__dirname, '../..');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const data = path.resolve(root, process.env.DATA || 'build-web/host/data');
const native = process.env.NATIVE ? path.resolve(root, process.env.NATIVE) : '';
const pack = require(path.join(root, 'web/pack.js'));
const { publish, fileOf } = require(path.join(root, 'web/publish.js'));
const crypto = require('crypto');

// Runs the web build under node with the demo's options; gives {status, stdout}.
function runWeb(args) {
  const r = spawnSync(process.execPath, ['--no-experimental-fetch', path.join(root, 'web/node-run.js'), site, ...args],
    { encoding: 'utf8', timeout: 600000 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'q71-web-'));
}

// The golden log keeps every 10th frame.
function everyTenth(log) {
  return log.split('\n').filter((line, i) => i === 0 || (line && (Number(line.split('\t')[0]) - 1) % 10 === 0))
    .join('\n') + '\n';
}

test('the data pack', async (t) => {
  const files = [{ name: 'dj2.gdm', bytes: Uint8Array.of(1, 2, 3) }, { name: 'EMPTY.MSE', bytes: new Uint8Array(0) }];
  await t.test('keeps names and bytes', () => {
    const back = pack.read(pack.write(files));
    assert.deepStrictEqual(back.map((f) => [f.name, Array.from(f.bytes)]), [['dj2.gdm', [1, 2, 3]], ['EMPTY.MSE', []]]);
  });
  const good = pack.write(files);
  const bad = [
    ['not a pack', Uint8Array.from('PK\x03\x04 zip', (c) => c.charCodeAt(0)), /not a data pack/],
    ['cut in a file', good.subarray(0, good.length - 2), /cut short/],
    ['cut in a header', good.subarray(0, 8 + 3), /cut short/],
    ['a path for a name', pack.write([{ name: '../x', bytes: new Uint8Array(1) }]), /bad file name/],
    ['a hidden name', pack.write([{ name: '.x', bytes: new Uint8Array(1) }]), /bad file name/],
  ];
  for (const [what, bytes, error] of bad) {
    await t.test('refuses ' + what, () => assert.throws(() => pack.read(bytes), error));
  }
});

test('the fixed-step run gives the golden frame log', () => {
  const dir = tempDir();
  try {
    const log = path.join(dir, 'frames.tsv');
    const r = runWeb(['--headless', '--keys', '5', '--frame-log', log]);
    assert.strictEqual(r.status, 0, r.stderr);
    const golden = fs.readFileSync(path.join(root, 'tests/golden/timeline.tsv'), 'utf8');
    const got = everyTenth(fs.readFileSync(log, 'utf8')).split('\n');
    const want = golden.split('\n');
    const differ = want.filter((line, i) => line !== got[i]).map((line) => line.split('\t').slice(0, 3).join(' '));
    assert.deepStrictEqual(differ, [], `${differ.length} of ${want.length - 2} logged frames differ`);
    assert.strictEqual(got.length, want.length);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A jump goes on from the saved states the site's pack holds (made by the native program): from
// its first frame on the golden run's frames, up to a key a few seconds in that ends it early.
test('a jump to a scene and to a moment goes on from the saved states of the pack: the golden frames', async (t) => {
  const golden = fs.readFileSync(path.join(root, 'tests/golden/timeline.tsv'), 'utf8').trim().split('\n').slice(1);
  const time = (line) => Number(line.split('\t')[1]);
  for (const [start, first] of [['6', (l) => l.split('\t')[2] === 'HeightFieldScene'], ['2:31.55', (l) => time(l) >= 151.55]]) {
    await t.test('--start ' + start, () => {
      const dir = tempDir();
      try {
        const from = golden.findIndex(first);
        const until = time(golden[from]) + 3;
        const log = path.join(dir, 'frames.tsv');
        const r = runWeb(['--headless', '--keys', '5', '--progress', '--start', start, '--key-at', String(until),
          '--frame-log', log]);
        assert.strictEqual(r.status, 0, r.stderr);
        assert.match(r.stderr, /goes on from the saved state of/);
        const got = everyTenth(fs.readFileSync(log, 'utf8')).trim().split('\n').slice(1)
          .filter((line) => time(line) < until - 0.1);
        assert.ok(got.length > 15, `${got.length} logged frames`);
        assert.deepStrictEqual(got, golden.slice(from, from + got.length));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});

test('a bad or missing data file ends as it does natively', { skip: !native && 'NATIVE is not set' }, async (t) => {
  const cases = [
    ['no dj2.gdm', (dir) => fs.rmSync(path.join(dir, 'dj2.gdm')), 'Module does not exist'],
    ['a cut dj2.gdm', (dir) => fs.truncateSync(path.join(dir, 'dj2.gdm'), 100), 'Module is corrupt'],
    ['a dj2.gdm that is no module', (dir) => fs.writeFileSync(path.join(dir, 'dj2.gdm'), Buffer.alloc(4000, 0x5a)),
      'Bad file format ID string'],
    ['a short SB16.MSE', (dir) => fs.writeFileSync(path.join(dir, 'SB16.MSE'), Buffer.from('Q71MSE')),
      'MSE disk read failure'],
  ];
  for (const [what, spoil, message] of cases) {
    await t.test(what, () => {
      const dir = tempDir();
      try {
        for (const name of fs.readdirSync(data)) fs.copyFileSync(path.join(data, name), path.join(dir, name));
        spoil(dir);
        const args = ['--headless', '--keys', '5', '--data', dir];
        const n = spawnSync(native, args, { encoding: 'utf8', timeout: 600000 });
        const w = runWeb(args);
        assert.match(n.stdout, new RegExp(message));
        assert.strictEqual(w.stdout, n.stdout);
        assert.strictEqual(w.status, n.status);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});

test('web/publish.js: files named after their content, the page and the service worker pointed at them', () => {
  const dir = tempDir();
  try {
    for (const name of ['index.html', 'sw.js', 'q71.css', 'q71.js', 'pack.js', 'worklet.js'])
      fs.copyFileSync(path.join(root, 'web', name), path.join(dir, name));
    fs.writeFileSync(path.join(dir, 'demo.js'), 'x'.repeat(3000));
    fs.writeFileSync(path.join(dir, 'demo.wasm'), 'wasm');
    fs.writeFileSync(path.join(dir, 'q71.pack'), 'pack one');
    const hash = (name) => crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, name))).digest('hex').slice(0, 10);
    const first = publish(dir);
    const wasm = first.files['demo.wasm'].file;
    assert.strictEqual(wasm, 'demo.' + hash(wasm) + '.wasm');
    assert.strictEqual(first.files['demo.wasm'].size, 4);
    assert.strictEqual(fileOf(dir, 'q71.pack'), first.files['q71.pack'].file);
    assert.ok(!fs.existsSync(path.join(dir, 'demo.wasm')), 'no file under its plain name');
    const page = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
    for (const name of ['q71.css', 'pack.js', 'demo.js', 'q71.js']) assert.ok(page.includes(`"${first.files[name].file}"`), name);
    assert.ok(page.includes('window.q71Files = ' + JSON.stringify(first.files)));
    const worker = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
    assert.ok(worker.includes(`const Version = '${first.version}', Files = ${JSON.stringify(Object.values(first.files).map((f) => f.file))};`));
    assert.ok(fs.existsSync(path.join(dir, first.files['demo.js'].file + '.br')), 'compressed copies');
    // Another pack, published again from plain names: only its name and the version change.
    for (const [name, { file }] of Object.entries(first.files)) fs.renameSync(path.join(dir, file), path.join(dir, name));
    fs.copyFileSync(path.join(root, 'web/index.html'), path.join(dir, 'index.html'));
    fs.copyFileSync(path.join(root, 'web/sw.js'), path.join(dir, 'sw.js'));
    fs.writeFileSync(path.join(dir, 'q71.pack'), 'pack two');
    const second = publish(dir);
    assert.notStrictEqual(second.files['q71.pack'].file, first.files['q71.pack'].file);
    assert.strictEqual(second.files['demo.wasm'].file, wasm);
    assert.notStrictEqual(second.version, first.version);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
