// What a headless Chromium and the processes it started spend, read from /proc: the user and
// system time of each process and thread, by process kind (renderer, gpu, audio, browser,
// utility) and by "kind/thread name"; and the browser, started to be measured so. For the page
// benchmarks (bench/page-cpu.js, bench/page-floor.js).
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

const tick = 100;  // USER_HZ

function chromium_() {
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    if (fs.existsSync(path.join(dir, 'chromium'))) return path.join(dir, 'chromium');
  throw new Error('chromium is not on PATH');
}

function children() {
  const byParent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const st = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(st.slice(st.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(d));
    } catch (e) { /* gone */ }
  }
  return byParent;
}

function tree(pid) {
  const byParent = children();
  const out = [];
  const walk = (p) => { out.push(p); for (const c of byParent.get(p) || []) walk(c); };
  walk(pid);
  return out;
}

function kind(pid) {
  let cmd = '';
  try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' '); } catch (e) { return null; }
  const type = /--type=(\S+)/.exec(cmd);
  if (!type) return cmd.includes('chromium') || cmd.includes('chrome') ? 'browser' : 'other';
  if (type[1] === 'utility') {
    const sub = /--utility-sub-type=(\S+)/.exec(cmd);
    return sub && /audio/i.test(sub[1]) ? 'audio' : 'utility';
  }
  if (type[1] === 'gpu-process') return 'gpu';
  if (type[1] === 'renderer') return cmd.includes('--extension-process') ? 'extension' : 'renderer';
  return type[1];
}

// The ticks of every thread of the browser's processes, by "kind\tthread name\tpid/tid".
function sample(browserPid) {
  const s = new Map();
  for (const pid of tree(browserPid)) {
    const k = kind(pid);
    if (!k) continue;
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { continue; }
    for (const t of tasks) {
      try {
        const st = fs.readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8');
        const name = st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
        const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
        s.set(`${k}\t${name.replace(/\d+$/, '#')}\t${pid}/${t}`, Number(f[11]) + Number(f[12]));
      } catch (e) { /* gone */ }
    }
  }
  return s;
}

// The ticks spent between two samples, by process kind and by "kind/thread name": a thread that
// ended meanwhile is left out (its time since the first sample is lost, not counted as less).
function spent(a, b) {
  const out = new Map();
  const add = (k, v) => out.set(k, (out.get(k) || 0) + v);
  for (const [key, ticks] of b) {
    const [k, name] = key.split('\t');
    const d = ticks - (a.get(key) || 0);
    add(k, d);
    add(k + '/' + name, d);
  }
  return out;
}

// The browser process: the one with the marker whose parent has not got it.
function browserPid(marker) {
  const has = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker); } catch (e) { return false; } };
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d) || !has(d)) continue;
    const st = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
    const ppid = st.slice(st.lastIndexOf(')') + 2).split(' ')[1];
    if (!has(ppid)) return Number(d);
  }
  throw new Error('the browser process is not found');
}

// % of one core spent between two samples `dt` seconds apart: pct(kind or "kind/thread"), the
// whole browser, and its busiest threads.
const Kinds = ['renderer', 'gpu', 'audio', 'browser', 'utility'];
function percent(a, b, dt) {
  const d = spent(a, b);
  const pct = (k) => (d.get(k) || 0) / tick / dt * 100;
  const total = Kinds.reduce((n, k) => n + pct(k), 0);
  const threads = [...d.keys()].filter((k) => k.includes('/') && pct(k) >= 0.5)
    .sort((x, y) => pct(y) - pct(x)).map((k) => `${k} ${pct(k).toFixed(1)}`);
  return { pct, total, threads };
}

// Headless Debian Chromium, software compositing as the page tests run it, with `extra`
// switches; its process id for sample().
async function launch(extra = []) {
  const marker = '--q71-probe=' + process.pid;  // an unknown switch, to find the browser by
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', marker, ...extra];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromium_(), headless: true, args, chromiumSandbox: true });
  return { browser, pid: browserPid(marker) };
}

module.exports = { sample, percent, launch };
