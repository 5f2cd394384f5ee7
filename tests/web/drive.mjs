// Drives the web page in Debian's chromium, headless with software WebGL
// (SwiftShader), through puppeteer-core, and writes down what it saw for the
// web tests (web_test.cpp), which judge it:
//
//   node drive.mjs MODULES BROWSER PAGE OUT SCENARIO
//
//   MODULES   the node_modules folder that npm ci made (puppeteer-core)
//   BROWSER   the browser to start (/usr/bin/chromium)
//   PAGE      the built page's folder (index.html, index.js, index.wasm)
//   OUT       an empty folder for what it writes:
//               frames.tsv  one line per frame: file, idle calls made
//                           before it was drawn, width, height, label
//               NNN.png     the frames, as the canvas held them
//               facts.txt   NAME=VALUE lines that the scenario found out
//               console.txt the page's console, one message a line
//   SCENARIO  start, turn, fullscreen, keys, esc or picture (below)
//
// The angles are known from this side, not from the page: before the page
// loads, its timer is taken over.  Emscripten's GLUT calls the idle
// function from setTimeout, first after 0 ms and then every 4 ms, and draws
// from requestAnimationFrame.  While held, those calls wait here, and the
// driver runs them itself: after n idle calls the program's angles are n
// steps on.  Released, they run as usual, each counted, so that every
// frame still carries the number of idle calls made before it.

import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { serve } from '../../web/serve.mjs';

const [modules, browserPath, pageDir, out, scenario] = process.argv.slice(2);
if (!scenario) {
  console.error('usage: node drive.mjs MODULES BROWSER PAGE OUT SCENARIO');
  process.exit(2);
}
const puppeteer = createRequire(join(resolve(modules), 'driver.js'))('puppeteer-core');

// Each wait for the page is bounded; the test's own limit is wider.
const limit = 20000;

// Installed in the page before any of its scripts.
function takeOver() {
  const setTimeoutFirst = window.setTimeout;
  const requestFrameFirst = window.requestAnimationFrame;
  const hook = {
    held: true,
    idles: 0,        // idle timer callbacks run
    idlesAsked: 0,   // idle timer callbacks asked for
    idleQueue: [],   // held idle timer callbacks
    frameQueue: [],  // held animation frame callbacks
    clears: 0,       // glClear calls reaching WebGL: frames drawn
    capture: 0,      // frames still to capture while released
    frames: [],      // captured: { idles, width, height, png }
    keys: [],        // { key, prevented } for each keydown, at its end
    loaded: Date.now(),
    firstAsked: -1,  // ms after navigation start of the first frame's request
    firstFrame: -1,  // ms after navigation start of the first drawing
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
        if (hook.firstFrame < 0) {
          hook.firstFrame = performance.now();
        }
        return clear.apply(this, bits);
      };
      context.__counted = true;
    }
    return context;
  };

  // Registered first and in the bubbling phase, so it sees each key event
  // last, when the page's own listeners have decided on it.
  window.addEventListener('keydown', (event) => {
    hook.keys.push({ key: event.key, prevented: event.defaultPrevented });
  });
}

const facts = [];
const fact = (name, value) => facts.push(`${name}=${value}`);
const consoleLines = [];
const frameLines = [];

let page;
const until = async (what, test, ...args) => {
  try {
    await page.waitForFunction(test, { timeout: limit, polling: 10 }, ...args);
  } catch (error) {
    throw new Error(`waiting for ${what}: ${error.message}`);
  }
};
const hook = (body, ...args) => page.evaluate(body, ...args);

