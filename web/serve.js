// A static file server for the site on this machine only (127.0.0.1):
//   node web/serve.js SITE_DIR [PORT]        (default port 8071; 0: any free port)
// Serves NAME.br or NAME.gz in place of NAME when the browser takes that encoding and the copy is
// a readable file (scripts/web writes them). A file named after its content (NAME.HASH.EXT,
// web/publish.js) never changes: the browser may keep it for good. The others (the page, its
// service worker) come with validators (ETag, Last-Modified) and are checked again on each visit,
// at the cost of a 304 when unchanged. No request ends the server: a bad path is a 400, a file it
// cannot read a 403, any other failure a 500, each said in one line on standard error.
// serve(dir, port, overrides) is for the tests: `overrides` maps a path such as '/q71.pack' to
// the bytes served in place of the file (null: not found; a function: called with the request
// and the response to answer as it likes, a server that stalls for one).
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
// O_NONBLOCK: opening a FIFO put in the site returns at once (and is then refused as no file).
const OpenFlags = fs.constants.O_RDONLY | fs.constants.O_NONBLOCK;
const NotThere = new Set(['ENOENT', 'ENOTDIR', 'ENAMETOOLONG']);
const Refused = new Set(['EACCES', 'EPERM']);

function typeOf(file) { return Types[path.extname(file)] || 'application/octet-stream'; }

// One line of the log: control characters (a decoded %0A in a name) shown escaped.
function log(line) {
  console.error('serve: ' + line.replace(/[\x00-\x1f\x7f]/g, (c) => '\\x' + c.charCodeAt(0).toString(16).padStart(2, '0')));
}

class HttpError extends Error {
  constructor(status, reason) { super(reason); this.status = status; }
}

// The request's path, decoded; a bad escape or a NUL in it is a 400.
function pathOf(req) {
  let url;
  try {
    url = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  } catch (e) {
    throw new HttpError(400, 'a bad escape in the path (or one not UTF-8)');
  }
  if (url.includes('\0')) throw new HttpError(400, 'a NUL in the path');
  return url.endsWith('/') ? url + 'index.html' : url;
}

