// Drives the web page in a browser through puppeteer-core, and writes down
// what it saw for the web tests (web_test.cpp), which judge it:
//
//   node drive.mjs MODULES BROWSER PATH PAGE OUT SETTING CASE...
//
//   MODULES   the node_modules folder that npm ci made (puppeteer-core)
//   BROWSER   chromium or firefox, shown on the X display of $DISPLAY;
//             headless, Chromium with no display; none, no browser
//   PATH      the browser to start (/usr/bin/chromium, /usr/bin/firefox-esr)
//   PAGE      the built page's folder (index.html, index.js, index.wasm)
//   OUT       a folder for what it writes, a folder OUT/CASE for each case:
//               frames.tsv  one line per frame: file, idle calls made
//                           before it was drawn, width, height, label
//               NNN.png     the frames, as the canvas held them
//               facts.txt   NAME=VALUE lines that the case found out
//               console.txt the page's console, one message a line
//   SETTING   how the browser is started: plain; scale2, a screen of
//             devicePixelRatio 2; nowebgl, with WebGL switched off
//   CASE      the cases to run in turn in that one browser (below)
//
// Keys are pressed by the test, not by this driver: through XTest, as a
// person presses them.  The test listens on fd 3, one command a line, and
// answers each with a line once it is done ("ok", or what went wrong):
//   click          a click into the middle of the focused browser window
//   press KEY      KEY held down (an X key name: F1, Escape, Tab, ...)
//   release        all that is held let go
//   tap KEY        pressed and let go
//   repeat on|off  the keyboard's key repeat
//
// The angles are known from this side, not from the page: before the page
// loads, its timers are taken over.  Emscripten's GLUT calls the idle
// function from setTimeout, first after 0 ms and then every 4 ms, and draws
// from requestAnimationFrame.  While held, those calls wait here, and the
// driver runs them itself: after n idle calls the program's angles are n
// steps on.  Released, they run as usual, each counted, so that every
// frame still carries the number of idle calls made before it.

import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect, Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { serve } from '../../web/serve.mjs';

const [modules, kind, browserPath, pageDir, outDir, setting, ...cases] =
  process.argv.slice(2);
