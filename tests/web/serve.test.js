// The site's server, web/serve.js, started as a program (as nobody when the tests run as root, so
// a file's mode counts) and asked as a browser, or a hostile page, would ask it.
//   node --test tests/web/serve.test.js
'use strict';
const assert = require('assert');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const test = require('node:test');
const zlib = require('zlib');

const asUser = process.getuid() === 0 ? { uid: 65534, gid: 65534 } : {};
// The server as that user may reach it: a checkout in a private folder (a home or a mktemp -d
// of mode 0700) is not, so it runs from a copy in a folder of its own.
const script = (() => {
  const source = path.resolve(__dirname, '../../web/serve.js');
  if (!asUser.uid) return source;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'q71-serve-js-'));
  fs.chmodSync(dir, 0o755);
  const copy = path.join(dir, 'serve.js');
  fs.copyFileSync(source, copy);
  fs.chmodSync(copy, 0o644);
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return copy;
})();

function siteDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'q71-serve-'));
  fs.chmodSync(dir, 0o755);
  return dir;
}

// Starts the server on a free port; gives {port, log (its standard error so far), stop()}.
async function start(dir) {
  const child = spawn(process.execPath, [script, dir, '0'], { stdio: ['ignore', 'pipe', 'pipe'], ...asUser });
  let out = '', err = '';
  child.stderr.on('data', (d) => { err += d; });
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`the server exited (${code}): ${err}`)));
  });
  return {
    port, log: () => err, stop: () => child.kill(),
  };
}

// One request, the path sent as it stands; gives {status, headers, body, complete}.
function get(port, url, headers = {}, { agent = false, whileSent } = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: url, headers, agent }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('close', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts), complete: res.complete }));
      if (whileSent) {
        res.pause();
        setTimeout(() => { whileSent(); res.resume(); }, 200);
      }
    }).on('error', reject);
  });
}