// Writes the frames captured since the last call, with a label.
async function saveFrames(label) {
  const frames = await hook(() => window.__driver.frames.splice(0));
  for (const frame of frames) {
    const file = `${String(frameLines.length).padStart(3, '0')}.png`;
    const data = frame.png.slice(frame.png.indexOf(',') + 1);
    await writeFile(join(out, file), Buffer.from(data, 'base64'));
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

const scenarios = {
  // The first frame, before any idle call.
  async start() {
    await heldFrame();
    await step(0, 'first');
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

  // F1 to full screen and back, held between the steps.
  async fullscreen() {
    await heldFrame();
    await step(10, 'windowed');
    fact('screen', await hook(() => `${screen.width}x${screen.height}`));
    await page.keyboard.press('F1');
    await until('full screen', () => document.fullscreenElement !== null &&
      window.__driver.frameQueue.length > 0 &&
      document.getElementById('canvas').width === screen.width);
    await step(10, 'full');
    await page.keyboard.press('F1');
    await until('the window again', () => document.fullscreenElement === null &&
      window.__driver.frameQueue.length > 0 &&
      document.getElementById('canvas').width === 500);
    await step(10, 'back');
  },

  // Keys other than Esc and F1: nothing for the program, nothing for the
  // browser either (no reload, no focus move, no scrolling).
  async keys() {
    await heldFrame();
    await step(20, 'before');
    await hook(() => { window.__marker = 'unchanged'; });
    const keys = ['F5', 'Tab', ' ', 'PageDown', 'ArrowDown', 'End', 'Home',
                  'F2', 'F12', 'a', 'Enter', 'Backspace'];
    for (const key of keys) {
      await page.keyboard.press(key);
    }
    await until('every key', (count) => window.__driver.keys.length >= count,
      keys.length);
    for (const { key, prevented } of await hook(() => window.__driver.keys)) {
      fact(`prevented ${key === ' ' ? 'Space' : key}`, prevented);
    }
    fact('asked for frames', await hook(() => window.__driver.frameQueue.length));
    fact('marker', await hook(() => window.__marker));
    fact('scrolled', await hook(() => `${window.scrollX},${window.scrollY}`));
    fact('scrollable', await hook(() =>
      document.documentElement.scrollHeight > window.innerHeight));
    fact('focus', await hook(() => document.activeElement.tagName));
    fact('fullscreen', await hook(() => document.fullscreenElement !== null));
    await step(20, 'after');
  },

  // Esc while running: the program ends with status 1 and the page is
  // still from then on, F1 too doing nothing.
  async esc() {
    await heldFrame();
    await hook(() => window.__driver.release(0));
    await until('frames drawn while running', () => window.__driver.clears > 20);
    await page.keyboard.press('Escape');
    await until('the status line', () => !document.getElementById('status').hidden);
    fact('status', await hook(() => document.getElementById('status').textContent));
    // An idle call asked for before Esc may still come due, but no new
    // one is asked for once the program has ended.
    const before = await hook(() => [window.__driver.clears, window.__driver.idlesAsked]);
    // Nothing is to happen: watch for a while, as long as 50 idle calls
    // would have taken had they gone on.
    await new Promise((done) => setTimeout(done, 50 * 4 * 2));
    await page.keyboard.press('F1');
    await new Promise((done) => setTimeout(done, 50 * 4));
    const after = await hook(() => [window.__driver.clears, window.__driver.idlesAsked]);
    fact('frames after', after[0] - before[0]);
    fact('idle calls asked for after', after[1] - before[1]);
    fact('fullscreen', await hook(() => document.fullscreenElement !== null));
  },

  // The page as a person sees it at the first frame, for the README.
  async picture() {
    await heldFrame();
    await step(0, 'first');
    // The times to the first frame, from the start of the page's loading:
    // until the page asked for it, and until it was drawn (when the driver
    // saw the request and ran it).
    fact('first frame asked ms', Math.round(await hook(() => window.__driver.firstAsked)));
    fact('first frame drawn ms', Math.round(await hook(() => window.__driver.firstFrame)));
    const box = await hook(() => {
      const r = document.querySelector('main').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    const margin = 16;
    await page.screenshot({
      path: join(out, 'page.png'),
      clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin,
              height: box.height + 2 * margin },
    });
  },
};

// The window: as large as a small laptop's screen, which full screen fills;
// for the keys, too low for the page, so that the page could scroll.
const windowSize = scenario === 'keys' ? [800, 400] : [800, 600];

const profile = await mkdtemp(join(tmpdir(), 'web-driver-'));
const { server, url } = await serve(pageDir);
let browser;
let status = 0;
try {
  if (!(scenario in scenarios)) {
    throw new Error(`no scenario ${scenario}`);
  }
  const args = [
    '--headless=new', '--use-gl=angle', '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    `--user-data-dir=${profile}`, `--window-size=${windowSize.join(',')}`,
    '--force-color-profile=srgb', '--hide-scrollbars',
  ];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox will not run as root
  }
  browser = await puppeteer.launch({
    executablePath: browserPath, headless: true, ignoreDefaultArgs: true,
    args: [...args, 'about:blank'], defaultViewport: null, timeout: limit,
  });
  page = (await browser.pages())[0] ?? (await browser.newPage());
  page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  await page.evaluateOnNewDocument(takeOver);
  await page.goto(url, { waitUntil: 'load', timeout: limit });
  await scenarios[scenario]();
} catch (error) {
  console.error(`drive.mjs ${scenario}: ${error.stack ?? error}`);
  status = 1;
} finally {
  await writeFile(join(out, 'frames.tsv'), frameLines.map((l) => l + '\n').join(''));
  await writeFile(join(out, 'facts.txt'), facts.map((l) => l + '\n').join(''));
  await writeFile(join(out, 'console.txt'),
    consoleLines.map((l) => l.replace(/\n/g, '\\n') + '\n').join(''));
  await browser?.close();
  server.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(status);