if (cases.length === 0) {
  console.error('usage: node drive.mjs MODULES BROWSER PATH PAGE OUT SETTING CASE...');
  process.exit(2);
}
const puppeteer = createRequire(join(resolve(modules), 'driver.js'))('puppeteer-core');
const serverScript = join(dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');

// Each wait for the page is bounded; the test's own limit is wider.
const limit = 10000;
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// The test's keyboard and pointer, on fd 3 when it gives one.
const keyboard = (() => {
  let socket = null;
  let buffer = '';
  let used = false;
  const waiting = [];
  const open = () => {
    if (!socket) {
      socket = new Socket({ fd: 3, readable: true, writable: true });
      socket.setEncoding('utf8');
      socket.on('data', (data) => {
        buffer += data;
        for (let end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
          const answer = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          waiting.shift()?.(answer);
        }
      });
    }
    return socket;
  };
  const send = (command) => new Promise((done, fail) => {
    used = true;
    waiting.push((answer) => (answer === 'ok' ? done() :
      fail(new Error(`${command}: ${answer}`))));
    open().write(`${command}\n`);
  });
  return {
    send,
    click: () => send('click'),
    press: (key) => send(`press ${key}`),
    release: () => send('release'),
    tap: (key) => send(`tap ${key}`),
    repeat: (on) => send(`repeat ${on ? 'on' : 'off'}`),
    used: () => used,
    close: () => socket?.destroy(),
  };
})();

// Installed in the page before any of its scripts.
function takeOver() {
  const setTimeoutFirst = window.setTimeout;
  const requestFrameFirst = window.requestAnimationFrame;
  const hook = {
    held: true,
    idles: 0,        // idle timer callbacks run
    idlesAsked: 0,   // idle timer callbacks asked for
    framesAsked: 0,  // animation frames asked for
    idleQueue: [],   // held idle timer callbacks
    frameQueue: [],  // held animation frame callbacks
    clears: 0,       // glClear calls reaching WebGL: frames drawn
    capture: 0,      // frames still to capture while released
    frames: [],      // captured: { idles, width, height, png }
    keyEvents: [],   // each keydown
    get keys() {     // { key, repeat, prevented } for each keydown
      return this.keyEvents.map((event) =>
        ({ key: event.key, repeat: event.repeat, prevented: event.defaultPrevented }));
    },
    fullscreenRequests: 0,
    firstAsked: -1,  // ms after navigation start of the first frame's request
  };
  window.__driver = hook;

  const canvas = () => document.getElementById('canvas');
  hook.grab = () => {
    const c = canvas();
    hook.frames.push({ idles: hook.idles, width: c.width, height: c.height,
                       png: c.toDataURL('image/png') });
  };
  const counted = (callback) => () => {
    hook.idles += 1;
    callback();
  };
  const drawn = (callback) => (time) => {
    callback(time);
    if (hook.capture > 0) {
      hook.capture -= 1;
      hook.grab();
    }
  };
  window.setTimeout = function (callback, delay, ...rest) {
    const idle = delay === 0 || delay === 4;
    if (!idle || typeof callback !== 'function') {
      return setTimeoutFirst.call(window, callback, delay, ...rest);
    }
    hook.idlesAsked += 1;
    const run = counted(() => callback(...rest));
    if (hook.held) {
      hook.idleQueue.push(run);
      return 0;
    }
    return setTimeoutFirst.call(window, run, delay);
  };
  window.requestAnimationFrame = function (callback) {
    if (hook.firstAsked < 0) {
      hook.firstAsked = performance.now();
    }
    hook.framesAsked += 1;
    const run = drawn(callback);
    if (hook.held) {
      hook.frameQueue.push(run);
      return 0;
    }
    return requestFrameFirst.call(window, run);
  };
  // Runs n held idle calls, then the frames they asked for, capturing each.
  hook.step = (n) => {
    for (let i = 0; i < n; ++i) {
      hook.idleQueue.shift()();
    }
    const frames = hook.frameQueue.splice(0);
    for (const frame of frames) {
      frame(performance.now());
      hook.grab();
    }
    return frames.length;
  };
  hook.release = (capture) => {
    hook.held = false;
    hook.capture = capture;
    for (const run of hook.idleQueue.splice(0)) {
      setTimeoutFirst.call(window, run, 4);
    }
    for (const run of hook.frameQueue.splice(0)) {
      requestFrameFirst.call(window, run);
    }
  };

  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = getContext.apply(this, args);
    if (context && typeof context.clear === 'function' && !context.__counted) {
      const clear = context.clear;
      context.clear = function (...bits) {
        hook.clears += 1;
        return clear.apply(this, bits);
      };
      context.__counted = true;
    }
    return context;
  };
  // Each of the program's switches to full screen asks the browser for it.
  const requestFullscreen = Element.prototype.requestFullscreen;
  Element.prototype.requestFullscreen = function (...args) {
    hook.fullscreenRequests += 1;
    return requestFullscreen.apply(this, args);
  };

  // Registered first, in the capture phase, so it sees each key event
  // before the page's own listeners, which may stop it there; whether they
  // prevented the browser's action is read from the event once it has been
  // dispatched (hook.keys).  Kept in the tab's session storage too, as the
  // page goes, for the keys that reload it.
  window.addEventListener('keydown', (event) => hook.keyEvents.push(event), true);
  window.addEventListener('pagehide', () => {
    const kept = JSON.parse(sessionStorage.getItem('driver keys') ?? '[]');
    sessionStorage.setItem('driver keys', JSON.stringify([...kept, ...hook.keys]));
  });
}

let page;
let browser;
let facts;
let frameLines;
let consoleLines;
let caseDir;
const fact = (name, value) => facts.push(`${name}=${value}`);

const until = async (what, test, ...args) => {
  try {
    await page.waitForFunction(test, { timeout: limit, polling: 20 }, ...args);
  } catch (error) {
    throw new Error(`waiting for ${what}: ${error.message}`);
  }
};
// Whether `test` comes to hold within `ms`: for what may rightly not.
const within = (ms, test, ...args) =>
  page.waitForFunction(test, { timeout: ms, polling: 20 }, ...args).then(() => true,
    () => false);
