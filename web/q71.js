// The page of the web version: the photosensitivity warning and a click to start (with reduced
// flashing or as made, from the beginning or at a scene), the program's screen in a canvas (4:3,
// sharp, filling the window), keys to the program, its sound through Web Audio, and the bar of
// a media player around it (the page's own keys, chapters, a seek bar, volume). URL parameters,
// the program's options of the same names:
//   headless=1          the fixed-step run, as --headless: no sound, no click; its frame log is
//                       offered for download at the end
//   keys=STRING         keys typed ahead, as --keys
//   start=SCENE         start at scene 1 to 7, at closing or at a moment (2:31.5), as --start
//   reduce-flashing=1   as --reduce-flashing (0: as made); else the choice made on the last visit,
//                       else reduced flashing where the system asks for reduced motion
// window.q71 tells how the run goes (for people with a console open, and for the tests).
(function () {
  'use strict';
  const FrameLogFile = '/q71-frames.tsv';
  // The chapters in timeline order: the --start word, the frame log's name, the name a visitor
  // reads, and the time of the show at which each starts (seconds of the fixed 70 Hz clock: the
  // frame log's time column). The opening pictures come before the first.
  const Scenes = [['1', 'GlowCopiesScene', 'Glow', 15.37], ['2', 'ShuffledObjectScene', 'Shuffled object', 69.13],
    ['3', 'BallsZoomScene', 'Balls over the zoom', 114.11], ['4', 'EmbossedLogoScene', 'Embossed logo', 159.1],
    ['5', 'KeyframedFlightScene', 'Flight', 199.06], ['6', 'HeightFieldScene', 'Height field', 243.36],
    ['7', 'PulsingBallsScene', 'Twin balls', 265.17], ['closing', 'Closing', 'Closing', 279.39]];
  const Opening = [null, 'PictureTransition', 'Opening pictures', 0];
  const Chapters = [Opening].concat(Scenes);
  const ShowSeconds = 284.91;  // the whole show
  const FrameRate = 70;        // frames of the show a second
  const chapterOf = (scene) => Chapters.find(([, name]) => name === scene) || null;
  const chapterAt = (seconds) => Chapters.filter(([, , , at]) => at <= seconds + 0.01).pop();
  const humanName = (scene) => (chapterOf(scene) ? chapterOf(scene)[2] : '');
  // 151.5 -> "2:31"
  const clock = (seconds) => {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };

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
  const menu = document.getElementById('menu');
  const menuButtons = document.getElementById('menu-choices');
  const failureText = document.getElementById('failure');
  const seekBar = document.getElementById('seek');
  const timeText = document.getElementById('time');
  const muteButton = document.getElementById('mute');
  const volumeBar = document.getElementById('volume');
  const pausedMark = document.getElementById('paused-mark');
  const going = document.getElementById('going');
  const goingText = document.getElementById('going-text');
  const goingBar = document.getElementById('going-bar');
  const said = document.getElementById('said');
  const warning = document.getElementById('warning');
  const loadProblem = document.getElementById('load-problem');
  const loadProblemText = document.getElementById('load-problem-text');
  const retryButton = document.getElementById('retry');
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
    said: [],          // what the live status said, in order
    going: null,       // a jump under way: {start, name, to (seconds)}
    card: null,        // the sound card's key, once answered: later runs answer the menu with it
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
  // rotation), centred, black borders around. On a screen of ordinary density, pixels of equal
  // size: a whole number of device pixels across and down for each picture pixel, the shape as
  // near 4:3 as whole numbers allow (within 7 %). Where no such scale of 2 or more fits (a small
  // window), and on a dense screen (2 or more device pixels a CSS pixel, phones: a picture pixel
  // one device pixel larger than its neighbour is not seen there), the largest 4:3 fit.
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
    if (best && best.sx >= 2 && dpr < 2) {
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
    if (drawPending || q71.going) return;  // nothing of what a jump skips is shown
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
    if (keep) showBar();
  }

  // Said aloud by a screen reader, politely (after what it is reading).
  function say(text) {
    if (said.textContent === text) said.textContent = '';
    said.textContent = text;
    q71.said.push(text);
  }

  // The bar shows for a moment when the mouse moves or the picture is tapped, and stays while
  // paused, while it holds the focus, and once the run has ended. Hidden, it takes no tap, click
  // or focus (web/q71.css); a tap that shows it presses nothing on it.
  let barTimer = 0;
  let barShownAt = -1e9;
  const barStays = () => q71.state !== 'running' || headless || pausedText !== null || bar.contains(document.activeElement);
  function showBar() {
    if (q71.state === 'waiting') return;  // the click screen has its own controls
    bar.classList.add('shown');
    clearTimeout(barTimer);
    barTimer = setTimeout(() => {
      if (!barStays()) bar.classList.remove('shown');
    }, 2000);
  }
  // Shown by the mouse or a tap: what it brought up takes no press for a moment (the visitor
  // did not see it yet).
  const showBarByPointer = () => {
    if (q71.state !== 'waiting' && !bar.classList.contains('shown')) barShownAt = performance.now();
    showBar();
  };
  document.addEventListener('pointerdown', (e) => {
    if (!bar.contains(e.target)) showBarByPointer();
  }, true);
  window.addEventListener('mousemove', showBarByPointer);
  for (const type of ['mousedown', 'click']) {  // the tap that showed the bar neither focuses nor presses
    bar.addEventListener(type, (e) => {
      if (performance.now() - barShownAt < 400) {
        e.preventDefault();
        e.stopPropagation();
      }
    }, true);
  }
  bar.addEventListener('focusout', () => setTimeout(showBar, 0));  // hides 2 s after the focus left
  // The menu stands above the bar, whatever its height (it wraps on a narrow phone).
  const placeMenu = () => { menu.style.bottom = bar.offsetHeight + 16 + 'px'; };
  if (window.ResizeObserver) new ResizeObserver(placeMenu).observe(bar);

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
    if (menuKeys.includes(k)) {
      if (menuKeys.length === 6 && k >= 0x31 && k <= 0x36) q71.card = String.fromCharCode(k);  // the card menu's
      menu.hidden = true;  // answered: a new menu brings it back
      menuKeys = [];
      showBarKind();
    }
    if (k === -2) q71.paused = false;  // the end comes through the run, not from a stood clock
    keyQueue.push(k);
    wake();
  }

  // The keys of the menu the demo shows now (or will show first: the card menu while the
  // program loads, unless the card is already known).
  let menuKeys = [];
  const CardKeys = [0x31, 0x32, 0x33, 0x34, 0x35, 0x36];
  const atMenu = () => !menu.hidden || (q71.state === 'loading' && menuKeys.length > 0);
  // Before the show plays, the bar holds only what applies then (no seek, pause, end, chapters).
  const showBarKind = () => bar.classList.toggle('before', q71.state === 'waiting' || q71.state === 'loading' || atMenu());

  // The show plays: neither loading, nor at a menu, nor going somewhere.
  const playing = () => q71.state === 'running' && !headless && !atMenu() && !q71.going;
  function togglePause() {
    if (!playing()) return;
    q71.paused = !q71.paused;
    wake();
  }

  // The time of the show now, in seconds (where a jump under way goes, while it goes).
  const showSeconds = () => (q71.going ? q71.going.to : q71.frames / FrameRate);
  // ← and →: the start of this chapter (or the one before, near its start), the next chapter.
  function stepChapter(by) {
    const now = showSeconds();
    let at = Chapters.indexOf(chapterAt(now));
    if (by < 0 && now - Chapters[at][3] < 3) --at;
    else if (by > 0) ++at;
    if (at < 0 || at >= Chapters.length) return;
    jump(Chapters[at][0]);
  }

  // The element with the focus takes its own keys: a button Enter and Space, a list its
  // arrows, a slider its arrows and Home and End.
  const Moving = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];
  function focusOwnsKey(e) {
    const t = document.activeElement;
    if (!t || t === document.body || t === warning) return false;
    if (t.tagName === 'BUTTON' || t.tagName === 'A') return e.key === 'Enter' || e.key === ' ';
    if (t.tagName === 'SELECT') return e.key === 'Enter' || e.key === ' ' || Moving.includes(e.key);
    if (t.tagName === 'INPUT') return Moving.includes(e.key);
    return false;
  }

  // The page's own keys, as in a media player: true when `e` was one. The demo never sees them.
  function playerKey(e) {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (key === 'f') {
      if (!e.repeat) toggleFullscreen();
    } else if (key === 'Escape') {
      if (document.fullscreenElement) document.exitFullscreen();
    } else if (key === 'm') {
      if (!e.repeat) setMuted(!sound.muted);
    } else if (key === ' ' || key === 'k' || key === 'Pause' || key === 'F9') {
      if (!e.repeat) togglePause();
    } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
      if (playing() || q71.going) stepChapter(key === 'ArrowLeft' ? -1 : 1);
    } else {
      return false;
    }
    showBar();
    return true;
  }

  window.addEventListener('keydown', (e) => {
    if (q71.state === 'ended') return;  // the show is over: every key is the browser's again
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();  // the page's fullscreen
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (browsersKey(e)) return;
    if (e.key === 'Tab') {  // the browser moves the focus through the page's controls
      if (q71.state !== 'waiting') showBar();
      return;
    }
    if (q71.state === 'waiting') {  // the click screen's buttons and list take their keys
      if (e.key === 'Enter' && !focusOwnsKey(e) && chosen !== null) {
        e.preventDefault();
        start(chosen);
      }
      return;
    }
    if (focusOwnsKey(e)) return;
    if (!headless && playerKey(e)) {
      e.preventDefault();
      return;
    }
    const k = biosKey(e);
    if (k === null) return;
    e.preventDefault();
    if (!headless && atMenu() && !menuKeys.includes(k)) return;  // at a menu only its keys reach the demo
    if (audio.node && !q71.paused && audio.ctx.state === 'suspended') audio.ctx.resume();
    typeKey(k);
  });

  // ---- touch: the menus' choices as buttons, pause and end ------------------------------------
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
    const shown = at >= 0 && /^\s*Select .*:\s*$/.test(lines[at]) && choices.length > 0;
    if (shown === !menu.hidden && (!shown || menuButtons.childElementCount === choices.length)) return;
    menuButtons.textContent = '';
    menu.hidden = !shown;
    menuKeys = shown ? choices.map(([key]) => key.charCodeAt(0)) : [];
    showBarKind();
    if (!shown) return;
    placeMenu();
    for (const [key, label] of choices) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = (key === ' ' ? '' : key + '. ') + label;
      button.addEventListener('click', () => typeKey(key.charCodeAt(0)));
      menuButtons.appendChild(button);
    }
    say('The demo asks for a sound card: ' + choices.map(([key, label]) => key + ', ' + label).join('; ') + '.');
  }

  pauseButton.addEventListener('click', (e) => {
    e.currentTarget.blur();
    togglePause();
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
      node.connect(gainOf(ctx));
      audio.node = node;
      for (const piece of audio.waiting) node.port.postMessage(piece, [piece.buffer]);
      audio.waiting = [];
    }).catch((e) => {
      console.warn('the audio worklet does not start: ' + e);
    });
    ctx.resume().catch(() => {});
    return true;
  }

  // ---- volume and mute, remembered ------------------------------------------------------
  const VolumeKey = 'q71.volume', MutedKey = 'q71.muted';
  const stored = (key) => {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  };
  const store = (key, value) => {
    try {
      localStorage.setItem(key, value);
    } catch (e) {
      // not remembered, then
    }
  };
  const sound = { volume: 1, muted: stored(MutedKey) === '1' };
  {
    const v = Number(stored(VolumeKey));
    if (stored(VolumeKey) !== null && v >= 0 && v <= 1) sound.volume = v;
  }
  // The gain of a context's output: every node of the sound goes through it.
  function gainOf(ctx) {
    if (!ctx.q71Gain) {
      ctx.q71Gain = ctx.createGain();
      ctx.q71Gain.connect(ctx.destination);
    }
    ctx.q71Gain.gain.value = sound.muted ? 0 : sound.volume;
    return ctx.q71Gain;
  }
  function showVolume() {
    volumeBar.value = String(sound.volume);
    muteButton.textContent = sound.muted ? 'Sound on' : 'Mute';
    muteButton.setAttribute('aria-pressed', String(sound.muted));
    if (audio.ctx && audio.ctx.q71Gain) audio.ctx.q71Gain.gain.value = sound.muted ? 0 : sound.volume;
  }
  function setMuted(on) {
    sound.muted = on;
    store(MutedKey, on ? '1' : '0');
    showVolume();
    say(on ? 'Muted' : 'Sound on');
  }
  muteButton.addEventListener('click', () => setMuted(!sound.muted));
  volumeBar.addEventListener('input', () => {
    sound.volume = Number(volumeBar.value);
    store(VolumeKey, String(sound.volume));
    if (sound.muted && sound.volume > 0) setMuted(false);
    showVolume();
  });
  showVolume();
  q71.volume = () => (audio.ctx && audio.ctx.q71Gain ? audio.ctx.q71Gain.gain.value : null);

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

  // ---- where the show is: the scene's name, the time, the seek bar --------------------------
  const touch = () => !!(window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  let seeking = false;  // the seek bar held: it shows where it would go
  function showScene() {
    const name = humanName(q71.scene);
    if (!name) return;
    if (q71.going) return;  // said when it is there
    canvas.setAttribute('aria-label', "The demo's picture: " + name);
    const line = name + (reduceFlashing ? ' · reduced flashing' : '');
    if (pausedText !== null) pausedText = line;
    else statusText.textContent = line;
    say(name);
  }
  let shownSecond = -1;
  function showTime() {
    if (q71.going) {  // how far the jump has come
      const to = q71.going.to * FrameRate;
      if (to > 0) goingBar.value = Math.min(1, q71.frames / to);
      return;
    }
    const now = q71.frames / FrameRate;  // once a second: the bar's time and seek bar
    if (Math.floor(now) === shownSecond || seeking) return;
    shownSecond = Math.floor(now);
    seekBar.value = String(shownSecond);
    timeText.textContent = clock(now) + ' / ' + clock(ShowSeconds);
  }
  seekBar.addEventListener('input', () => {
    seeking = true;
    const to = Number(seekBar.value);
    timeText.textContent = clock(to) + ' · ' + chapterAt(to)[2];
  });
  seekBar.addEventListener('change', () => {
    seeking = false;
    shownSecond = -1;
    const to = Number(seekBar.value);
    jump(String(Math.round(to * 10) / 10), to);
  });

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
      const newScene = scene !== q71.scene;
      q71.scene = scene;
      q71.heard = heard;
      q71.order = order;
      q71.row = row;
      q71.frames = frames;
      if (newScene) showScene();
      showTime();
    },
    waitInput: (ms, resolve) => {
      wake();
      if (keyQueue.length) setTimeout(resolve, 0);
      else waiter = { resolve, timer: setTimeout(wake, ms) };
    },
    nextKey: () => (keyQueue.length ? keyQueue.shift() : -1),
    pauseAsked: () => q71.paused,
    // 0 playing, 1 paused, 2 skipping ahead to the scene the run starts at.
    // 0 playing, 1 paused, 2 skipping ahead to where the run starts.
    setStatus: (status) => {
      const what = ['', ' (paused)', q71.going ? ` (going to ${q71.going.name})` : ' (going ahead)'][status] || '';
      document.title = 'Velkor-Tandemics Q71' + what;
      pauseButton.textContent = status === 1 ? 'Go on' : 'Pause';
      pausedMark.hidden = status !== 1;
      if (status === 1 && pausedText === null) {
        pausedText = statusText.textContent;  // the line before the pause comes back after it
        setStatus(touch() ? 'Paused: Go on plays' : 'Paused: Space or k goes on', true);
        say('Paused');
      } else if (status !== 1 && pausedText !== null) {
        setStatus(pausedText);
        pausedText = null;
        say('Playing');
        showBar();  // the bar hides again as it does while the demo plays
      }
      if (status === 0 && q71.going) arrived();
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

  // The site's files by the names they were published under (named after their content) and
  // their sizes, for the bar: written into the page by web/publish.js.
  const Files = window.q71Files || {};
  const fileName = (name) => (Files[name] ? Files[name].file : name);
  const sizeOf = (name) => (Files[name] ? Files[name].size : 0);
  const got = { 'demo.wasm': 0, 'q71.pack': 0 };  // bytes of each download so far

  // A download that has sent nothing for this long is given up (said, with a retry): a slow
  // line (3G: some 50 kB a second) sends something every few hundred milliseconds, a stalled
  // server nothing. The tests set q71StallMs before the page loads.
  const StallMs = window.q71StallMs || 20000;

  // A file's bytes, counted into the progress bar as they come; rejected when the server says
  // no, or sends nothing for StallMs (from the request on, and between two pieces).
  async function fetchBytes(name, counted) {
    const abort = new AbortController();
    let timer = 0, giveUp = null;
    const stalled = new Promise((resolve, reject) => { giveUp = reject; });
    stalled.catch(() => {});
    const rearm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const why = new Error(`nothing came for ${StallMs / 1000} seconds`);
        giveUp(why);
        abort.abort(why);
      }, StallMs);
    };
    rearm();
    try {
      const response = await Promise.race([fetch(fileName(name), { signal: abort.signal }), stalled]);
      if (!response.ok) throw new Error('HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''));
      rearm();
      const reader = response.body.getReader();
      const parts = [];
      let size = 0;
      for (;;) {
        const { done, value } = await Promise.race([reader.read(), stalled]);
        if (done) break;
        rearm();
        parts.push(value);
        size += value.length;
        if (counted) {
          got[name] = size;
          showProgress();
        }
      }
      const out = new Uint8Array(size);
      let at = 0;
      for (const part of parts) {
        out.set(part, at);
        at += part.length;
      }
      return out;
    } finally {
      clearTimeout(timer);
    }
  }

  function showProgress() {
    const total = sizeOf('demo.wasm') + sizeOf('q71.pack');
    const all = got['demo.wasm'] + got['q71.pack'];
    const mb = (n) => (n / 1e6).toFixed(1);
    loadBar.max = total || 1;
    loadBar.value = Math.min(all, total);
    loadText.textContent = total && all < total ? `Loading ${mb(all)} of ${mb(total)} MB`
      : (total ? `Loaded ${mb(total)} MB` : `Loaded ${mb(all)} MB`);
    if (q71.state === 'loading' && !q71.going) setStatus(loadText.textContent);
  }

  // The two downloads, side by side while the click screen shows: promises of their bytes
  // (the pack's null when it failed). A failure is said at once on the click screen, with a
  // retry; the program's is said again when a run needs it.
  const loads = {};
  const failed = new Map();  // file -> why
  let saidReady = false;
  function showLoadProblem() {
    loadProblem.hidden = failed.size === 0;
    loadProblemText.textContent = [...failed].map(([name, why]) => (name === 'demo.wasm'
      ? `The program ${fileName(name)} did not load (${why}).` : `The data pack ${fileName(name)} did not load (${why}).`)).join(' ');
    if (failed.size) say(loadProblemText.textContent + ' Try again, or reload the page.');
  }
  function load(name) {
    got[name] = 0;
    failed.delete(name);
    const bytes = fetchBytes(name, true);
    bytes.then(() => {
      if (!failed.size && !saidReady && got['demo.wasm'] === sizeOf('demo.wasm') && got['q71.pack'] === sizeOf('q71.pack')) {
        saidReady = true;
        if (q71.state === 'waiting') say('Loaded: ready to play.');
      }
    }, (e) => {
      failed.set(name, e.message);
      showLoadProblem();
      showProgress();
    });
    if (name === 'q71.pack') {
      loads[name] = bytes.catch((e) => {
        packProblem = location.protocol === 'file:' ? missing(fileName(name), e)
          : `the data pack ${fileName(name)} could not be fetched (${e.message}): publish it beside index.html (scripts/web writes it)`;
        console.warn(packProblem);
        return null;
      });
    } else {
      loads[name] = bytes;
      bytes.catch(() => {});  // told when a run needs it
    }
  }
  retryButton.addEventListener('click', () => {
    const again = [...failed.keys()];
    packProblem = '';
    for (const name of again) load(name);
    showLoadProblem();
    say('Loading again');
  });

  function print(text) {
    q71.printed.push(text);
    console.log(text);
  }

  let nextRun = null;  // a jump asked while a run goes: the run that follows its end

  function ended(code, mod) {
    const wasGoing = q71.going;
    q71.state = 'ended';
    q71.exitCode = code;
    q71.paused = false;
    keyQueue.length = 0;
    menu.hidden = true;
    menuKeys = [];
    audioClose();
    if (nextRun) {  // a jump: the sound goes on in the same context
      const choice = nextRun;
      nextRun = null;
      run(choice);
      return;
    }
    q71.going = null;
    going.hidden = true;
    pausedMark.hidden = true;
    if (audio.ctx) {  // nothing more to hear: the audio thread stops
      audio.ctx.close().catch(() => {});
      audio.ctx = null;
    }
    if (image) {  // the screen the run ended on, now
      drawPending = false;
      putFrame();
    }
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
    pauseButton.hidden = true;
    endButton.hidden = true;
    showBarKind();
    document.title = 'Velkor-Tandemics Q71';
    // The program's own words (a missing file, a refused option) are on its screen and in the
    // console; the page says only that the show is over.
    const text = (wasGoing ? `The show could not go to ${wasGoing.name}; it has ended.` : 'The show has ended.') +
      (packProblem ? ' Note: ' + packProblem + '.' : '');
    setStatus(text, true);
    say(text);
    if (!headless) againButton.focus({ preventScroll: true });
  }

  // The program's options for a run: {reduceFlashing, start}, the URL's keys, else the sound
  // card answered in an earlier run of this visit (the menu is not asked again).
  function programArgs(choice, card) {
    const args = ['--data', '/data'];
    if (headless) args.push('--headless', '--frame-log', FrameLogFile);
    if (params.keys !== null) args.push('--keys', params.keys);
    else if (card !== null) args.push('--keys', card);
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

  // A jump's way there: "Going to Height field…" over black, and a progress once it takes longer
  // than a blink. Nothing of what it skips is shown.
  const Blink = 300;  // ms
  let goingTimer = 0;
  function setOff(choice) {
    if (q71.going && choice.start === q71.going.start && choice.to === q71.going.to) return;  // on its way
    q71.going = choice.start ? { start: choice.start, name: choice.name, to: choice.to } : null;
    clearTimeout(goingTimer);
    going.hidden = !q71.going;
    goingBar.hidden = true;
    if (!q71.going) return;
    goingText.textContent = `Going to ${choice.name}…`;
    setStatus(goingText.textContent);
    timeText.textContent = clock(choice.to) + ' / ' + clock(ShowSeconds);
    seekBar.value = String(choice.to);
    goingBar.value = 0;
    goingTimer = setTimeout(() => { goingBar.hidden = false; }, Blink);
    image = null;  // the picture left is the black of a screen between scenes
    shown = null;
    drawPending = false;
    ctx2d.fillStyle = '#000';
    ctx2d.fillRect(0, 0, canvas.width, canvas.height);
    say(`Going to ${choice.name}`);
  }
  function arrived() {
    q71.going = null;
    clearTimeout(goingTimer);
    going.hidden = true;
    shownSecond = -1;
    showTime();
    if (image && !drawPending) {
      drawPending = true;
      requestAnimationFrame(putFrame);
    }
    showScene();
  }

  // A run of a fresh instance of the program (each run starts from nothing, as the native
  // program does).
  async function run(choice) {
    q71.state = 'loading';
    Object.assign(q71, { args: null, exitCode: null, frames: 0, scene: '', screenText: '', frameLog: null });
    againButton.hidden = true;
    logLink.hidden = true;
    pauseButton.hidden = false;
    endButton.hidden = false;
    const card = q71.card;  // known before this run (one typed while it loads is typed for it)
    menuKeys = params.keys === null && card === null && !headless ? CardKeys.slice() : [];
    setOff(choice);
    showBarKind();
    if (!q71.going) {
      setStatus('Loading…');
      say('Loading');
    }
    audioContext();
    const pack = await loads['q71.pack'];
    let wasmBinary;
    try {
      wasmBinary = await loads['demo.wasm'];
    } catch (e) {
      q71.state = 'ended';
      setOff({});
      showFailure(missing(fileName('demo.wasm'), e));
      return;
    }
    if (typeof Q71 !== 'function') {
      q71.state = 'ended';
      setOff({});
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
          setOff({});
          showFailure('The program stopped: ' + what);
        },
      });
    } catch (e) {
      q71.state = 'ended';
      setOff({});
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
    if (!q71.going) {
      setStatus('Velkor-Tandemics Q71' + (files.length ? '' : ' (no data files)') +
        (choice.reduceFlashing ? ' · reduced flashing' : ''));
    }
    const args = programArgs(choice, card);
    q71.args = args;
    if (headless) {
      mod._q71_watch_headless();
      bar.classList.add('shown');
    }
    q71.state = 'running';
    showBarKind();
    jumpChoice.value = '';
    if (!q71.going) say(headless ? 'Playing, without sound' : 'Playing');
    showBar();
    try {
      mod.callMain(args);
    } catch (e) {
      if (q71.state !== 'ended') {
        q71.state = 'ended';
        showFailure('The program stopped: ' + e);
      }
    }
  }

  // The visit's choices: flashing from the URL, else the last visit's, else reduced flashing
  // where the visitor asked the system for reduced motion; else none: the visitor chooses. The
  // scene from the URL or the click screen's list.
  const reducedMotion = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  const remembered = rememberedChoice();
  const chosen = params.reduceFlashing !== null ? params.reduceFlashing
    : remembered !== null ? remembered === '1' : reducedMotion ? true : null;
  let reduceFlashing = chosen === true;

  function start(reduce) {
    if (q71.state !== 'waiting') return;
    reduceFlashing = reduce;
    remember(reduce);
    startScreen.hidden = true;
    const at = chapterChoice.value || params.start;
    run(choiceFor(at));
  }

  // What a run starting at `start` (a chapter's --start word, seconds, or null) is.
  function choiceFor(start, seconds) {
    const chapter = Chapters.find(([n]) => n === start);
    const to = chapter ? chapter[3] : seconds !== undefined ? seconds : Number(start) || 0;
    const name = !start ? 'the beginning' : chapter ? chapter[2] : `${clock(to)} (${chapterAt(to)[2]})`;
    return { reduceFlashing, start: start || null, to, name };
  }

  // A chapter or moment chosen while the demo runs, goes somewhere, or after its end: the
  // program starts again there.
  function jump(start, seconds) {
    const choice = choiceFor(start, seconds);
    audioContext();
    if (q71.state === 'running') {
      nextRun = choice;
      setOff(choice);
      typeKey(-2);  // the run ends as by Ctrl+C; its end starts the next
    } else if (q71.state === 'loading') {
      nextRun = choice;  // where the next run goes once this one has started and ended
      setOff(choice);
      keyQueue.push(-2);
    } else if (q71.state === 'ended') {
      run(choice);
    }
  }

  for (const [n, , name] of Scenes) {
    const option = document.createElement('option');
    option.value = n;
    option.textContent = name;
    chapterChoice.appendChild(option);
  }
  for (const [n, , name, at] of Chapters) {
    const option = document.createElement('option');
    option.value = n === null ? 'beginning' : n;
    option.textContent = clock(at) + ' ' + name;
    jumpChoice.appendChild(option);
  }
  if (params.start) chapterChoice.value = params.start;
  if (chosen !== null) (chosen ? reducedButton : madeButton).classList.add('chosen');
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
    if (scene !== '') jump(scene === 'beginning' ? null : scene);
  });
  againButton.addEventListener('click', (e) => {
    e.currentTarget.blur();
    jump(null);
  });
  showBarKind();
  load('q71.pack');
  keepForOffline();
  load('demo.wasm');
  if (headless) {
    startScreen.hidden = true;
    run(choiceFor(params.start));
  } else if (reducedMotion && chosen === true) {
    reducedButton.focus();  // its description is the warning: a screen reader reads it first
  } else {
    warning.focus();
  }
})();