// The encodings the request takes (q=0 refuses one).
function accepted(req) {
  const taken = new Set();
  for (const part of String(req.headers['accept-encoding'] || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    if (!params.some((p) => /^\s*q=0(\.0*)?\s*$/.test(p))) taken.add(name);
  }
  return taken;
}

// Whether If-None-Match holds the tag (RFC 9110, 13.1.2): `*`, or a list of entity tags compared
// weakly (W/"x" matches "x").
function noneMatch(field, tag) {
  if (field.trim() === '*') return true;
  return (field.match(/(?:W\/)?"[^"]*"/g) || []).some((t) => t.replace(/^W\//, '') === tag);
}

// The file opened with its stat, or null when there is none; only a regular file counts.
async function openFile(file) {
  let handle;
  try {
    handle = await fs.promises.open(file, OpenFlags);
    const st = await handle.stat();
    if (st.isFile()) return { handle, st };
  } catch (e) {
    if (NotThere.has(e.code)) return null;
    await handle?.close();
    throw new HttpError(Refused.has(e.code) ? 403 : 500, e.message);
  }
  await handle.close();
  return null;
}

// The file to send: a compressed copy the request takes, else the file, which must be there and
// readable either way. A copy that cannot be read is passed over, said in one line.
async function chooseSent(req, file) {
  const plain = await openFile(file);
  if (!plain) throw new HttpError(404);
  const taken = accepted(req);
  for (const [name, ext] of Encodings) {
    if (!taken.has(name)) continue;
    try {
      const copy = await openFile(file + ext);
      if (copy) {
        await plain.handle.close();
        return { ...copy, sent: file + ext, encoding: name, mtime: plain.st.mtime };
      }
    } catch (e) {
      log(`${req.method} ${req.url}: ${ext} copy passed over: ${e.message}`);
    }
  }
  return { ...plain, sent: file, encoding: null, mtime: plain.st.mtime };
}

// Sends the open file, at most the size its headers gave; a file cut short while it is sent
// (rewritten in place) or a read that fails ends the connection, so the browser sees an
// incomplete answer rather than a whole one.
function sendBody(req, res, handle, size) {
  if (size === 0) {
    handle.close().catch(() => {});
    return res.end();
  }
  const stream = handle.createReadStream({ start: 0, end: size - 1 });
  stream.on('error', (e) => {
    log(`${req.method} ${req.url}: ${e.message}; connection closed`);
    res.destroy();
  });
  stream.on('end', () => {
    if (stream.bytesRead === size) return res.end();
    log(`${req.method} ${req.url}: the file was cut short while sent (${stream.bytesRead} of ${size} bytes); connection closed`);
    res.destroy();
  });
  res.on('close', () => stream.destroy());
  stream.pipe(res, { end: false });
}

async function answer(root, overrides, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') return res.writeHead(405, { Allow: 'GET, HEAD' }).end();
  const url = pathOf(req);
  if (url in overrides) {
    if (overrides[url] === null) throw new HttpError(404);
    if (typeof overrides[url] === 'function') return overrides[url](req, res);
    res.writeHead(200, { 'Content-Type': typeOf(url), 'Cache-Control': 'no-store' });
    return res.end(overrides[url]);
  }
  const file = path.join(root, path.normalize(url));
  if (!file.startsWith(root + path.sep)) throw new HttpError(404);  // nothing outside the site
  const { handle, st, sent, encoding, mtime } = await chooseSent(req, file);
  const tag = '"' + crypto.createHash('sha1').update(`${sent}:${st.size}:${st.mtimeMs}`).digest('hex').slice(0, 16) + '"';
  const headers = {
    'Content-Type': typeOf(file),
    'Cache-Control': ContentNamed.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
    ETag: tag, 'Last-Modified': mtime.toUTCString(), Vary: 'Accept-Encoding',
  };
  if (encoding) headers['Content-Encoding'] = encoding;
  const match = req.headers['if-none-match'], since = req.headers['if-modified-since'];
  if (match !== undefined ? noneMatch(match, tag) : since && Date.parse(since) >= Math.floor(mtime.getTime() / 1000) * 1000) {
    await handle.close();
    return res.writeHead(304, headers).end();
  }
  headers['Content-Length'] = st.size;
  res.writeHead(200, headers);
  if (req.method === 'HEAD') {
    await handle.close();
    return res.end();
  }
  sendBody(req, res, handle, st.size);
}

// Refuses a site that is not a folder it may read; then listens on 127.0.0.1.
async function serve(dir, port, overrides = {}) {
  const root = path.resolve(dir);
  let st;
  try {
    st = fs.statSync(root);
  } catch (e) {
    throw new Error(`no site folder ${root} (${e.code}; scripts/web builds one in build-web/site)`);
  }
  if (!st.isDirectory()) throw new Error(`the site ${root} is not a folder`);
  try {
    fs.accessSync(root, fs.constants.R_OK | fs.constants.X_OK);
  } catch (e) {
    throw new Error(`the site folder ${root} cannot be read (${e.code})`);
  }
  const server = http.createServer((req, res) => {
    answer(root, overrides, req, res).catch((e) => {
      const status = e instanceof HttpError ? e.status : 500;
      if (status !== 404) log(`${status} ${req.method} ${req.url}: ${e.message}`);
      if (res.headersSent) return res.destroy();
      res.writeHead(status, { 'Content-Type': 'text/plain' }).end(http.STATUS_CODES[status].toLowerCase() + '\n');
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  server.removeAllListeners('error');
  server.on('error', (e) => log(e.message));
  return server;
}

module.exports = { serve };

// A port on the command line: decimal digits, 0 to 65535.
function portOf(text) {
  return /^[0-9]{1,5}$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}

if (require.main === module) {
  const usage = 'usage: node web/serve.js SITE_DIR [PORT]   (PORT 1 to 65535, default 8071; 0: any free port)';
  const [dir, portText = '8071', ...rest] = process.argv.slice(2);
  if (!dir || dir === '--help' || rest.length) {
    console.error(usage);
    process.exit(2);
  }
  const port = portOf(portText);
  if (port === null) {
    console.error(`serve: bad port "${portText}"\n${usage}`);
    process.exit(2);
  }
  serve(dir, port).then((server) => {
    console.log(`Serving ${path.resolve(dir)} at http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`);
  }, (e) => {
    console.error(`serve: ${e.message}`);
    process.exit(1);
  });
}