const hook = (body, ...args) => page.evaluate(body, ...args);

// Writes the frames captured since the last call, with a label.
async function saveFrames(label) {
  const frames = await hook(() => window.__driver.frames.splice(0));
  for (const frame of frames) {
    const file = `${String(frameLines.length).padStart(3, '0')}.png`;
    const data = frame.png.slice(frame.png.indexOf(',') + 1);
    await writeFile(join(caseDir, file), Buffer.from(data, 'base64'));
    frameLines.push([file, frame.idles, frame.width, frame.height, label].join('\t'));
  }
  return frames.length;
}

// Held: n idle calls, then the frame they asked for.
async function step(n, label) {
  const drawn = await hook((count) => window.__driver.step(count), n);
  if (drawn !== 1) {
    throw new Error(`${n} idle calls gave ${drawn} frames (${label}), not 1`);
  }
  await saveFrames(label);
}

const heldFrame = () => until('a frame to be asked for',
  () => window.__driver.frameQueue.length > 0);

// The canvas: its backing store, the size it is shown at, and the screen's.
async function sizes(prefix) {
  const s = await hook(() => {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    return { canvas: `${c.width}x${c.height}`,
             shown: `${Math.round(r.width)}x${Math.round(r.height)}`,
             screen: `${screen.width}x${screen.height}`,
             ratio: window.devicePixelRatio,
             fullscreen: document.fullscreenElement !== null };
  });
  for (const [name, value] of Object.entries(s)) {
    fact(`${prefix} ${name}`, value);
  }
}

// In or out of full screen, the canvas shown at the screen's size or the
// page's 500 x 500 CSS pixels, and its backing store sized for that at the
// screen's density: the browser has finished the change and the program
// has seen it (full screen is reported before the window has grown to the
// screen, and on its way back the canvas passes through sizes in between).
// With `frame`, a held frame asked for at that size too.
const settled = (what, full, frame = false) => until(what, (wantFull, wantFrame) => {
  const c = document.getElementById('canvas');
  const r = c.getBoundingClientRect();
  const [width, height] = wantFull ? [screen.width, screen.height] : [500, 500];
  return (document.fullscreenElement !== null) === wantFull &&
    Math.round(r.width) === width && Math.round(r.height) === height &&
    c.width === Math.round(width * devicePixelRatio) &&
    c.height === Math.round(height * devicePixelRatio) &&
    (!wantFrame || window.__driver.frameQueue.length > 0);
}, full, frame);
// The same, and still so a moment later: the window manager may resize the
// browser's window once more, into full screen or back from it.
const settledStill = async (what, full, frame = false) => {
  await settled(what, full, frame);
  await pause(250);
  await settled(what, full, frame);
};

const keydowns = (key) => hook((k) => window.__driver.keys.filter((e) => e.key === k).length,
  key);

// The page's own words, as the browser holds them.
async function words() {
  fact('title', await page.title());
  fact('text', await hook(() => document.body.innerText.replace(/\s+/g, ' ').trim()));
}

