// The browsers that the web tests and the web benchmark start, one row
// each, and how they are started: Debian's own, through puppeteer-core
// (from the node_modules folder that npm ci made from tests/web's lock
// file), on the X display of $DISPLAY or headless, each with a home of its
// own and a private session bus that starts no service (no portal reaches
// out of the home), both removed when it is closed.
//
//   node browsers.mjs    prints the rows' names, one a line

import { spawn } from 'node:child_process';
import { accessSync, constants, readFileSync, rmSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Each wait for a browser is bounded; the callers' own limits are wider.
export const limit = 10000;

// A row: its name, the command that starts it, and puppeteer's options for
// it, from what the caller asks (see launch); and where browsers differ in
// what a page meets.
export const browsers = [
  {
    name: 'Chromium',
    command: 'chromium',
    // Lets the page lock Esc in full screen (Keyboard Lock).
    keepsEscInFullScreen: false,
    options: ({ headless, scale, webgl, window: [width, height], profile }) => ({
      browser: 'chrome',
      headless,
      ignoreDefaultArgs: true,
      args: [
        // No GPU here: WebGL in software, through SwiftShader.
        '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
        '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`,
        `--window-size=${width},${height}`, '--force-color-profile=srgb',
        '--hide-scrollbars',
        // No bar of warnings on the flags here (--no-sandbox) over the page.
        '--test-type',
        ...(headless ? ['--headless=new'] : []),
        ...(scale !== 1 ? [`--force-device-scale-factor=${scale}`] : []),
        ...(webgl ? [] : ['--disable-3d-apis']),
        // Chromium's sandbox will not run as root.
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
        'about:blank',
      ],
    }),
  },
  {
    name: 'FirefoxEsr',
    command: 'firefox-esr',
    // Keeps a real Esc in full screen to leave it.
    keepsEscInFullScreen: true,
    options: ({ headless, scale, webgl, window: [width, height], profile }) => ({
      browser: 'firefox',
      headless,
      userDataDir: profile,
      args: [`--width=${width}`, `--height=${height}`],
      extraPrefsFirefox: {
        'app.update.enabled': false,
        ...(scale !== 1 ? { 'layout.css.devPixelsPerPx': String(scale) } : {}),
        ...(webgl ? {} : { 'webgl.disabled': true }),
      },
    }),
  },
];

export const browser = (name) => {
  const row = browsers.find((b) => b.name === name);
  if (!row) {
    throw new Error(`no browser ${name} (${browsers.map((b) => b.name).join(', ')})`);
  }
  return row;
};

// The command's file on PATH.
function onPath(command) {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const file = join(dir || '.', command);
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not here
    }
  }
  throw new Error(`no ${command} on PATH (scripts/test installs it)`);
}

// The session bus's configuration: its socket in the home's runtime
// folder, and no folder of services to start (the documents portal, say,
// which would mount a file system in the home).
const busConfig = (socket) => `<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

async function startBus(home) {
  const config = join(home, 'bus.conf');
  await writeFile(config, busConfig(join(home, 'runtime', 'bus')));
  const bus = spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${config}`],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const ended = new Promise((done) => bus.on('close', done));
  const address = await new Promise((done, fail) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => fail(new Error('the session bus gave no address')), limit);
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        done(out.slice(0, out.indexOf('\n')));
      }
    });
    bus.stderr.on('data', (d) => { err += d; });
    bus.on('error', (error) => { clearTimeout(timer); fail(error); });
    bus.on('close', (code) => {
      clearTimeout(timer);
      fail(new Error(`the session bus ended (${code}): ${err}`));
    });
  });
  return { address, stop: () => { bus.kill(); return ended; } };
}

// The mount points at or under `dir` in this process's mount table.
export function mountsUnder(dir) {
  return readFileSync('/proc/self/mountinfo', 'utf8').split('\n')
    .map((line) => line.split(' ')[4])
    .filter((point) => point && (point === dir || point.startsWith(`${dir}/`)))
    // The table escapes spaces and the like in octal.
    .map((point) => point.replace(/\\([0-7]{3})/g, (_, o) => String.fromCharCode(parseInt(o, 8))));
}