test('web/serve.js: the compressed copies in place of a file, validators, nothing outside', async (t) => {
  const dir = siteDir();
  const text = 'x'.repeat(5000);
  fs.writeFileSync(path.join(dir, 'demo.js'), text);
  fs.writeFileSync(path.join(dir, 'demo.js.gz'), zlib.gzipSync(text));
  fs.writeFileSync(path.join(dir, 'demo.js.br'), zlib.brotliCompressSync(text));
  fs.writeFileSync(path.join(dir, 'plain.wasm'), 'wasm');
  fs.writeFileSync(path.join(dir, 'demo.0123456789.wasm'), 'wasm');
  const server = await start(dir);
  const ask = (url, headers) => get(server.port, url, headers);
  try {
    const cases = [
      ['br first', 'gzip, deflate, br', 'br', (b) => zlib.brotliDecompressSync(b)],
      ['gzip', 'gzip', 'gzip', (b) => zlib.gunzipSync(b)],
      ['br refused', 'br;q=0, gzip', 'gzip', (b) => zlib.gunzipSync(b)],
      ['none', '', undefined, (b) => b],
    ];
    for (const [what, accept, encoding, decode] of cases) {
      await t.test(what, async () => {
        const r = await ask('/demo.js', accept ? { 'Accept-Encoding': accept } : {});
        assert.strictEqual(r.status, 200);
        assert.strictEqual(r.headers['content-encoding'], encoding);
        assert.strictEqual(r.headers['content-type'], 'text/javascript; charset=utf-8');
        assert.strictEqual(r.headers.vary, 'Accept-Encoding');
        assert.strictEqual(r.headers['cache-control'], 'no-cache');
        assert.strictEqual(decode(r.body).toString(), text);
      });
    }
    await t.test('a file named after its content is kept for good, the others checked again', async () => {
      assert.strictEqual((await ask('/demo.0123456789.wasm')).headers['cache-control'], 'public, max-age=31536000, immutable');
      assert.strictEqual((await ask('/plain.wasm')).headers['cache-control'], 'no-cache');
    });
    await t.test('a visit again: 304 by If-None-Match (RFC 9110: lists, weak tags, *), else by If-Modified-Since', async () => {
      const first = await ask('/plain.wasm');
      assert.strictEqual(first.headers['content-type'], 'application/wasm');
      const tag = first.headers.etag, later = new Date(Date.now() + 60000).toUTCString();
      const visits = [
        [{ 'If-None-Match': tag }, 304],
        [{ 'If-None-Match': 'W/' + tag }, 304],
        [{ 'If-None-Match': `"other", ${tag}` }, 304],
        [{ 'If-None-Match': `"a,b",W/${tag}` }, 304],
        [{ 'If-None-Match': '*' }, 304],
        [{ 'If-None-Match': '"other"' }, 200],
        [{ 'If-None-Match': 'W/"other", "' + tag.slice(1, -2) + '"' }, 200],
        [{ 'If-None-Match': '"other"', 'If-Modified-Since': later }, 200],
        [{ 'If-Modified-Since': later }, 304],
      ];
      for (const [headers, status] of visits)
        assert.strictEqual((await ask('/plain.wasm', headers)).status, status, JSON.stringify(headers));
    });
    await t.test('nothing outside the site, nothing missing', async () => {
      for (const url of ['/../' + path.basename(dir) + '/demo.js', '/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd', '/none.js'])
        assert.strictEqual((await ask(url)).status, 404, url);
    });
  } finally {
    server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('web/serve.js: no request ends it; each failure answered and said in one line', async (t) => {
  const dir = siteDir();
  const text = 'y'.repeat(3000);
  for (const name of ['page.js', 'secret.js', 'copy.js', 'closed/x.js']) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  fs.mkdirSync(path.join(dir, 'page.js.br'));                          // a copy that is a folder
  fs.writeFileSync(path.join(dir, 'page.js.gz'), zlib.gzipSync(text));
  fs.writeFileSync(path.join(dir, 'copy.js.gz'), zlib.gzipSync(text));  // a copy it may not read
  fs.chmodSync(path.join(dir, 'copy.js.gz'), 0);
  fs.writeFileSync(path.join(dir, 'only.js.gz'), zlib.gzipSync(text));  // a copy of no file
  fs.chmodSync(path.join(dir, 'secret.js'), 0);
  fs.chmodSync(path.join(dir, 'closed'), 0);
  fs.mkdirSync(path.join(dir, 'folder'));
  try {
    const requests = [  // path, Accept-Encoding, status, content encoding, the log line's start
      ['/%00', '', 400, undefined, /^serve: 400 GET \/%00: a NUL/],
      ['/page.js%00.png', '', 400, undefined, /^serve: 400 GET /],
      ['/%', '', 400, undefined, /^serve: 400 GET \/%: a bad escape/],
      ['/%zz', '', 400, undefined, /^serve: 400 /],
      ['/%e9.js', '', 400, undefined, /^serve: 400 /],                  // not UTF-8
      ['/secret.js', '', 403, undefined, /^serve: 403 GET \/secret\.js: EACCES/],
      ['/closed/x.js', '', 403, undefined, /^serve: 403 GET \/closed\/x\.js: EACCES/],
      ['/page.js', 'br, gzip', 200, 'gzip', null],
      ['/copy.js', 'gzip', 200, undefined, /^serve: GET \/copy\.js: \.gz copy passed over: EACCES/],
      ['/only.js', 'gzip', 404, undefined, null],
      ['/folder', '', 404, undefined, null],
      ['/' + 'n'.repeat(300) + '.js', '', 404, undefined, null],
    ];
    for (const [url, accept, status, encoding, said] of requests) {
      await t.test(url.slice(0, 20), async () => {
        const server = await start(dir);  // one each, so that each case shows on its own
        try {
          const r = await get(server.port, url, accept ? { 'Accept-Encoding': accept } : {});
          assert.strictEqual(r.status, status);
          assert.strictEqual(r.headers['content-encoding'], encoding);
          if (status === 200) assert.strictEqual((encoding ? zlib.gunzipSync(r.body) : r.body).toString(), text);
          assert.strictEqual((await get(server.port, '/page.js')).status, 200);
          const lines = server.log().split('\n').filter(Boolean);
          if (said) {
            assert.strictEqual(lines.length, 1, lines.join('\n'));
            assert.match(lines[0], said);
          } else {
            assert.deepStrictEqual(lines, []);
          }
        } finally {
          server.stop();
        }
      });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('web/serve.js: a file changed while it is sent', async (t) => {
  const dir = siteDir();
  const size = 32 << 20;  // more than the socket buffers hold while the browser waits
  const big = path.join(dir, 'big.wasm');
  const server = await start(dir);
  const agent = new http.Agent({ keepAlive: true });
  try {
    const changes = [  // what happens to the file while the answer waits, all of it sent
      ['replaced', () => { fs.writeFileSync(big + '.new', 'new'); fs.renameSync(big + '.new', big); }, true],
      ['made unreadable', () => fs.chmodSync(big, 0), true],
      ['cut short in place', () => fs.truncateSync(big, 1000), false],
    ];
    for (const [what, change, whole] of changes) {
      await t.test(what, { timeout: 4000 }, async () => {
        fs.rmSync(big, { force: true });
        fs.writeFileSync(big, Buffer.alloc(size, 7));
        const r = await get(server.port, '/big.wasm', {}, { agent, whileSent: change });
        assert.strictEqual(r.status, 200);
        assert.strictEqual(r.complete, whole);                 // cut: the connection closed, not left waiting
        if (whole) assert.ok(r.body.equals(Buffer.alloc(size, 7)));
        fs.chmodSync(big, 0o644);
        assert.strictEqual((await get(server.port, '/big.wasm')).status, 200);
      });
    }
    assert.match(server.log(), /^serve: GET \/big\.wasm: the file was cut short while sent \(\d+ of 33554432 bytes\); connection closed$/m);
  } finally {
    agent.destroy();
    server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('web/serve.js: a missing site folder or a bad port refused at start', () => {
  const dir = siteDir();
  try {
    fs.writeFileSync(path.join(dir, 'file'), '');
    const starts = [  // arguments, exit code, message
      [[path.join(dir, 'none')], 1, /^serve: no site folder .*none \(ENOENT; scripts\/web builds one/],
      [[path.join(dir, 'file')], 1, /^serve: the site .*file is not a folder/],
      [[dir, ''], 2, /^serve: bad port ""\nusage: /],
      [[dir, 'http'], 2, /^serve: bad port "http"/],
      [[dir, '65536'], 2, /bad port/],
      [[dir, '-1'], 2, /bad port/],
      [[dir, ' 80'], 2, /bad port/],
      [[dir, '8e3'], 2, /bad port/],
      [[dir, '0x50'], 2, /bad port/],
      [[dir, '8071', 'more'], 2, /^usage: /],
    ];
    for (const [args, status, message] of starts) {
      const r = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8', timeout: 5000 });
      assert.strictEqual(r.status, status, `${JSON.stringify(args)}: ${r.stdout}${r.stderr}`);
      assert.match(r.stderr, message);
      assert.strictEqual(r.stdout, '');
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