const cases_ = {
  // The first frame, before any idle call; the page's words and sizes.
  async start() {
    await heldFrame();
    await step(0, 'first');
    await words();
    await sizes('start');
  },

  // Known angles, held; then the shapes running by themselves.
  async turn() {
    await heldFrame();
    await step(0, 'held');
    for (const n of [1, 150, 300, 450, 600, 900, 1200, 1800, 2000]) {
      await step(n - (await hook(() => window.__driver.idles)), 'held');
    }
    await hook(() => window.__driver.release(12));
    await until('frames drawn while running', () => window.__driver.capture === 0);
    await saveFrames('running');
  },

  // F1 to full screen and back, held between the steps; each checked while
  // the key is still down.
  async fullscreen() {
    await heldFrame();
    await step(10, 'windowed');
    await sizes('windowed');
    await keyboard.click();
    await keyboard.press('F1');
    await settledStill('full screen', true, true);
    await step(10, 'full');
    await sizes('full');
    await keyboard.release();
    await keyboard.press('F1');
    await settledStill('the window again', false, true);
    await step(10, 'back');
    await sizes('back');
    await keyboard.release();
  },

  // Keys that are not the program's: their keydowns left to the browser,
  // the arrows scrolling the page (taller than its window), nothing asked
  // of the program.
  async keys() {
    await heldFrame();
    await step(20, 'before');
    await keyboard.click();
    await hook(() => window.scrollTo(0, 0));
    const keys = [['Down', 'ArrowDown'], ['Up', 'ArrowUp'], ['Tab', 'Tab']];
    for (const [x, key] of keys) {
      const before = await hook(() => window.scrollY);
      await keyboard.tap(x);
      await until(`the keydown of ${key}`, (k) => window.__driver.keys.some((e) => e.key === k),
        key);
      if (key.startsWith('Arrow')) {
        fact(`scrolled ${key}`, await within(1500, (y, down) =>
          (down ? window.scrollY > y : window.scrollY < y), before, key === 'ArrowDown'));
      }
    }
    for (const { key, prevented } of await hook(() => window.__driver.keys)) {
      fact(`prevented ${key}`, prevented);
    }
    fact('asked for frames', await hook(() => window.__driver.frameQueue.length));
    await step(20, 'after');
  },

  // F5 reloads the page.
  async reload() {
    await keyboard.click();
    await hook(() => { window.__marker = 'unchanged'; });
    await keyboard.tap('F5');
    fact('reloaded', await within(3000, () => window.__marker === undefined &&
      document.readyState === 'complete'));
    fact('prevented F5', await hook(() =>
      JSON.parse(sessionStorage.getItem('driver keys') ?? '[]')
        .find((e) => e.key === 'F5')?.prevented ?? 'not seen'));
  },

  // F1 is the program's: full screen and back, and no tab of the
  // browser's help.
  async help() {
    await heldFrame();
    await hook(() => window.__driver.release(0));
    const tabs = (await browser.pages()).length;
    await keyboard.click();
    await keyboard.tap('F1');
    await settled('full screen', true);
    await keyboard.tap('F1');
    await settled('the window again', false);
    await pause(500);
    fact('tabs opened', (await browser.pages()).length - tabs);
    fact('prevented F1', await hook(() =>
      window.__driver.keys.filter((e) => e.key === 'F1').every((e) => e.prevented)));
  },

  // F1 held down: the X server repeats it, and each keydown that reaches
  // the page toggles: every other one asks for full screen.
  async held() {
    await heldFrame();
    await hook(() => window.__driver.release(0));
    await keyboard.click();
    await keyboard.repeat(true);
    await keyboard.press('F1');
    const reached = await until('six keydowns of F1 held down', () =>
      window.__driver.keys.filter((e) => e.key === 'F1').length >= 6).then(() => '',
      (error) => error.message);
    await keyboard.release();
    await keyboard.repeat(false);
    if (reached) {
      throw new Error(reached);
    }
    await pause(300);
    fact('keydowns', await keydowns('F1'));
    fact('repeats', await hook(() =>
      window.__driver.keys.filter((e) => e.key === 'F1' && e.repeat).length));
    fact('full screen requests', await hook(() => window.__driver.fullscreenRequests));
  },

  // Esc while running: the program ends with status 1 and from then on
  // the page itself draws nothing and schedules nothing, the driver's hold
  // on the timers released.
  async esc() {
    await heldFrame();
    await hook(() => window.__driver.release(0));
    await until('frames drawn while running', () => window.__driver.clears > 20);
    await keyboard.click();
    await keyboard.tap('Escape');
    await until('the closing line', () => !document.getElementById('status').hidden);
    await words();
    const counts = () => hook(() => [window.__driver.clears, window.__driver.idlesAsked,
                                      window.__driver.framesAsked]);
    // An idle call or frame asked for before Esc may still come due, but
    // nothing new is asked for once the program has ended.
    await pause(50);
    const before = await counts();
    // Watch for as long as 50 idle calls would have taken had they gone on.
    await pause(50 * 4 * 2);
    await keyboard.tap('F1');
    await pause(50 * 4);
    const after = await counts();
    fact('frames after', after[0] - before[0]);
    fact('idle calls asked for after', after[1] - before[1]);
    fact('animation frames asked for after', after[2] - before[2]);
    fact('fullscreen', await hook(() => document.fullscreenElement !== null));
  },

  // Esc in full screen.  Where the page may lock Esc (Chromium), it ends
  // the program; where the browser keeps it (Firefox), it leaves full
  // screen and the program goes on: then F1 gives the 500 x 500 window,
  // by the program's rule, and the next F1 full screen.
  async escFull() {
    await heldFrame();
    await step(5, 'windowed');
    await keyboard.click();
    await keyboard.tap('F1');
    await settledStill('full screen', true, true);
    await step(5, 'full');
    await pause(300);
    await keyboard.press('Escape');
    fact('while down ended', await within(1000, () =>
      !document.getElementById('status').hidden));
    await keyboard.release();
    await until('full screen left', () => document.fullscreenElement === null);
    await pause(200);
    const ended = await hook(() => !document.getElementById('status').hidden);
    fact('ended', ended);
    await words();
    await sizes('after Esc');
    if (ended) {
      return;
    }
    await settledStill('the window after Esc', false, true);
    await step(5, 'after Esc');
    // Firefox refuses full screen for a while after leaving it.
    await pause(1000);
    await keyboard.tap('F1');
    await settledStill('the window after F1', false, true);
    await step(5, 'after F1');
    await sizes('after F1');
    await keyboard.tap('F1');
    await settledStill('full screen after F1 twice', true, true);
    await step(5, 'after F1 twice');
    await sizes('after F1 twice');
  },

  // With WebGL switched off: what the page says, and whether the program
  // was even fetched.
  async noWebgl() {
    await pause(500);
    await words();
    fact('fetched', await hook(() => performance.getEntriesByType('resource')
      .map((e) => new URL(e.name).pathname).filter((p) => /index\.(js|wasm)$/.test(p))
      .join(' ')));
    fact('program ran', await hook(() => window.__driver.framesAsked > 0 ||
      window.__driver.idlesAsked > 0));
  },

  // Opened from disk (see `addresses`): what the page says.
  async file() {
    await pause(300);
    await words();
  },

  // The page as a person sees it at the first frame, for the README.
  async picture() {
    await heldFrame();
    await step(0, 'first');
    await words();
    const box = await hook(() => {
      const r = document.querySelector('main').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    const margin = 16;
    await page.screenshot({
      path: join(caseDir, 'page.png'),
      clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin,
              height: box.height + 2 * margin },
    });
  },

  // The server, with no browser: where it listens, what it answers.  It
  // runs as scripts/web runs it, a command of its own.
  async server() {
    const command = (port) => {
      const child = spawn(process.execPath, [serverScript, pageDir, String(port)],
        { stdio: ['ignore', 'pipe', 'pipe'] });
      child.output = '';
      child.errors = '';
      child.stdout.on('data', (d) => { child.output += d; });
      child.stderr.on('data', (d) => { child.errors += d; });
      child.ended = new Promise((done) => child.on('close', (code) => done(code)));
      return child;
    };
    const server = command(0);
    try {
      const deadline = Date.now() + limit;
      let port = '';
      while (!port && Date.now() < deadline && server.exitCode === null) {
        port = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(server.output)?.[1] ?? '';
        await pause(20);
      }
      if (!port) {
        throw new Error(`the server gave no address: ${server.output}${server.errors}`);
      }
      fact('port', port);
      const get = (path, host = '127.0.0.1') => new Promise((done) => {
        const r = request({ host, port, path, method: 'GET' }, (response) => {
          response.resume();
          response.on('end', () =>
            done(`${response.statusCode} ${response.headers['cache-control'] ?? 'none'}`));
        });
        r.on('error', (error) => done(error.code ?? error.message));
        r.end();
      });
      for (const path of ['/', '/index.html', '/index.js', '/index.wasm', '/none.txt',
                          '/%E0%A4%A']) {
        fact(`GET ${path}`, await get(path));
      }
      fact('after the malformed', await get('/index.js'));
      fact('on 127.0.0.2', await new Promise((done) => {
        const s = connect({ host: '127.0.0.2', port }, () => { s.destroy(); done('connected'); });
        s.on('error', (error) => done(error.code));
      }));
      // The port taken: a second server on it.
      const second = command(port);
      const timer = setTimeout(() => second.kill(), 3000);
      const code = await second.ended;
      clearTimeout(timer);
      fact('port taken status', code);
      fact('port taken lines', second.errors.split('\n').filter((l) => l !== '').length);
      fact('port taken says', second.errors.trim().replace(/\n/g, '\\n'));
    } finally {
      server.kill();
      await server.ended;
    }
  },
};

// The window: as large as a small laptop's screen; too low for the page,
// so that the page can scroll.
const windowSize = [800, 480];

async function launch(profile) {
  const common = ['--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run'];
  if (kind === 'firefox') {
    const prefs = {};
    if (setting === 'scale2') {
      prefs['layout.css.devPixelsPerPx'] = '2.0';
    }
    if (setting === 'nowebgl') {
      prefs['webgl.disabled'] = true;
    }
    return puppeteer.launch({
      browser: 'firefox', executablePath: browserPath, headless: false,
      args: [`--width=${windowSize[0]}`, `--height=${windowSize[1]}`],
      extraPrefsFirefox: prefs, defaultViewport: null, timeout: limit,
      env: { ...process.env, HOME: profile },
    });
  }
  const args = [
    '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    ...common, `--user-data-dir=${profile}`, `--window-size=${windowSize.join(',')}`,
    '--force-color-profile=srgb', '--hide-scrollbars',
    // No bar of warnings on the flags above (--no-sandbox) over the page.
    '--test-type',
  ];
  if (kind === 'headless') {
    args.push('--headless=new');
  }
  if (setting === 'scale2') {
    args.push('--force-device-scale-factor=2');
  }
  if (setting === 'nowebgl') {
    args.push('--disable-3d-apis');
  }
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox will not run as root
  }
  return puppeteer.launch({
    executablePath: browserPath, headless: kind === 'headless', ignoreDefaultArgs: true,
    args: [...args, 'about:blank'], defaultViewport: null, timeout: limit,
    env: { ...process.env, HOME: profile },
  });
}

