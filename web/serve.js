// A static file server for the site on this machine only (127.0.0.1):
//   node web/serve.js SITE_DIR [PORT]        (default port 8071)
// Serves NAME.br or NAME.gz in place of NAME when the browser takes that encoding and the copy is
// there (scripts/web writes them). A file named after its content (NAME.HASH.EXT, web/publish.js)
// never changes: the browser may keep it for good. The others (the page, its service worker) come
// with validators (ETag, Last-Modified) and are checked again on each visit, at the cost of a 304
// when unchanged.
// serve(dir, port, overrides) is for the tests: `overrides` maps a path such as '/q71.pack' to
// the bytes served in place of the file (null: not found).
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
  '.ico': 'image/x-icon', '.svg': 'image/svg+xml', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};
const Encodings = [['br', '.br'], ['gzip', '.gz']];
const ContentNamed = /\.[0-9a-f]{10}\.[a-z]+$/;

function typeOf(file) { return Types[path.extname(file)] || 'application/octet-stream'; }

// The encodings the request takes (q=0 refuses one).
function accepted(req) {
  const taken = new Set();
  for (const part of String(req.headers['accept-encoding'] || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    if (!params.some((p) => /^\s*q=0(\.0*)?\s*$/.test(p))) taken.add(name);
  }
  return taken;
}

function serve(dir, port, overrides = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') return res.writeHead(405, { Allow: 'GET, HEAD' }).end();
    let url;
    try {
      url = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch (e) {
      return res.writeHead(400).end();
    }
    if (url.endsWith('/')) url += 'index.html';
    const notFound = () => res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    if (url in overrides) {
      if (overrides[url] === null) return notFound();
      res.writeHead(200, { 'Content-Type': typeOf(url), 'Cache-Control': 'no-store' });
      return res.end(overrides[url]);
    }
    const file = path.join(root, path.normalize(url));
    if (!file.startsWith(root + path.sep)) return notFound();  // nothing outside the site
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) return notFound();
      const taken = accepted(req);
      let sent = file, encoding = null;
      for (const [name, ext] of Encodings) {
        if (taken.has(name) && fs.existsSync(file + ext)) {
          sent = file + ext;
          encoding = name;
          break;
        }
      }
      const sst = sent === file ? st : fs.statSync(sent);
      const tag = '"' + crypto.createHash('sha1').update(`${sent}:${sst.size}:${sst.mtimeMs}`).digest('hex').slice(0, 16) + '"';
      const headers = {
        'Content-Type': typeOf(file),
        'Cache-Control': ContentNamed.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
        ETag: tag, 'Last-Modified': st.mtime.toUTCString(), Vary: 'Accept-Encoding',
      };
      if (encoding) headers['Content-Encoding'] = encoding;
      const since = req.headers['if-modified-since'];
      if (req.headers['if-none-match'] === tag ||
          (!req.headers['if-none-match'] && since && Date.parse(since) >= Math.floor(st.mtimeMs / 1000) * 1000))
        return res.writeHead(304, headers).end();
      headers['Content-Length'] = sst.size;
      res.writeHead(200, headers);
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(sent).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const [dir, port = '8071'] = process.argv.slice(2);
  if (!dir || dir === '--help') {
    console.error('usage: node web/serve.js SITE_DIR [PORT]');
    process.exit(2);
  }
  serve(dir, Number(port)).then((server) => {
    console.log(`Serving ${path.resolve(dir)} at http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`);
  }, (e) => {
    console.error(`serve: ${e.message}`);
    process.exit(1);
  });
}
