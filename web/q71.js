// The page of the web version: the photosensitivity warning and a click to start (with reduced
// flashing or as made, from the beginning or at a scene), the program's screen in a canvas (4:3,
// sharp, filling the window), keys to the program, its sound through Web Audio. URL parameters,
// the program's options of the same names:
//   headless=1          the fixed-step run, as --headless: no sound, no click; its frame log is
//                       offered for download at the end
//   keys=STRING         keys typed ahead, as --keys
//   start=SCENE         start at scene 1 to 7, at closing or at a moment (2:31.5), as --start
//   reduce-flashing=1   as --reduce-flashing (0: as made); else the choice made on the last visit
// window.q71 tells how the run goes (for people with a console open, and for the tests).
(function () {
  'use strict';
  const FrameLogFile = '/q71-frames.tsv';
  // The scenes in timeline order, as --start numbers them, and the frame log's names for them.
  const Scenes = [['1', 'GlowCopiesScene'], ['2', 'ShuffledObjectScene'], ['3', 'BallsZoomScene'],
    ['4', 'EmbossedLogoScene'], ['5', 'KeyframedFlightScene'], ['6', 'HeightFieldScene'],
    ['7', 'PulsingBallsScene'], ['closing', 'Closing']];

  // The URL's parameters; `problems` names those that are unknown or have a bad value.
  function readParams(search) {
    const out = { headless: false, keys: null, start: null, reduceFlashing: null, problems: [] };
    const flag = (name, v) => {
      if (v === '1' || v === '0') return v === '1';
      out.problems.push(`${name}=${v} (1 or 0)`);
      return null;
    };
    for (const [name, v] of new URLSearchParams(search)) {
      if (name === 'headless') out.headless = flag(name, v) === true;
      else if (name === 'keys') out.keys = v;
      else if (name === 'reduce-flashing') out.reduceFlashing = flag(name, v);
      else if (name === 'start') {
        // A scene, or a moment as --start takes it (2:31.5, or 151.5 seconds).
        const moment = v.length > 1 && /^(\d{1,4}:[0-5]\d|\d{1,8})(\.\d+)?$/.test(v);
        if (Scenes.some(([n]) => n === v) || moment) out.start = v;
        else out.problems.push(`start=${v} (a scene from 1 to 7, closing, or a moment such as 2:31.5 or 151.5)`);
      } else {
        out.problems.push(`${name} (not one of headless, keys, start, reduce-flashing)`);
      }
    }
    return out;
  }
  const params = readParams(location.search);
  const headless = params.headless;

  // The flashing choice made on the last visit: '1', '0' or null.
  const ChoiceKey = 'q71.reduce-flashing';
  function rememberedChoice() {
    try {
      return localStorage.getItem(ChoiceKey);
    } catch (e) {
      return null;  // storage refused (private windows, file://)
    }
  }
  function remember(reduce) {
    try {
      localStorage.setItem(ChoiceKey, reduce ? '1' : '0');
    } catch (e) {
      // not remembered, then
    }
  }

  const canvas = document.getElementById('screen');
  const ctx2d = canvas.getContext('2d', { alpha: false });
  const startScreen = document.getElementById('start-screen');
  const madeButton = document.getElementById('start');
  const reducedButton = document.getElementById('start-reduced');
  const chapterChoice = document.getElementById('chapter');
  const problemsText = document.getElementById('problems');
  const jumpChoice = document.getElementById('jump');
  const againButton = document.getElementById('again');
  const bar = document.getElementById('bar');
  const statusText = document.getElementById('status');
  const logLink = document.getElementById('log');
  const fullButton = document.getElementById('full');
  const pauseButton = document.getElementById('pause');
  const endButton = document.getElementById('end');
  const menuButtons = document.getElementById('menu');
  const typeInput = document.getElementById('type');
  const failureText = document.getElementById('failure');
  const loadBar = document.getElementById('load-bar');
  const loadText = document.getElementById('load-text');
  const loadNote = document.getElementById('load-note');

  const q71 = (window.q71 = {
    state: 'waiting',  // waiting (for the click), loading, running, ended
    paused: false,     // Pause or F9: the clock, the music and the picture stand
    exitCode: null,
    args: null,        // the program's options for this run
    params,            // the URL's parameters, as read
    order: 0, row: 0, heard: false, frames: 0, scene: '',
    screenText: '',    // the text screen, 25 lines
    printed: [],       // what the program wrote to its standard output and error
    frameLog: null,    // headless: the frame log at the end
    audioState: () => (audio.ctx ? audio.ctx.state : 'none'),
    audioGaps: () => audio.report.starved || 0,  // render quanta the sound ran dry (crackle)
    // Frames of the stream: sent to the worklet, played by it, heard; the context's latencies.
    audioTiming: () => (audio.node ? {
      rate: audio.rate, sent: audio.pushed, played: audioPlayed(), heard: audioHeard(),
      outputLatency: audio.ctx.outputLatency, baseLatency: audio.ctx.baseLatency,
    } : null),
  });

  // ---- the screen -------------------------------------------------------------------------
  // The picture in the visual viewport (what a phone shows: portrait, landscape, after a
  // rotation, with its on-screen keyboard up), centred, with pixels of equal size: a whole number
  // of device pixels across and down for each picture pixel, the shape as near 4:3 as whole
  // numbers allow (within 7 %), black borders around. Where no such scale of 2 or more fits
  // (a small window, a phone in portrait), the 4:3 fit.
  function layout() {
    const vv = window.visualViewport;
    const W = vv ? vv.width : window.innerWidth, H = vv ? vv.height : window.innerHeight;
    const X = vv ? vv.offsetLeft : 0, Y = vv ? vv.offsetTop : 0;
    const dpr = window.devicePixelRatio || 1;
    const Wd = Math.floor(W * dpr), Hd = Math.floor(H * dpr);
    const pw = canvas.width, ph = canvas.height;  // 320 x 200 (mode 13h) or 640 x 200 (text)
    const want = (pw / ph) * 3 / 4;  // a picture pixel's height over its width at 4:3
    let best = null;
    for (let sx = 1; sx * pw <= Wd; ++sx) {
      for (const sy of [Math.floor(sx * want), Math.ceil(sx * want)]) {
        if (sy < 1 || sy * ph > Hd || Math.abs(Math.log(sy / sx / want)) > 0.07) continue;
        if (!best || sx * sy > best.sx * best.sy) best = { sx, sy };
      }
    }
    let w, h;  // device pixels
    if (best && best.sx >= 2) {
      w = best.sx * pw;
      h = best.sy * ph;
    } else {
      w = Wd;
      h = Math.floor(Wd * 3 / 4);
      if (h > Hd) {
        h = Hd;
        w = Math.floor(Hd * 4 / 3);
      }
    }
    canvas.style.width = w / dpr + 'px';
    canvas.style.height = h / dpr + 'px';
    canvas.style.left = X + Math.floor((Wd - w) / 2) / dpr + 'px';
    canvas.style.top = Y + Math.floor((Hd - h) / 2) / dpr + 'px';
  }
  window.addEventListener('resize', layout);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', layout);
    window.visualViewport.addEventListener('scroll', layout);
  }
  layout();

  // The program's frames go into one image; the canvas takes the latest at the display's next
  // refresh, so a frame the screen would never show (70 a second on a 60 Hz display) costs no
  // canvas upload and no composition.
  let image = null;
  let drawPending = false;
  function draw(rgba, width, height) {
    if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
    image.data.set(rgba);
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(putFrame);
  }
  // Only the part of the picture that differs from what the canvas shows is put into it: the
  // browser then composes only that part again (a moving object on a still background, a
  // blinking cursor).
  let shown = null;  // the canvas's pixels, as 32-bit words
  canvas.addEventListener('contextrestored', () => { shown = null; });  // a lost canvas comes back blank
  function putFrame() {
    drawPending = false;
    if (!image) return;
    const now = new Uint32Array(image.data.buffer);
    if (!shown || canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
      layout();  // text (640 x 200) and mode 13h (320 x 200) scale by different whole numbers
      ctx2d.putImageData(image, 0, 0);
      shown = now.slice();
      return;
    }
    const r = changedRect(shown, now, image.width, image.height);
    if (!r) return;
    ctx2d.putImageData(image, 0, 0, r.x, r.y, r.w, r.h);
    shown.set(now.subarray(r.y * image.width, (r.y + r.h) * image.width), r.y * image.width);
  }

  // Whether the canvas shows the program's latest frame, pixel for pixel (for the tests).
  q71.showsLatest = () => {
    if (!image || drawPending) return false;
    const d = ctx2d.getImageData(0, 0, canvas.width, canvas.height).data;
    return d.length === image.data.length && d.every((v, i) => v === image.data[i]);
  };

  // The smallest rectangle outside which the pixels `a` and `b` (w x h) are equal; null if all are.
  function changedRect(a, b, w, h) {
    let top = -1, bottom = -1, left = w, right = -1;
    for (let y = 0, row = 0; y < h; ++y, row += w) {
      let x = 0;
      while (x < w && a[row + x] === b[row + x]) ++x;
      if (x === w) continue;
      if (top < 0) top = y;
      bottom = y;
      if (x < left) left = x;
      let end = w - 1;
      while (end > right && a[row + end] === b[row + end]) --end;
      if (end > right) right = end;
    }
    return top < 0 ? null : { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
  }

  // A failure of the page itself, where the program's screen is.
  // A failure of the page itself, in readable text over the picture: what went wrong and what
  // to do about it.
  function showFailure(message) {
    image = null;  // no frame of the program comes over it
    startScreen.hidden = true;
    failureText.textContent = message;
    failureText.hidden = false;
    setStatus(message.split('\n')[0], true);
  }

  // What to do when a file of the site cannot be fetched: the page opened from a file, or a
  // file not on the server.
  function missing(name, e) {
    if (location.protocol === 'file:')
      return 'This page was opened from a file, and browsers do not let such a page load its program.\n' +
        'Serve its directory instead (one command, in that directory): python3 -m http.server 8071\n' +
        'then open http://127.0.0.1:8071/';
    return `The file ${name} could not be fetched (${e.message}). ` +
      'Publish the whole directory that scripts/web builds (build-web/site), then reload.';
  }

  let pausedText = null;  // the status line while paused: the one it had before
  function setStatus(text, keep) {
    statusText.textContent = text;
    if (keep) bar.classList.add('shown');
  }

  // The bar shows for a moment when the mouse moves, and stays while paused and once the run
  // has ended.
  let barTimer = 0;
  function flashBar() {
    bar.classList.add('shown');
    clearTimeout(barTimer);
    barTimer = setTimeout(() => {
      if (q71.state === 'running' && !headless && pausedText === null) bar.classList.remove('shown');
    }, 2000);
  }
  window.addEventListener('mousemove', flashBar);
  canvas.addEventListener('pointerdown', flashBar);  // a tap shows the controls too

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }
  fullButton.addEventListener('click', (e) => {
    toggleFullscreen();
    e.currentTarget.blur();
  });

  // ---- keys: on the whole page, so they work without a click on the canvas first ------------
  // The PC's extended keys by the browser's names, with their scan codes (platform/keyboard.h's;
  // tests/platform/extended_keys_test.cpp holds the two together).
  const Extended = {
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79,
    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  };
  const Control = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
  const keyQueue = [];
  // The program waiting in the browser for something to do (page.waitInput): a key or the
  // pause's end wakes it before its time is up.
  let waiter = null;
  function wake() {
    if (!waiter) return;
    const w = waiter;
    waiter = null;
    clearTimeout(w.timer);
    w.resolve();
  }

  // Keys the browser keeps, as on any page: those with Ctrl, Alt or Meta (but Ctrl+C, which
  // ends the program as in the native window), F5, F6 and F12.
  function browsersKey(e) {
    if (e.ctrlKey && !e.altKey && !e.metaKey && (e.key === 'c' || e.key === 'C')) return false;
    return e.ctrlKey || e.altKey || e.metaKey || e.key === 'F5' || e.key === 'F6' || e.key === 'F12';
  }

  // The BIOS key of a key press: character + 256 * scan code; -2 ends the program (Ctrl+C, as
  // in the native window); null for keys that are not the program's.
  function biosKey(e) {
    if (e.ctrlKey) return e.key === 'c' || e.key === 'C' ? -2 : null;
    if (e.key in Extended) return Extended[e.key] << 8;
    if (e.key in Control) return Control[e.key];
    if (e.key.length !== 1) return null;
    const c = e.key.charCodeAt(0);
    return c >= 0x20 && c < 0x7f ? c : null;
  }

  // Typed on the page, or by one of its buttons: for the program (kept while it loads).
  function typeKey(k) {
    if (q71.state !== 'running' && q71.state !== 'loading') return;
    menuButtons.hidden = true;  // answered: a new menu brings them back
    if (k === -2) q71.paused = false;  // the end comes through the run, not from a stood clock
    keyQueue.push(k);
    wake();
  }

  window.addEventListener('keydown', (e) => {
    if (q71.state === 'ended') return;  // the demo is over: every key is the browser's again
    if (e.target === typeInput && e.key.length === 1 && !e.ctrlKey) return;  // comes as input
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();  // the page's fullscreen
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (browsersKey(e)) return;
    if (q71.state === 'waiting') {  // the click screen's buttons and list take their keys
      if (e.key === 'Enter' && document.activeElement === document.body) {
        e.preventDefault();
        start(reduceFlashing);
      }
      return;
    }
    if ((e.key === 'Pause' || e.key === 'F9') && !headless) {
      e.preventDefault();  // the page's own keys, as in the native window: the demo never sees them
      if (!e.repeat && q71.state === 'running') q71.paused = !q71.paused;
      wake();
      return;
    }
    const k = biosKey(e);
    if (k === null) return;
    e.preventDefault();
    if (audio.node && !q71.paused && audio.ctx.state === 'suspended') audio.ctx.resume();
    typeKey(k);
  });

  // ---- touch: the menus' choices as buttons, the device's own keyboard, pause and end ------
  // The choices of the menu the text screen ends with ("Select ...:", "1. ...", "Any other
  // key ..."): each a button that types its key. The demo's screen stays what is answered.
  function showMenu(text) {
    const lines = text.replace(/\s+$/, '').split('\n');
    let at = lines.length - 1;
    const choices = [];
    while (at >= 0) {
      const choice = /^\s+(\d)\. (.+)$/.exec(lines[at]);
      if (choice) choices.unshift([choice[1], choice[2]]);
      else if (/^\s*Any other key/.test(lines[at])) choices.push([' ', 'Auto-detect']);
      else break;
      --at;
    }
    menuButtons.textContent = '';
    menuButtons.hidden = !(at >= 0 && /^\s*Select .*:\s*$/.test(lines[at]) && choices.length);
    if (menuButtons.hidden) return;
    for (const [key, label] of choices) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = (key === ' ' ? '' : key + '. ') + label;
      button.addEventListener('click', () => {
        menuButtons.hidden = true;
        typeKey(key.charCodeAt(0));
      });
      menuButtons.appendChild(button);
    }
  }

  // Where the device has an on-screen keyboard, a text field raises it: what is typed there
  // goes to the demo.
  if (window.matchMedia) {
    const coarse = window.matchMedia('(pointer: coarse)');
    const showField = () => { typeInput.hidden = !coarse.matches; };
    coarse.addEventListener('change', showField);
    showField();
  }
  typeInput.addEventListener('input', () => {
    for (const c of typeInput.value) {
      const code = c.charCodeAt(0);
      if (code >= 0x20 && code < 0x7f) typeKey(code);
    }
    typeInput.value = '';
  });

  pauseButton.addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (q71.state !== 'running' || headless) return;
    q71.paused = !q71.paused;
    wake();
  });
  endButton.addEventListener('click', (e) => {
    e.currentTarget.blur();
    typeKey(-2);  // as Ctrl+C
  });

  // ---- sound ------------------------------------------------------------------------------
  const audio = {
    ctx: null, node: null, rate: 0, channels: 2,
    waiting: [],                    // pieces sent before the worklet was ready
    pushed: 0,                      // frames sent since the output opened
    report: { played: 0, frame: 0 },  // the worklet's last word: frames played by context frame
  };

  function audioOpen(rate, channels) {
    if (typeof AudioContext === 'undefined') return false;
    try {
      if (!audio.ctx || audio.ctx.sampleRate !== rate) {
        if (audio.ctx) audio.ctx.close();
        audio.ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      }
    } catch (e) {
      console.warn('no audio output at ' + rate + ' Hz: ' + e);
      return false;
    }
    audioClose();
    audio.rate = rate;
    audio.channels = channels;
    audio.pushed = 0;
    audio.report = { played: 0, frame: 0 };
    audio.waiting = [];
    const ctx = audio.ctx;
    ctx.q71Worklet = ctx.q71Worklet || ctx.audioWorklet.addModule(fileName('worklet.js'));  // once a context
    ctx.q71Worklet.then(() => {
      if (ctx !== audio.ctx) return;
      const node = new AudioWorkletNode(ctx, 'q71-output', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { channels },
      });
      node.port.onmessage = (e) => {
        if (node === audio.node) audio.report = e.data;
      };
      node.connect(ctx.destination);
      audio.node = node;
      for (const piece of audio.waiting) node.port.postMessage(piece, [piece.buffer]);
      audio.waiting = [];
    }).catch((e) => {
      console.warn('the audio worklet does not start: ' + e);
    });
    ctx.resume().catch(() => {});
    return true;
  }

  function audioClose() {
    if (audio.node) {
      audio.node.port.postMessage('clear');
      audio.node.disconnect();
    }
    audio.node = null;
    audio.waiting = [];
  }

  function audioPush(samples, frames) {
    const piece = samples.slice();  // a copy: the program's memory may move
    audio.pushed += frames;
    if (audio.node) audio.node.port.postMessage(piece, [piece.buffer]);
    else audio.waiting.push(piece);
  }

  // Frames the worklet has played by now (from its last word and the context's time since).
  function audioPlayed() {
    const r = audio.report;
    if (!audio.node || audio.ctx.state !== 'running') return r.played;
    const since = Math.max(0, audio.ctx.currentTime * audio.rate - r.frame);
    return Math.min(audio.pushed, r.played + since);
  }

  // The frame of the stream being heard now: the context time at the output (its latency
  // taken off), mapped through the worklet's last word.
  function audioHeard() {
    if (!audio.node) return 0;
    const ctx = audio.ctx;
    let at = ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0);
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (ts && ts.contextTime > 0 && ts.performanceTime > 0) {
      const since = ctx.state === 'running' ? Math.min(0.1, (performance.now() - ts.performanceTime) / 1000) : 0;
      at = ts.contextTime + Math.max(0, since);
    }
    const heard = audio.report.played + (at * audio.rate - audio.report.frame);
    return Math.max(0, Math.min(heard, audioPlayed()));
  }

  // ---- what the program calls (host/web/) ------------------------------------------------
  const page = {
    hasScreen: () => !headless,
    screenOpen: () => {},
    screenClose: () => {},
    draw,
    screenText: (chars) => {
      let text = '';
      for (let y = 0; y < 25; ++y) {
        let line = '';
        for (let x = 0; x < 80; ++x) {
          const c = chars[y * 80 + x];
          line += c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : c === 0x91 ? '\u00e6' : ' ';
        }
        text += line.replace(/\s+$/, '') + '\n';
      }
      q71.screenText = text;
      showMenu(text);
    },
    report: (heard, order, row, frames, scene) => {
      q71.scene = scene;
      q71.heard = heard;
      q71.order = order;
      q71.row = row;
      q71.frames = frames;
    },
    waitInput: (ms, resolve) => {
      wake();
      if (keyQueue.length) setTimeout(resolve, 0);
      else waiter = { resolve, timer: setTimeout(wake, ms) };
    },
    nextKey: () => (keyQueue.length ? keyQueue.shift() : -1),
    pauseAsked: () => q71.paused,
    // 0 playing, 1 paused, 2 skipping ahead to the scene the run starts at.
    setStatus: (status) => {
      const what = ['', ' (paused: Pause or F9 goes on)', ' (skipping ahead)'][status] || '';
      document.title = 'Velkor-Tandemics Q71' + what;
      pauseButton.textContent = status === 1 ? 'Go on' : 'Pause';
      if (status === 1 && pausedText === null) {
        pausedText = statusText.textContent;  // the line before the pause comes back after it
        setStatus('Paused: Pause or F9 goes on', true);
      } else if (status !== 1 && pausedText !== null) {
        setStatus(pausedText);
        pausedText = null;
        flashBar();  // the bar hides again as it does while the demo plays
      }
    },
    audioHold: (on) => {
      if (!audio.ctx) return;
      if (on) audio.ctx.suspend().catch(() => {});
      else audio.ctx.resume().catch(() => {});
    },
    hidden: () => document.hidden,
    audioOpen, audioClose, audioPush, audioPlayed, audioHeard,
    audioChannels: () => audio.channels,
  };

  // ---- offline ------------------------------------------------------------------------------
  // The service worker (sw.js) keeps the page and its files once they are loaded: the page then
  // plays without a network. q71.offline tells when the copy is complete.
  q71.offline = false;
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !window.q71Files) return;  // file://, or not published
    navigator.serviceWorker.register('sw.js')
      .then(() => navigator.serviceWorker.ready)
      .then(() => {
        q71.offline = true;
        loadNote.textContent = '· kept for offline play';
      })
      .catch((e) => console.warn('no copy for offline play: ' + e.message));
  }

  // ---- the run ------------------------------------------------------------------------------
  // What went wrong with the data pack, told with the end of the run (the program itself then
  // says which file it missed, as it does natively).
  let packProblem = '';
  let packBytes;     // promises: the pack's bytes (or null), the program's
  let programBytes;

  // The site's files by the names they were published under (named after their content) and
  // their sizes, for the bar: written into the page by web/publish.js.
  const Files = window.q71Files || {};
  const fileName = (name) => (Files[name] ? Files[name].file : name);
  const sizeOf = (name) => (Files[name] ? Files[name].size : 0);
  const progress = { got: 0 };

  // A file's bytes, counted into the progress bar as they come.
  async function fetchBytes(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error('HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''));
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.length;
      progress.got += value.length;
      showProgress();
    }
    const out = new Uint8Array(got);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  function showProgress() {
    const total = sizeOf('demo.wasm') + sizeOf('q71.pack');
    const mb = (n) => (n / 1e6).toFixed(1);
    loadBar.max = total || 1;
    loadBar.value = Math.min(progress.got, total);
    loadText.textContent = total && progress.got < total ? `Loading ${mb(progress.got)} of ${mb(total)} MB`
      : (total ? `Loaded ${mb(total)} MB` : `Loaded ${mb(progress.got)} MB`);
    if (q71.state === 'loading') setStatus(loadText.textContent);
  }

  async function loadPack() {
    try {
      return await fetchBytes(fileName('q71.pack'));
    } catch (e) {
      packProblem = location.protocol === 'file:' ? missing(fileName('q71.pack'), e)
        : `the data pack ${fileName('q71.pack')} could not be fetched (${e.message}): publish it beside index.html (scripts/web writes it)`;
      console.warn(packProblem);
      return null;
    }
  }

  function print(text) {
    q71.printed.push(text);
    console.log(text);
  }

  let nextRun = null;  // a scene chosen while a run goes: the run that follows its end

  function ended(code, mod) {
    q71.state = 'ended';
    q71.exitCode = code;
    q71.paused = false;
    keyQueue.length = 0;
    menuButtons.hidden = true;
    audioClose();
    if (nextRun) {  // a jump: the sound goes on in the same context
      const choice = nextRun;
      nextRun = null;
      run(choice);
      return;
    }
    if (audio.ctx) {  // nothing more to hear: the audio thread stops
      audio.ctx.close().catch(() => {});
      audio.ctx = null;
    }
    if (drawPending) putFrame();  // the screen the run ended on, now
    if (headless && mod) {
      try {
        q71.frameLog = mod.FS.readFile(FrameLogFile, { encoding: 'utf8' });
        logLink.href = URL.createObjectURL(new Blob([q71.frameLog], { type: 'text/tab-separated-values' }));
        logLink.hidden = false;
      } catch (e) {
        // no log: the program ended before it could write one
      }
    }
    againButton.hidden = headless;
    setStatus('The demo has ended' + (code ? ' (exit code ' + code + ')' : '') + '.' +
      (packProblem ? ' Note: ' + packProblem + '.' : ''), true);
  }

  // The program's options for a run: {reduceFlashing, start} and the URL's keys.
  function programArgs(choice) {
    const args = ['--data', '/data'];
    if (headless) args.push('--headless', '--frame-log', FrameLogFile);
    if (params.keys !== null) args.push('--keys', params.keys);
    if (choice.start) args.push('--start', choice.start);
    if (choice.reduceFlashing) args.push('--reduce-flashing');
    return args;
  }

  // The sound's context, made in a click so that the browser lets it sound; the card's rate
  // comes later. Suspended until the card plays.
  function audioContext() {
    if (headless || typeof AudioContext === 'undefined' || audio.ctx) return;
    try {
      audio.ctx = new AudioContext({ latencyHint: 'interactive' });
      audio.ctx.suspend().catch(() => {});
    } catch (e) {
      audio.ctx = null;
    }
  }

  // A run of a fresh instance of the program (each run starts from nothing, as the native
  // program does).
  async function run(choice) {
    q71.state = 'loading';
    Object.assign(q71, { args: null, exitCode: null, frames: 0, scene: '', screenText: '', frameLog: null });
    againButton.hidden = true;
    logLink.hidden = true;
    setStatus('Loading…');
    audioContext();
    const pack = await packBytes;
    let wasmBinary;
    try {
      wasmBinary = await programBytes;
    } catch (e) {
      q71.state = 'ended';
      showFailure(missing(fileName('demo.wasm'), e));
      return;
    }
    if (typeof Q71 !== 'function') {
      q71.state = 'ended';
      showFailure(missing(fileName('demo.js'), new Error('not loaded')));
      return;
    }
    let mod = null;
    try {
      mod = await Q71({
        page,
        wasmBinary,
        stdin: () => null,
        print,
        printErr: print,
        onExit: (code) => ended(code, mod),
        onAbort: (what) => {
          q71.state = 'ended';
          audioClose();
          showFailure('The program stopped: ' + what);
        },
      });
    } catch (e) {
      q71.state = 'ended';
      const what = String(e).replace(/\s*Build with -s ASSERTIONS=1 for more info\.?/, '');
      showFailure(`The program ${fileName('demo.wasm')} could not be started (${what}). It may be cut short or ` +
        'from another build than demo.js: publish the whole directory that scripts/web builds again.');
      return;
    }
    let files = [];
    if (pack) {
      try {
        files = q71Pack.unpack(pack, mod.FS, '/data');
      } catch (e) {
        packProblem = `the data pack ${fileName('q71.pack')} cannot be read (${e.message}): publish the one scripts/web writes`;
        console.warn(packProblem);
      }
    }
    try {
      mod.FS.mkdir('/data');
    } catch (e) {
      // made by the pack
    }
    setStatus('Velkor-Tandemics Q71' + (files.length ? '' : ' (no data files)') +
      (choice.reduceFlashing ? ' · reduced flashing' : ''));
    const args = programArgs(choice);
    q71.args = args;
    if (headless) {
      mod._q71_watch_headless();
      bar.classList.add('shown');
    }
    q71.state = 'running';
    jumpChoice.value = '';
    flashBar();
    try {
      mod.callMain(args);
    } catch (e) {
      if (q71.state !== 'ended') {
        q71.state = 'ended';
        showFailure('The program stopped: ' + e);
      }
    }
  }

  // The visit's choices: flashing from the URL, else the last visit's; the scene from the
  // URL or the click screen's list.
  let reduceFlashing = params.reduceFlashing !== null ? params.reduceFlashing : rememberedChoice() === '1';

  function start(reduce) {
    if (q71.state !== 'waiting') return;
    reduceFlashing = reduce;
    remember(reduce);
    startScreen.hidden = true;
    run({ reduceFlashing, start: chapterChoice.value || params.start });
  }

  // A scene chosen while the demo runs or after its end: the program starts again there.
  function jump(scene) {
    const choice = { reduceFlashing, start: scene || null };
    audioContext();
    if (q71.state === 'running') {
      nextRun = choice;
      typeKey(-2);  // the run ends as by Ctrl+C; its end starts the next
    } else if (q71.state === 'ended') {
      run(choice);
    }
  }

  for (const [n, name] of Scenes) {
    for (const list of [chapterChoice, jumpChoice]) {
      const option = document.createElement('option');
      option.value = n;
      option.textContent = (n === 'closing' ? '' : n + ' · ') + name;
      list.appendChild(option);
    }
  }
  if (params.start) chapterChoice.value = params.start;
  (reduceFlashing ? reducedButton : madeButton).classList.add('chosen');
  if (params.problems.length) {
    problemsText.textContent = 'Not understood in the address: ' + params.problems.join('; ') + '.';
    problemsText.hidden = false;
    console.warn(problemsText.textContent);
  }
  madeButton.addEventListener('click', () => start(false));
  reducedButton.addEventListener('click', () => start(true));
  jumpChoice.addEventListener('change', (e) => {
    const scene = e.currentTarget.value;
    e.currentTarget.blur();
    if (scene !== '') jump(scene);
  });
  againButton.addEventListener('click', (e) => {
    e.currentTarget.blur();
    jump(null);
  });
  // Both downloads side by side, while the click screen shows.
  packBytes = loadPack();
  keepForOffline();
  programBytes = fetchBytes(fileName('demo.wasm'));
  programBytes.catch(() => {});  // told when a run needs it
  if (headless) {
    startScreen.hidden = true;
    run({ reduceFlashing, start: params.start });
  } else {
    (reduceFlashing ? reducedButton : madeButton).focus();
  }
})();