// Where a case opens the page, if not from the server.
const addresses = {
  file: () => pathToFileURL(join(resolve(pageDir), 'index.html')).href,
};

async function runCase(name, url) {
  facts = [];
  frameLines = [];
  consoleLines = [];
  caseDir = join(outDir, name);
  await mkdir(caseDir, { recursive: true });
  try {
    if (!(name in cases_)) {
      throw new Error(`no case ${name}`);
    }
    if (browser) {
      page = await browser.newPage();
      page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
      page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
      await page.evaluateOnNewDocument(takeOver);
      await page.goto(addresses[name]?.() ?? url, { waitUntil: 'load', timeout: limit });
      await page.bringToFront();
    }
    await cases_[name]();
    return true;
  } catch (error) {
    console.error(`drive.mjs ${name}: ${error.stack ?? error}`);
    return false;
  } finally {
    await writeFile(join(caseDir, 'frames.tsv'), frameLines.map((l) => l + '\n').join(''));
    await writeFile(join(caseDir, 'facts.txt'), facts.map((l) => l + '\n').join(''));
    await writeFile(join(caseDir, 'console.txt'),
      consoleLines.map((l) => l.replace(/\n/g, '\\n') + '\n').join(''));
    if (page) {
      if (keyboard.used()) {
        await keyboard.release().catch(() => {});
      }
      await page.close().catch(() => {});
      page = undefined;
    }
  }
}

const profile = await mkdtemp(join(tmpdir(), 'web-driver-'));
// Also when the test ends the driver early (puppeteer closes the browser
// on SIGTERM and exits).
process.on('exit', () => rmSync(profile, { recursive: true, force: true }));
let status = 0;
let server;
try {
  let url = '';
  if (kind !== 'none') {
    ({ server, url } = await serve(pageDir));
    browser = await launch(profile);
    // The first tab stays, so that closing a case's tab leaves the window.
  }
  for (const name of cases) {
    if (!(await runCase(name, url))) {
      status = 1;
    }
  }
} catch (error) {
  console.error(`drive.mjs: ${error.stack ?? error}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  keyboard.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(status);
