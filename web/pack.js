// The data pack: every file the demo reads, in one download. "Q71PACK1", then for each file the
// length of its name (1 byte), the name (ASCII), its size (4 bytes, little-endian) and its bytes.
// Used by the page and by the node runner; make-pack.js writes it.
(function (root) {
  'use strict';
  const Magic = 'Q71PACK1';

  // The files of the pack, as [{name, bytes}]; throws Error on a damaged pack. A name is one
  // plain file name: nothing in it can reach outside the data directory.
  function read(bytes) {
    const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const text = (from, n) => String.fromCharCode.apply(null, u8.subarray(from, from + n));
    if (u8.length < Magic.length || text(0, Magic.length) !== Magic) throw new Error('not a data pack');
    const files = [];
    let at = Magic.length;
    while (at < u8.length) {
      const n = u8[at];
      if (at + 1 + n + 4 > u8.length) throw new Error('the data pack is cut short');
      const name = text(at + 1, n);
      at += 1 + n;
      const size = (u8[at] | u8[at + 1] << 8 | u8[at + 2] << 16 | u8[at + 3] << 24) >>> 0;
      at += 4;
      if (at + size > u8.length) throw new Error('the data pack is cut short');
      if (!/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(name)) throw new Error('bad file name in the data pack: ' + name);
      files.push({ name, bytes: u8.subarray(at, at + size) });
      at += size;
    }
    return files;
  }

  // The pack's bytes for [{name, bytes}].
  function write(files) {
    const parts = [Uint8Array.from(Magic, (c) => c.charCodeAt(0))];
    for (const f of files) {
      const head = new Uint8Array(1 + f.name.length + 4);
      head[0] = f.name.length;
      for (let i = 0; i < f.name.length; ++i) head[1 + i] = f.name.charCodeAt(i);
      new DataView(head.buffer).setUint32(1 + f.name.length, f.bytes.length, true);
      parts.push(head, f.bytes);
    }
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  // Writes the pack's files into the program's file system under `dir`; gives their names.
  function unpack(bytes, FS, dir) {
    const files = read(bytes);
    try {
      FS.mkdir(dir);
    } catch (e) {
      // already there
    }
    for (const f of files) FS.writeFile(dir + '/' + f.name, f.bytes);
    return files.map((f) => f.name);
  }

  const api = { read, write, unpack };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.q71Pack = api;
})(this);