// Starts the browser of `row`, with `scale` device pixels per CSS pixel,
// WebGL on or off, its window `window` ([width, height]) large; headless,
// or on the X display `display` (else $DISPLAY's).  Gives { browser, home, close }: close() closes the
// browser, ends its bus, and removes its home, with anything mounted
// there, which it returns (a test holds it to be nothing).
export async function launch(row, { modules, headless = false, scale = 1, webgl = true,
                                    window = [1000, 800], display = process.env.DISPLAY }) {
  const puppeteer = createRequire(join(resolve(modules), 'driver.js'))('puppeteer-core');
  const home = await mkdtemp(join(tmpdir(), 'web-browser-'));
  let bus;
  let browser;
  const close = async () => {
    await browser?.close().catch(() => {});
    await bus?.stop();
    const mounts = mountsUnder(home);
    for (const point of mounts.reverse()) {
      const child = spawn(process.getuid?.() === 0 ? 'umount' : 'fusermount3',
        process.getuid?.() === 0 ? ['-l', point] : ['-u', '-z', point], { stdio: 'ignore' });
      await new Promise((done) => { child.on('close', done); child.on('error', done); });
    }
    rmSync(home, { recursive: true, force: true });
    return mounts;
  };
  try {
    const folders = { config: 'config', cache: 'cache', data: 'data', runtime: 'runtime' };
    for (const dir of Object.values(folders)) {
      await mkdir(join(home, dir));
    }
    // D-Bus wants its runtime folder to be the user's alone.
    await chmod(join(home, 'runtime'), 0o700);
    bus = await startBus(home);
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, folders.config),
      XDG_CACHE_HOME: join(home, folders.cache),
      XDG_DATA_HOME: join(home, folders.data),
      XDG_RUNTIME_DIR: join(home, folders.runtime),
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      TMPDIR: home,
      ...(display ? { DISPLAY: display } : {}),
    };
    // Nothing of the user's session (a Wayland display would take Firefox
    // off $DISPLAY), nor the sanitizer run's preloaded Mesa driver: each
    // browser loads its own.
    for (const name of ['WAYLAND_DISPLAY', 'XDG_SESSION_TYPE', 'XDG_CURRENT_DESKTOP',
                        'SESSION_MANAGER', 'DBUS_SYSTEM_BUS_ADDRESS', 'LD_PRELOAD']) {
      delete env[name];
    }
    browser = await puppeteer.launch({
      ...row.options({ headless, scale, webgl, window, profile: join(home, 'profile') }),
      executablePath: onPath(row.command), defaultViewport: null, timeout: limit, env,
    });
    return { browser, home, close };
  } catch (error) {
    await close();
    throw error;
  }
}

// Installed in a page before any of its scripts (page.evaluateOnNewDocument):
// counts its frames, as the clears that reach WebGL (the program and the
// benchmark's floor clear once a frame), in window.__frames, with the time
// of the first since the navigation began and WebGL's renderer then.
export function frameCounter() {
  const frames = { clears: 0, first: -1, renderer: '' };
  window.__frames = frames;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = getContext.apply(this, args);
    if (context && typeof context.clear === 'function' && !context.__counted) {
      const clear = context.clear;
      context.clear = function (...bits) {
        frames.clears += 1;
        if (frames.first < 0) {
          frames.first = performance.now();
          const unmasked = context.getExtension('WEBGL_debug_renderer_info');
          frames.renderer = String(context.getParameter(
            unmasked ? unmasked.UNMASKED_RENDERER_WEBGL : context.RENDERER));
        }
        return clear.apply(this, bits);
      };
      context.__counted = true;
    }
    return context;
  };
}

// The angles are known from this side, not from the page: before the page
// loads, its timers are taken over.  Emscripten's GLUT calls the idle
// function from setTimeout, first after 0 ms and then every 4 ms, and draws
// from requestAnimationFrame.  While held, those calls wait here, and the
// caller runs them itself: after n idle calls the program's angles are n
// steps on.  Released, they run as usual, each counted, so that every
// frame still carries the number of idle calls made before it.
//
// Installed in the page before any of its scripts, after frameCounter, as
// window.__driver: the page's timers held, and what its keys did.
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
    capture: 0,      // frames still to capture while released
    frames: [],      // captured: { idles, width, height, png }
    keyEvents: [],   // each keydown
    get keys() {     // { key, repeat, prevented } for each keydown
      return this.keyEvents.map((event) =>
        ({ key: event.key, repeat: event.repeat, prevented: event.defaultPrevented }));
    },
    fullscreenRequests: 0,
  };
  window.__driver = hook;

  hook.grab = () => {
    const c = document.getElementById('canvas');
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

// Hooks every page that `page` (a tab) loads: frameCounter, and with
// `held`, takeOver.
export async function hookPage(page, { held = false } = {}) {
  await page.evaluateOnNewDocument(frameCounter);
  if (held) {
    await page.evaluateOnNewDocument(takeOver);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  for (const row of browsers) {
    console.log(row.name);
  }
}
