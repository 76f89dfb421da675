// A static file server for the site on this machine only (127.0.0.1):
//   node web/serve.js SITE_DIR [PORT]        (default port 8071)
// serve(dir, port, overrides) is for the tests: `overrides` maps a path such as '/q71.pack' to
// the bytes served in place of the file (null: not found).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
};

function serve(dir, port, overrides = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let url;
    try {
      url = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    if (url.endsWith('/')) url += 'index.html';
    const notFound = () => res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    if (url in overrides) {
      if (overrides[url] === null) return notFound();
      res.writeHead(200, { 'Content-Type': Types[path.extname(url)] || 'application/octet-stream' });
      return res.end(overrides[url]);
    }
    const file = path.join(root, path.normalize(url));
    if (!file.startsWith(root + path.sep)) return notFound();  // nothing outside the site
    fs.readFile(file, (err, data) => {
      if (err) return notFound();
      res.writeHead(200, {
        'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      res.end(data);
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
