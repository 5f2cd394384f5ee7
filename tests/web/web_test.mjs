// The web page, main.cpp built with Emscripten, in the desktop browsers
// that learners have (harness/browsers.mjs: Debian's chromium, with
// software WebGL through SwiftShader, and firefox-esr, with Mesa's
// llvmpipe), each on a private desktop (Xvfb with openbox) that the
// harness's web_desk starts, with the keys pressed through XTest to the
// focused window, as a person presses them.  Every frame is held against
// the picture oracle at the angles of the idle calls made before it; the
// page's console may hold only Emscripten's own warnings.  Each way of
// starting a browser is started once for all its cases (Firefox takes
// seconds to start).
//
//   node --test-reporter=tap web_test.mjs BROWSER|server
//
// with WEB_DESK (web_desk), WEB_PAGE (the built page's folder), DOCS and
// WEB_NODE_MODULES (the node_modules that npm ci made) in the environment.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cp, mkdtemp, readdir, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { browser as browserNamed, hookPage, launch, limit } from '../../harness/browsers.mjs';
import { serve } from '../../web/serve.mjs';

const env = (name) => {
  assert.ok(process.env[name], `${name} is not set`);
  return process.env[name];
};
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// The page's own words: its line on the keys, and the one line it says in
// place of the program, or after it.
const keysLine = 'Keys, once you have clicked the page: Esc quits; F1 switches full screen on ' +
  'and off.';
const closingLine = (status) =>
  `The program ended with exit status ${status}. Reload the page to start it again.`;
const noWebGLLine = 'This browser gives the page no WebGL, which the program draws with, so ' +
  "it cannot start. Turn on the browser's hardware acceleration (in Chromium: Settings, " +
  'System, "Use graphics acceleration when available") and reload the page, or open the ' +
  'page in Firefox, which draws in software where it has no graphics card to draw with.';
const fromDiskLine = 'This page was opened from disk, where the browser does not let it load ' +
  'the program. Run scripts/web and open the address it prints.';

// What the page writes on the console at start, all of it Emscripten's
// own, from its legacy GL emulation (web/emscripten.cmake asks for it:
// the program's OpenGL 1.1 needs it): that the emulation is in use, that its
// unsafe optimisations are on (the default; 3.1.6 and 3.1.69 name the
// setting to turn them off in two ways), and that immediate mode (glBegin
// ... glEnd) is emulated.  Emscripten 3.1.6 (Debian 12) writes them as
// warnings, 3.1.69 (Debian 13) as errors.  Anything else fails the case:
// a print by the program, an error, an uncaught ExitStatus.
const knownOnConsole = new RegExp(`^(warn|warning|error): WARNING: (${[
  'using emscripten GL emulation. This is a collection of limited workarounds, do not ' +
    'expect it to work.',
  'using emscripten GL emulation unsafe opts. If weirdness happens, try -s GL_UNSAFE_OPTS=0',
  'using emscripten GL emulation unsafe opts. If weirdness happens, try -sGL_UNSAFE_OPTS=0',
  'using emscripten GL immediate mode emulation. This is very limited in what it supports',
].map((s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})$`);

// The private desktop's screen, and the browser's window on it: as large
// as a small laptop's screen, too low for the page, so that it can scroll.
const screen = [1280, 1024];
const windowSize = [800, 480];

// The harness's web_desk: the desktop, its keyboard and pointer, and the
// oracle; one command at a time, each answered in a line of JSON.
class Desk {
  static async start(size) {
    const desk = new Desk();
    desk.child = spawn(env('WEB_DESK'), size ? [size] : [], { stdio: ['pipe', 'pipe', 'pipe'] });
    desk.errors = '';
    desk.child.stderr.on('data', (d) => { desk.errors += d; });
    desk.ended = new Promise((done) => desk.child.on('close', done));
    desk.waiting = [];
    createInterface({ input: desk.child.stdout }).on('line', (line) =>
      desk.waiting.shift()?.(JSON.parse(line)));
    desk.ended.then(() => desk.waiting.splice(0).forEach((w) => w({ error: `web_desk ended: ${desk.errors}` })));
    desk.facts = await desk.next();
    return desk;
  }
  next() {
    return new Promise((done, fail) => this.waiting.push((answer) =>
      (answer.error === undefined ? done(answer) : fail(new Error(answer.error)))));
  }
  ask(...fields) {
    const answer = this.next();
    this.child.stdin.write(`${fields.join('\t')}\n`);
    return answer;
  }
  click() { return this.ask('click'); }
  press(...keys) { return this.ask('press', ...keys); }
  tap(...keys) { return this.ask('tap', ...keys); }
  release() { return this.ask('release'); }
  repeat(on) { return this.ask('repeat', on ? 'on' : 'off'); }
  async close() {
    this.child.stdin.end();
    assert.equal(await this.ended, 0, `web_desk: ${this.errors}`);
  }
}

// One case's tab of the page, and what it captured.
class Tab {
  static async open(run, url) {
    const tab = new Tab();
    tab.run = run;
    tab.console = [];
    tab.page = await run.browser.newPage();
    tab.page.on('console', (message) => tab.console.push(`${message.type()}: ${message.text()}`));
    tab.page.on('pageerror', (error) => tab.console.push(`pageerror: ${error.message}`));
    await hookPage(tab.page, { held: true });
    await tab.page.goto(url, { waitUntil: 'load', timeout: limit });
    await tab.page.bringToFront();
    return tab;
  }
  async close() {
    await this.run.desk.release().catch(() => {});
    await this.page.close().catch(() => {});
  }
  hook(body, ...args) { return this.page.evaluate(body, ...args); }
  async until(what, test, ...args) {
    try {
      await this.page.waitForFunction(test, { timeout: limit, polling: 20 }, ...args);
    } catch (error) {
      throw new Error(`waiting for ${what}: ${error.message}`);
    }
  }
  // Whether `test` comes to hold within `ms`: for what may rightly not.
  within(ms, test, ...args) {
    return this.page.waitForFunction(test, { timeout: ms, polling: 20 }, ...args)
      .then(() => true, () => false);
  }

  // The frames captured since the last call, each written to a file.
  async frames(label) {
    const frames = await this.hook(() => window.__driver.frames.splice(0));
    for (const frame of frames) {
      frame.file = join(this.run.frames, `${String(this.run.count++).padStart(4, '0')}.png`);
      frame.label = label;
      await writeFile(frame.file, Buffer.from(frame.png.slice(frame.png.indexOf(',') + 1),
        'base64'));
      delete frame.png;
    }
    return frames;
  }
  heldFrame() {
    return this.until('a frame to be asked for', () => window.__driver.frameQueue.length > 0);
  }
  // Held: n idle calls, then the one frame they asked for.
  async step(n, label) {
    const drawn = await this.hook((count) => window.__driver.step(count), n);
    assert.equal(drawn, 1, `${n} idle calls gave ${drawn} frames (${label}), not 1`);
    return (await this.frames(label))[0];
  }
  // Steps on to `idles` idle calls in all.
  async stepTo(idles, label) {
    return this.step(idles - (await this.hook(() => window.__driver.idles)), label);
  }
  release(capture) { return this.hook((c) => window.__driver.release(c), capture); }
  keys() { return this.hook(() => window.__driver.keys); }

  // The page's own words, as the browser holds them.
  async words() {
    return { title: await this.page.title(),
             text: await this.hook(() => document.body.innerText.replace(/\s+/g, ' ').trim()) };
  }
  ended() { return this.hook(() => !document.getElementById('status').hidden); }
  // The canvas: its backing store, the size it is shown at, the screen's.
  sizes() {
    return this.hook(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { canvas: [c.width, c.height], shown: [Math.round(r.width), Math.round(r.height)],
               screen: [screen.width, screen.height], ratio: window.devicePixelRatio,
               fullscreen: document.fullscreenElement !== null };
    });
  }
  // What the page shows: the parts of its column (<main>) that are visible
  // and take up room (an empty box of nothing shows nothing), in order, each with its box in the document's CSS pixels; the width of
  // the viewport; and the layout's own lengths from the page's style sheet
  // (web/shell.html): the column's width, the space above it and the space
  // above each paragraph.
  layout() {
    return this.hook(() => {
      const rule = (selector) => [...document.styleSheets[0].cssRules]
        .find((r) => r.selectorText === selector).style;
      const visible = (e) => e.checkVisibility({ visibilityProperty: true, opacityProperty: true,
                                                 checkVisibilityCSS: true, checkOpacity: true });
      return {
        shown: [...document.querySelector('main').children].filter(visible).map((e) => {
          const r = e.getBoundingClientRect();
          return { id: e.id, paragraph: e.tagName === 'P', top: r.top + window.scrollY,
                   left: r.left + window.scrollX, width: r.width, height: r.height };
        }).filter((s) => s.width > 0 && s.height > 0),
        viewport: document.documentElement.clientWidth,
        column: parseFloat(rule('main').width),
        above: parseFloat(rule('body').paddingTop),
        gap: parseFloat(rule('p').marginTop),
      };
    });
  }
  // In or out of full screen, the canvas shown at the screen's size or the
  // program's window's, and its backing store sized for that at the
  // screen's density: the browser has finished the change and the program
  // has seen it (full screen is reported before the window has grown to the
  // screen, and on its way back the canvas passes through sizes in between).
  // With `frame`, a held frame asked for at that size too.  If it never
  // is, the sizes it was left at say why.
  async settled(what, full, frame = false) {
    const { width, height } = this.run.desk.facts;
    await this.until(what, (wantFull, wantFrame, windowed) => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      const [w, h] = wantFull ? [screen.width, screen.height] : windowed;
      return (document.fullscreenElement !== null) === wantFull &&
        Math.round(r.width) === w && Math.round(r.height) === h &&
        c.width === Math.round(w * devicePixelRatio) &&
        c.height === Math.round(h * devicePixelRatio) &&
        (!wantFrame || window.__driver.frameQueue.length > 0);
    }, full, frame, [width, height]).catch(async (error) => {
      throw new Error(`${error.message}; left at ${JSON.stringify(await this.sizes())}`);
    });
  }
  // The same, and still so a moment later: the window manager may resize the
  // browser's window once more, into full screen or back from it.
  async settledStill(what, full, frame = false) {
    await this.settled(what, full, frame);
    await pause(250);
    await this.settled(what, full, frame);
  }
}

// Each frame is the scene at its angles, at `size` ([width, height]).
async function expectScenes(run, frames, size) {
  for (const f of frames) {
    const seen = await run.desk.ask('scene', f.file, f.idles);
    assert.deepEqual([seen.width, seen.height], size, `${f.label} ${f.file}: its size`);
    assert.equal(seen.fault, '',
      `${f.label} frame ${f.file} after ${f.idles} idle calls: ${seen.fault}`);
  }
}

// The page shows the parts of its column named by `ids` (their element
// ids), and nothing else of it, laid out as its style sheet says: the
// column centred in the viewport, each part as wide as the column, the
// first at its top, each next one below the one before it, a paragraph
// the paragraphs' space lower.  The heights of the words are the fonts'.
async function expectLayout(tab, ids, what) {
  const { shown, viewport, column, above, gap } = await tab.layout();
  assert.deepEqual(shown.map((s) => s.id), ids, `${what}: what the page shows: ${JSON.stringify(shown)}`);
  const near = (seen, want, of) =>
    assert.ok(Math.abs(seen - want) <= 1, `${what}: ${of} is ${seen}, not ${want}`);
  let bottom = above;
  for (const s of shown) {
    near(s.top, bottom + (s.paragraph ? gap : 0), `the top of #${s.id}`);
    near(s.left, (viewport - column) / 2, `the left of #${s.id}`);
    near(s.width, column, `the width of #${s.id}`);
    bottom = s.top + s.height;
  }
}

// A browser of `row`, started with `settings` (see launch), on a desktop of its own,
// for the cases that `cases(run, pageCase)` declares: each case a tab of
// the page, its console held to be quiet.  Once the browser is closed,
// nothing is left mounted in its home, and the home is gone.
//
// `host(run)` serves the page: by default web/serve.mjs, the page's own
// server; it gives { server, url }, and server.close() ends it.
function started(row, how, settings, cases, host = () => serve(env('WEB_PAGE'))) {
  describe(`${row.name}${how}`, () => {
    const run = { count: 0 };
    let server;
    before(async () => {
      run.desk = await Desk.start(screen.join('x'));
      run.frames = await mkdtemp(join(tmpdir(), 'web-frames-'));
      ({ server, url: run.url } = await host(run));
      run.launched = await launch(row, { ...settings, modules: env('WEB_NODE_MODULES'),
                                         display: run.desk.facts.display, window: windowSize });
      run.browser = run.launched.browser;
    });
    after(async () => {
      const left = await run.launched?.close();
      await server?.close();
      await rm(run.frames, { recursive: true, force: true });
      await run.desk?.close();
      assert.deepEqual(left, [], 'mounted in the browser\'s home');
      assert.equal(existsSync(run.launched?.home ?? ''), false, `${run.launched?.home} is left`);
    });
    const pageCase = (name, body, address = () => run.url) => test(name, async () => {
      const tab = await Tab.open(run, address());
      try {
        await body(tab);
        for (const line of tab.console) {
          assert.match(line, knownOnConsole, 'on the console');
        }
      } finally {
        await tab.close();
      }
    });
    cases(run, pageCase);
  });
}

// The keys the browser scrolls and moves with, which the page leaves to
// it: the X keys pressed, the keydown's key, the key's name, where the page
// is scrolled to before (null: anywhere) and where the key takes it:
// scrolled down or up from there, to its top or bottom, the focus out of
// the page, or null, nowhere that shows (the page is no wider than its
// window; a tab opened afresh has no page to go back to).  Tab last: it
// takes the focus out of the page.  F5, which reloads the page, has a case
// of its own.
const browsersKeys = [
  { x: ['space'], key: ' ', name: 'Space', from: 'top', to: 'down' },
  { x: ['Next'], key: 'PageDown', name: 'Page Down', from: 'top', to: 'down' },
  { x: ['Prior'], key: 'PageUp', name: 'Page Up', from: 'bottom', to: 'up' },
  { x: ['End'], key: 'End', name: 'End', from: 'top', to: 'bottom' },
  { x: ['Home'], key: 'Home', name: 'Home', from: 'bottom', to: 'top' },
  { x: ['Down'], key: 'ArrowDown', name: 'the down arrow', from: 'top', to: 'down' },
  { x: ['Up'], key: 'ArrowUp', name: 'the up arrow', from: 'bottom', to: 'up' },
  { x: ['Right'], key: 'ArrowRight', name: 'the right arrow', from: null, to: null },
  { x: ['Left'], key: 'ArrowLeft', name: 'the left arrow', from: null, to: null },
  { x: ['BackSpace'], key: 'Backspace', name: 'Backspace', from: null, to: null },
  { x: ['Control_L', 'bracketleft'], key: '[', name: 'Ctrl+[', from: null, to: null },
  { x: ['Tab'], key: 'Tab', name: 'Tab', from: null, to: 'out' },
];

// F1 with each modifier a desktop leaves it, as the program has it there.
const f1With = [['F1', []], ['Shift+F1', ['Shift_L']], ['Ctrl+F1', ['Control_L']],
                ['Alt+F1', ['Alt_L']]];

// What the README says of the page's keys, made from what these cases
// hold.
function keysInTheReadme() {
  const list = (names, last = 'and') => (names.length < 2 ? names.join('') :
    `${names.slice(0, -1).join(', ')} ${last} ${names.at(-1)}`);
  const named = (where) => list(browsersKeys.filter((k) => where.includes(k.to))
    .map((k) => k.name));
  const modifiers = list(f1With.slice(1).map(([name]) => name.replace(/\+F1$/, '')), 'or');
  return `Esc and F1 are the program's, F1 also with ${modifiers} held; every other key ` +
    `keeps its use in the browser: F5 reloads the page; ` +
    `${named(['down', 'up', 'top', 'bottom'])} scroll it; ${named(['out'])} leaves it.`;
}

// The browser's zoom, Ctrl and plus or minus as a person zooms, changes
// the size of a CSS pixel in device pixels while the page runs: at each
// step the canvas, still where the page's layout puts it, has a backing
// store that follows the new density, and the scene is drawn at that size.
// At the end the zoom is put back: the browser keeps it for the page's
// address, for the cases after this one.
async function zoomed(run, tab) {
  const { width, height } = run.desk.facts;
  const ratio = () => tab.hook(() => window.devicePixelRatio);
  const first = await ratio();
  await tab.heldFrame();
  await expectScenes(run, [await tab.step(5, 'before the zoom')],
    [width * first, height * first]);
  await run.desk.click();
  try {
    for (const [key, label] of [['plus', 'in'], ['plus', 'in twice'], ['minus', 'out'],
                                ['minus', 'out twice']]) {
      const was = await ratio();
      await run.desk.tap('Control_L', key);
      await tab.until(`a density of the zoom ${label}`, (r) => window.devicePixelRatio !== r, was);
      await tab.settled(`the canvas zoomed ${label}`, false, true);
      const now = await ratio();
      assert.ok(key === 'plus' ? now > was : now < was, `zoomed ${label}: ${was} to ${now}`);
      await expectScenes(run, [await tab.step(0, `zoomed ${label}`)],
        [Math.round(width * now), Math.round(height * now)]);
      await expectLayout(tab, ['canvas', 'keys'], `zoomed ${label}`);
    }
    assert.equal(await ratio(), first, 'the density zoomed in and out again');
  } finally {
    await run.desk.tap('Control_L', '0');
    await tab.until('the zoom put back', (r) => window.devicePixelRatio === r, first);
  }
}

// F1 down and up, twice, at a screen of `ratio` device pixels per CSS
// pixel: the canvas shown at the program's window's size with a backing
// store of that times the ratio, then filling the screen, then as at
// first; every frame the scene at the backing store's size; each checked
// while the key is still down.
async function fullScreenAndBack(run, tab, ratio) {
  const { width, height } = run.desk.facts;
  const windowed = async (label) => {
    const frame = await tab.step(10, label);
    assert.deepEqual(await tab.sizes(), {
      canvas: [width * ratio, height * ratio], shown: [width, height],
      screen: screen.map((s) => s / ratio), ratio, fullscreen: false }, label);
    await expectScenes(run, [frame], [width * ratio, height * ratio]);
    await expectLayout(tab, ['canvas', 'keys'], label);
  };
  await tab.heldFrame();
  await windowed('windowed');
  await run.desk.click();
  await run.desk.press('F1');
  await tab.settledStill('full screen', true, true);
  const full = await tab.step(10, 'full');
  const css = screen.map((s) => s / ratio);
  assert.deepEqual(await tab.sizes(), { canvas: screen, shown: css, screen: css, ratio,
                                        fullscreen: true }, 'full');
  await expectScenes(run, [full], screen);
  await run.desk.release();
  await run.desk.press('F1');
  await tab.settledStill('the window again', false, true);
  await windowed('back');
  await run.desk.release();
}

function browserTests(row) {
  test('the README says what the page\'s keys do, as these cases hold it', async () => {
    const readme = await readFile(join(env('DOCS'), '..', 'README.md'), 'utf8');
    const section = readme.slice(readme.indexOf('## In a browser'));
    const words = section.slice(0, section.indexOf('\n## ')).replace(/\s+/g, ' ');
    assert.ok(words.includes(keysInTheReadme()),
      `the README's section "In a browser" does not say: ${keysInTheReadme()}`);
  });

  started(row, '', {}, (run, pageCase) => {
    // The page's title and words, the first frame; and the README's picture
    // of the page, whose canvas (16 pixels in from the top left) must show
    // the first frame seen here, and whose comment the page's words (the
    // rest of it is text, in the machine's fonts).
    pageCase('draws the first frame, as the README\'s picture shows it', async (tab) => {
      const { title, width, height } = run.desk.facts;
      await tab.heldFrame();
      const first = await tab.step(0, 'first');
      assert.equal(first.idles, 0);
      await expectScenes(run, [first], [width, height]);
      assert.deepEqual(await tab.words(), { title, text: keysLine });
      await expectLayout(tab, ['canvas', 'keys'], 'on load');
      const picture = join(env('DOCS'), 'web.png');
      const { count } = await run.desk.ask('differences', picture, first.file, 16, 16, 8);
      assert.ok(count >= 0 && count <= 100,
        `docs/web.png: ${count} pixels differ (-1: too small): run scripts/pictures`);
      assert.equal((await run.desk.ask('text', picture, 'comment')).text,
        `page text: ${keysLine}`, 'docs/web.png: run scripts/pictures');
    });

    // Held at known numbers of idle calls (past 360 degrees for both
    // shapes), then running by itself, the frames ever further on.
    pageCase('turns the shapes by their steps', async (tab) => {
      const { width, height } = run.desk.facts;
      await tab.heldFrame();
      const held = [await tab.step(0, 'held')];
      for (const n of [1, 150, 300, 450, 600, 900, 1200, 1800, 2000]) {
        held.push(await tab.stepTo(n, 'held'));
      }
      await tab.release(12);
      await tab.until('frames drawn while running', () => window.__driver.capture === 0);
      const running = await tab.frames('running');
      assert.ok(running.length >= 5, `${running.length} frames while running`);
      await expectScenes(run, [...held, ...running], [width, height]);
      let last = held.at(-1).idles;
      for (const f of running) {
        assert.ok(f.idles > last, `${f.file}: no idle call since`);
        last = f.idles;
      }
    });

    pageCase('switches full screen with F1', (tab) => fullScreenAndBack(run, tab, 1));

    pageCase('is crisp as the browser zooms', (tab) => zoomed(run, tab));

    pageCase('says what to do when opened from disk', async (tab) => {
      await pause(300);
      assert.equal((await tab.words()).text, fromDiskLine);
      await expectLayout(tab, ['from-disk'], 'from disk');
    }, () => pathToFileURL(join(resolve(env('WEB_PAGE')), 'index.html')).href);

    // The keys that are not the program's are the browser's: their
    // keydowns not prevented, those that scroll scrolling the page (taller
    // than its window) from where it was put, nothing asked of the program.
    pageCase('leaves the browser the keys that are not the program\'s', async (tab) => {
      const { width, height } = run.desk.facts;
      await tab.heldFrame();
      const before = await tab.step(20, 'before');
      await run.desk.click();
      // Each scroll, smooth or not, ends in a scrollend event: where a
      // scroll has come to rest is seen once its count has grown.
      const most = await tab.hook(() => {
        window.__scrollEnds = 0;
        window.addEventListener('scrollend', () => { window.__scrollEnds += 1; });
        return document.documentElement.scrollHeight - window.innerHeight;
      });
      assert.ok(most > 0, 'the page does not scroll');
      const ends = () => tab.hook(() => window.__scrollEnds);
      for (const { x, key, name, from, to } of browsersKeys) {
        const y = from === 'top' ? 0 : most;
        if (from !== null && Math.abs(await tab.hook(() => window.scrollY) - y) > 1) {
          const count = await ends();
          await tab.hook((top) => window.scrollTo({ top, behavior: 'instant' }), y);
          await tab.until(`the page scrolled to its ${from}`, (top, n) =>
            window.__scrollEnds > n && Math.abs(window.scrollY - top) <= 1, y, count);
        }
        const count = await ends();
        await run.desk.tap(...x);
        await tab.until(`the keydown of ${name}`,
          (k) => window.__driver.keys.some((e) => e.key === k), key);
        if (to === 'out') {
          await tab.until(`${name} to take the focus out of the page`, () => !document.hasFocus());
        } else if (to !== null) {
          await tab.until(`${name} from the ${from} to scroll the page ${to} (0 to ${most})`,
            (where, end, n) => window.__scrollEnds > n && ({
              down: window.scrollY > 0, up: window.scrollY < end, top: window.scrollY === 0,
              bottom: Math.abs(window.scrollY - end) <= 1 })[where], to, most, count);
        }
      }
      const modifiers = ['Control', 'Shift', 'Alt'];
      assert.deepEqual((await tab.keys()).filter((e) => !modifiers.includes(e.key)),
        browsersKeys.map(({ key }) => ({ key, repeat: false, prevented: false })));
      assert.equal(await tab.hook(() => window.__driver.frameQueue.length), 0,
        'frames asked for');
      const after = await tab.step(20, 'after');
      assert.equal(after.idles, before.idles + 20);
      await expectScenes(run, [before, after], [width, height]);
    });

    // F1 is the program's, with Shift, Ctrl or Alt held too, as on the
    // desktop: full screen and back, each keydown prevented, no tab of the
    // browser's help.
    for (const [name, modifiers] of f1With) {
      pageCase(`takes ${name} from the browser, switching full screen`, async (tab) => {
        await tab.heldFrame();
        await tab.release(0);
        const tabs = (await run.browser.pages()).length;
        await run.desk.click();
        await run.desk.tap(...modifiers, 'F1');
        await tab.settled('full screen', true);
        await run.desk.tap(...modifiers, 'F1');
        await tab.settled('the window again', false);
        await pause(500);
        assert.equal((await run.browser.pages()).length - tabs, 0, 'tabs opened');
        const f1 = (await tab.keys()).filter((e) => e.key === 'F1');
        assert.equal(f1.length, 2, 'F1\'s keydowns');
        assert.ok(f1.every((e) => e.prevented), 'F1\'s keydowns prevented');
        assert.equal(await tab.hook(() => window.__driver.fullscreenRequests), 1,
          'full screen requests');
      });
    }

    // F1 held down: the X server repeats it, and each keydown that reaches
    // the page toggles: every other one asks the browser for full screen.
    pageCase('toggles on every repeat of F1 held down', async (tab) => {
      await tab.heldFrame();
      await tab.release(0);
      await run.desk.click();
      await run.desk.repeat(true);
      await run.desk.press('F1');
      try {
        await tab.until('six keydowns of F1 held down', () =>
          window.__driver.keys.filter((e) => e.key === 'F1').length >= 6);
      } finally {
        await run.desk.release();
        await run.desk.repeat(false);
      }
      await pause(300);
      const f1 = (await tab.keys()).filter((e) => e.key === 'F1');
      assert.ok(f1.some((e) => e.repeat), 'no repeat of F1');
      assert.equal(await tab.hook(() => window.__driver.fullscreenRequests),
        Math.floor((f1.length + 1) / 2), `full screen requests for ${f1.length} keydowns of F1`);
    });

    // (Once the program runs: a reload while its WebAssembly is still on its
    // way stops the fetch, which the browser reports on the console.)
    pageCase('leaves F5 to the browser, which reloads the page', async (tab) => {
      await tab.heldFrame();
      await run.desk.click();
      await tab.hook(() => { window.__marker = 'unchanged'; });
      await run.desk.tap('F5');
      await tab.until('the page reloaded', () => window.__marker === undefined &&
        document.readyState === 'complete');
      assert.equal(await tab.hook(() =>
        JSON.parse(sessionStorage.getItem('driver keys') ?? '[]')
          .find((e) => e.key === 'F5')?.prevented ?? 'not seen'), false, 'F5 prevented');
    });

    // Esc while running: the program ends with its status, and from then on
    // the page itself draws nothing and schedules nothing, the hold on its
    // timers released.
    pageCase('ends the program with Esc', async (tab) => {
      await tab.heldFrame();
      await tab.release(0);
      await tab.until('frames drawn while running', () => window.__frames.clears > 20);
      await run.desk.click();
      await run.desk.tap('Escape');
      await tab.until('the closing line', () => !document.getElementById('status').hidden);
      assert.equal((await tab.words()).text,
        `${keysLine} ${closingLine(run.desk.facts.escStatus)}`);
      await expectLayout(tab, ['keys', 'status'], 'after Esc');
      const counts = () => tab.hook(() => ({ frames: window.__frames.clears,
        'idle calls asked for': window.__driver.idlesAsked,
        'animation frames asked for': window.__driver.framesAsked }));
      // An idle call or frame asked for before Esc may still come due, but
      // nothing new is asked for once the program has ended.
      await pause(50);
      const before = await counts();
      // Watch for as long as 50 idle calls would have taken had they gone on.
      await pause(50 * 4 * 2);
      await run.desk.tap('F1');
      await pause(50 * 4);
      assert.deepEqual(await counts(), before, 'after the end');
      assert.equal((await tab.sizes()).fullscreen, false);
    });

    // Esc in full screen: where the page can lock it (Chromium), the same;
    // where the browser keeps it (Firefox), it leaves full screen and the
    // program goes on, so that the next F1 gives the program's window and
    // the one after it full screen, the program's rule for a window
    // restored by other means.
    pageCase('ends the program with Esc in full screen where the page gets it', async (tab) => {
      const { width, height, escStatus } = run.desk.facts;
      await tab.heldFrame();
      await tab.step(5, 'windowed');
      await run.desk.click();
      await run.desk.tap('F1');
      await tab.settledStill('full screen', true, true);
      await expectScenes(run, [await tab.step(5, 'full')], screen);
      await pause(300);
      await run.desk.press('Escape');
      const whileDown = await tab.within(1000, () => !document.getElementById('status').hidden);
      await run.desk.release();
      await tab.until('full screen left', () => document.fullscreenElement === null);
      await pause(200);
      const ended = await tab.ended();
      assert.equal((await tab.sizes()).fullscreen, false, 'full screen after Esc');
      if (!row.keepsEscInFullScreen) {
        assert.ok(whileDown, 'not ended while Esc was down');
        assert.ok(ended, 'not ended');
        assert.equal((await tab.words()).text, `${keysLine} ${closingLine(escStatus)}`);
        await expectLayout(tab, ['keys', 'status'], 'after Esc in full screen');
        return;
      }
      assert.ok(!ended, 'ended');
      assert.deepEqual((await tab.sizes()).canvas, [width, height], 'after Esc');
      await tab.settledStill('the window after Esc', false, true);
      await expectLayout(tab, ['canvas', 'keys'], 'after Esc in full screen');
      await expectScenes(run, [await tab.step(5, 'after Esc')], [width, height]);
      // Firefox refuses full screen for a while after leaving it.
      await pause(1000);
      await run.desk.tap('F1');
      await tab.settledStill('the window after F1', false, true);
      await expectScenes(run, [await tab.step(5, 'after F1')], [width, height]);
      assert.equal((await tab.sizes()).fullscreen, false, 'after F1');
      await run.desk.tap('F1');
      await tab.settledStill('full screen after F1 twice', true, true);
      await expectScenes(run, [await tab.step(5, 'after F1 twice')], screen);
      assert.equal((await tab.sizes()).fullscreen, true, 'after F1 twice');
    });
  });

  // At a screen of two device pixels per CSS pixel, the canvas's backing
  // store is twice its size, also after F1 twice, and the scene is drawn at
  // that size.
  started(row, ' at two device pixels per pixel', { scale: 2 }, (run, pageCase) => {
    pageCase('is crisp at two device pixels per pixel', (tab) => fullScreenAndBack(run, tab, 2));
    pageCase('is crisp as the browser zooms from two device pixels per pixel',
      (tab) => zoomed(run, tab));
  });

  // With WebGL switched off in the browser, the page says so and what to
  // do, and the program is not even fetched: nothing on the console.
  started(row, ' without WebGL', { webgl: false }, (run, pageCase) => {
    pageCase('says what to do without WebGL', async (tab) => {
      await pause(500);
      assert.deepEqual(await tab.words(), { title: run.desk.facts.title, text: noWebGLLine });
      await expectLayout(tab, ['no-webgl'], 'without WebGL');
      assert.equal(await tab.hook(() => performance.getEntriesByType('resource')
        .map((e) => new URL(e.name).pathname).filter((p) => /index\.(js|wasm)$/.test(p))
        .join(' ')), '', 'fetched');
      assert.equal(await tab.hook(() => window.__driver.framesAsked > 0 ||
        window.__driver.idlesAsked > 0), false, 'the program ran');
    });
  });
}

// The page's server, with no browser, run as scripts/web runs it, a
// command of its own: on 127.0.0.1 only, every answer marked never to be
// kept, a malformed address answered with 400 and the server going on; a
// port in use named in one line.
function serverTests() {
  const command = (port) => {
    const child = spawn(process.execPath,
      [new URL('../../web/serve.mjs', import.meta.url).pathname, env('WEB_PAGE'), String(port)],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    child.output = '';
    child.errors = '';
    child.stdout.on('data', (d) => { child.output += d; });
    child.stderr.on('data', (d) => { child.errors += d; });
    child.ended = new Promise((done) => child.on('close', (code) => done(code)));
    return child;
  };
  test('the server answers on 127.0.0.1 only, and never to be kept', async () => {
    const server = command(0);
    try {
      const deadline = Date.now() + limit;
      let port = '';
      while (!port && Date.now() < deadline && server.exitCode === null) {
        port = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(server.output)?.[1] ?? '';
        await pause(20);
      }
      assert.ok(port, `the server gave no address: ${server.output}${server.errors}`);
      const get = (path, host = '127.0.0.1') => new Promise((done) => {
        const r = request({ host, port, path, method: 'GET' }, (response) => {
          response.resume();
          response.on('end', () =>
            done(`${response.statusCode} ${response.headers['cache-control'] ?? 'none'}`));
        });
        r.on('error', (error) => done(error.code ?? error.message));
        r.end();
      });
      for (const [path, answer] of [['/', '200'], ['/index.html', '200'], ['/index.js', '200'],
                                    ['/index.wasm', '200'], ['/none.txt', '404'],
                                    ['/%E0%A4%A', '400'], ['/index.js', '200']]) {
        assert.equal(await get(path), `${answer} no-store`, path);
      }
      assert.equal(await new Promise((done) => {
        const s = connect({ host: '127.0.0.2', port }, () => { s.destroy(); done('connected'); });
        s.on('error', (error) => done(error.code));
      }), 'ECONNREFUSED', 'on 127.0.0.2');
      // The port taken: a second server on it.
      const second = command(port);
      const timer = setTimeout(() => second.kill(), 3000);
      const code = await second.ended;
      clearTimeout(timer);
      assert.notEqual(code, 0, 'the second server\'s status');
      const lines = second.errors.split('\n').filter((l) => l !== '');
      assert.equal(lines.length, 1, second.errors);
      assert.ok(lines[0].includes(port), `the port is not named: ${lines[0]}`);
    } finally {
      server.kill();
      await server.ended;
    }
  });
}


// The lesson's folder (LESSON, which web/'s build makes), as a static host
// serves it: copied to a folder of its own, there served by python's
// http.server, which sends the files as they are, with Last-Modified and
// no Cache-Control, and answers 304 to a request for a file not changed.
// The copy's files are two hours old, as a host's are some time after
// they were published, so that a browser may take them from its cache.
async function staticHost(run) {
  run.folder = await mkdtemp(join(tmpdir(), 'web-lesson-'));
  await publish(env('LESSON'), run.folder);
  const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                  '--directory', run.folder], { stdio: ['ignore', 'pipe', 'pipe'] });
  const ended = new Promise((done) => child.on('close', done));
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const deadline = Date.now() + limit;
  let port = '';
  while (!port && Date.now() < deadline && child.exitCode === null) {
    port = / port (\d+) /.exec(output)?.[1] ?? '';
    await pause(20);
  }
  assert.ok(port, `http.server gave no port: ${output}`);
  return {
    url: `http://127.0.0.1:${port}/`,
    server: { close: async () => {
      child.kill();
      await ended;
      await rm(run.folder, { recursive: true, force: true });
    } },
  };
}

// The folder `from` published into `to` in place of what was there, its
// files `age` seconds old.
async function publish(from, to, age = 2 * 60 * 60) {
  for (const name of await readdir(to)) {
    await rm(join(to, name), { recursive: true, force: true });
  }
  await cp(from, to, { recursive: true });
  const then = Date.now() / 1000 - age;
  for (const name of await readdir(to)) {
    await utimes(join(to, name), then, then);
  }
}

// The lesson's folder made again, by web/lesson.cmake as the build makes
// it, from the programs in `orders` (one folder per order), into `out`.
function makeLesson(orders, out) {
  const source = new URL('../..', import.meta.url).pathname;
  const build = spawn('cmake', [`-DREADME=${join(source, 'README.md')}`,
    `-DDOCS=${join(source, 'docs')}`, `-DORDERS=${orders}`, `-DNAMES=${lessonOrders.join(';')}`,
    `-DWEB=${join(source, 'web')}`, '-DCMARK=cmark-gfm', `-DOUT=${out}`,
    '-P', join(source, 'web', 'lesson.cmake')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  build.stdout.on('data', (d) => { output += d; });
  build.stderr.on('data', (d) => { output += d; });
  return new Promise((done) => build.on('close', (code) => done({ code, output })));
}

// The six orders of the triangle's three calls, as the page's panels are
// named (canvas-TSR, ...), and the angle at which each is held until
// clicked: the lesson's figures'.
const lessonOrders = ['TSR', 'TRS', 'STR', 'SRT', 'RST', 'RTS'];
const heldAngle = 60;
const state = (tab, id) => tab.hook((i) => document.getElementById(i).dataset.state, id);
const untilState = (tab, id, want) => tab.until(`${id} ${want}`,
  (i, w) => document.getElementById(i).dataset.state === w, id, want);
// Scrolled so that the canvas is in the middle of the window, where the
// desktop's click lands.
const intoView = (tab, id) => tab.hook((i) =>
  document.getElementById(i).scrollIntoView({ block: 'center', inline: 'center' }), id);
// A click in the middle of the canvas, where the page shows it in the
// browser's window (below the browser's bars, within its borders).
async function clickOn(tab, id) {
  const [x, y] = await tab.hook((i) => {
    const r = document.getElementById(i).getBoundingClientRect();
    const border = (window.outerWidth - window.innerWidth) / 2;
    return [Math.round(r.left + r.width / 2 + border),
            Math.round(r.top + r.height / 2 + window.outerHeight - window.innerHeight - border)];
  }, id);
  await tab.run.desk.ask('click', x, y);
  await tab.until(`${id} selected`, (i) =>
    document.getElementById(i).classList.contains('selected'), id);
}
// Scrolled to the end of the page, where no program is in view.
const toEnd = (tab) => tab.hook(() => window.scrollTo(0, document.documentElement.scrollHeight));
const pending = (tab) => tab.hook(() => ({ idles: window.__driver.idleQueue.length,
                                           frames: window.__driver.frameQueue.length }));
// Each frame is the scene after its idle calls from `from` degrees, the
// triangle's calls in `order`, at `size`.
async function expectOrdered(run, frames, order, from, size) {
  for (const f of frames) {
    const seen = await run.desk.ask('scene', f.file, f.idles, order, from);
    assert.deepEqual([seen.width, seen.height], size, `${f.label} ${f.file}: its size`);
    assert.equal(seen.fault, '', `${f.label} frame ${f.file} of ${f.canvas}, ${order}`);
  }
}
// The first frames of all the page's programs, held, each as it drew it.
async function firstFrames(tab) {
  await tab.until('every program\'s first frame asked for', (n) =>
    window.__driver.frameQueue.length >= n, lessonOrders.length + 1);
  await tab.hook(() => window.__driver.step(0));
  return tab.frames('first');
}
const panelSize = [250, 250];

function lessonTests(row) {
  started(row, ' lesson', {}, (run, pageCase) => {
    // The lesson's words are the README's: its sections from the page's
    // first heading to the end of its last, word for word, the panels
    // left out; the pictures' descriptions and the links' addresses are
    // not words that a reader sees.
    pageCase('says what the README says', async (tab) => {
      const page = await tab.hook(() => {
        const lesson = document.getElementById('lesson').cloneNode(true);
        lesson.querySelectorAll('.panels').forEach((p) => p.remove());
        // All of it drawn, as it is once it comes into view.
        lesson.querySelectorAll(':scope > *').forEach((e) => {
          e.style.contentVisibility = 'visible';
        });
        document.body.appendChild(lesson);
        const text = lesson.innerText;
        lesson.remove();
        const headings = [...document.querySelectorAll('#lesson h2')].map((h) => h.textContent);
        return { text, first: headings[0], last: headings.at(-1), title: document.title };
      });
      assert.ok(page.title.startsWith(run.desk.facts.title), page.title);
      const readme = await readFile(new URL('../../README.md', import.meta.url), 'utf8');
      const start = readme.indexOf(`\n## ${page.first}\n`);
      const last = readme.indexOf(`\n## ${page.last}\n`, start);
      assert.ok(start >= 0 && last >= 0, `the README has no ${page.first} ... ${page.last}`);
      const next = readme.indexOf('\n## ', last + 1);
      const markdown = readme.slice(start, next < 0 ? undefined : next)
        .replace(/^```.*$/gm, '')
        // list items' numbers, which the page's list gives by itself
        .replace(/^\s*\d+\.\s/gm, '')
        .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
        .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
        .replace(/<[^>]*>/g, '');
      const words = (text) => text.match(/[\p{L}\p{N}]+/gu) ?? [];
      const said = words(page.text);
      const written = words(markdown);
      const differs = written.findIndex((w, i) => said[i] !== w);
      assert.ok(said.length > 100, `${said.length} words on the page`);
      assert.deepEqual(said, written, `from word ${differs}: the page says ` +
        `"${said.slice(differs, differs + 8).join(' ')}", the README ` +
        `"${written.slice(differs, differs + 8).join(' ')}"`);
    });

    // Each panel: at first still at the lesson's angle, the triangle under
    // its own order, drawing nothing more (the program at the top paused
    // once out of view); clicked, turning by its steps under that order;
    // out of view, paused, nothing pending; back in view, going on from
    // where it was.  It shows the three lines it was made with.
    for (const order of lessonOrders) {
      pageCase(`panel ${order}: still until clicked, then its order, paused out of view`,
        async (tab) => {
          const id = `canvas-${order}`;
          const { width, height } = run.desk.facts;
          const first = await firstFrames(tab);
          assert.deepEqual(first.map((f) => f.canvas).sort(),
            ['canvas', ...lessonOrders.map((o) => `canvas-${o}`)].sort(), 'first frames');
          await expectScenes(run, first.filter((f) => f.canvas === 'canvas'), [width, height]);
          await expectOrdered(run, first.filter((f) => f.canvas === id), order, heldAngle,
            panelSize);
          const lines = await tab.hook((i) =>
            document.getElementById(i).parentNode.querySelector('.lines').textContent, id);
          const calls = { T: 'glTranslatef', S: 'glScalef', R: 'glRotatef' };
          assert.deepEqual(lines.split('\n').map((l) => l.slice(0, l.indexOf('('))),
            [...order].map((c) => calls[c]), `${order}'s lines: ${lines}`);

          await intoView(tab, id);
          await untilState(tab, 'canvas', 'paused');
          assert.equal(await state(tab, id), 'still');
          assert.deepEqual(await pending(tab), { idles: 0, frames: 0 }, 'still: pending');
          await clickOn(tab, id);
          await untilState(tab, id, 'running');
          const base = await tab.hook(() => window.__driver.idles);
          const turned = [];
          for (const n of [1, 150, 300, 450]) {
            turned.push(await tab.stepTo(base + n, 'running'));
          }
          await toEnd(tab);
          await untilState(tab, id, 'paused');
          assert.deepEqual(await pending(tab), { idles: 0, frames: 0 }, 'out of view: pending');
          await intoView(tab, id);
          await untilState(tab, id, 'running');
          turned.push(await tab.step(10, 'back'));
          for (const f of turned) {
            assert.equal(f.canvas, id, `${f.label}: drawn on ${f.canvas}`);
            f.idles -= base;
          }
          assert.equal(turned.at(-1).idles, 460);
          await expectOrdered(run, turned, order, heldAngle, panelSize);
        });
    }

    // Esc ends the program last clicked, and that one only; the program
    // at the top, clicked then, is ended by the next Esc, the others go on.
    pageCase('ends with Esc only the program last clicked', async (tab) => {
      await firstFrames(tab);
      const ids = ['canvas', ...lessonOrders.map((o) => `canvas-${o}`)];
      const states = () => tab.hook((all) =>
        all.map((i) => document.getElementById(i).dataset.state), ids);
      const closing = closingLine(run.desk.facts.escStatus);
      const ended = [];
      for (const id of ['canvas-STR', 'canvas']) {
        await intoView(tab, id);
        await clickOn(tab, id);
        await run.desk.tap('Escape');
        await untilState(tab, id, 'ended');
        assert.equal(await tab.hook((i) =>
          document.getElementById(i).parentNode.querySelector('.status').textContent, id),
        closing);
        ended.push(id);
        const now = await states();
        assert.deepEqual(ids.filter((_, i) => now[i] === 'ended'),
          ids.filter((i) => ended.includes(i)),
          `after Esc on ${id}: ${now.join(' ')}`);
      }
    });

    // F1 takes the program last clicked to full screen, that canvas only,
    // one request; F1 again brings it back to its place.
    pageCase('takes with F1 only the program last clicked full screen', async (tab) => {
      await firstFrames(tab);
      const id = 'canvas-SRT';
      await intoView(tab, id);
      await clickOn(tab, id);
      await untilState(tab, id, 'running');
      await run.desk.tap('F1');
      await tab.until('the panel in full screen', (i) => document.fullscreenElement !== null &&
        document.fullscreenElement.contains(document.getElementById(i)), id);
      // The window manager may resize the browser's window once more.
      await tab.until('the panel at the screen\'s size', (i) =>
        document.getElementById(i).getBoundingClientRect().width === screen.width, id);
      await pause(250);
      assert.equal(await tab.hook(() => window.__driver.fullscreenRequests), 1, 'requests');
      assert.deepEqual(await tab.hook(() => [...document.querySelectorAll('canvas.program')]
        .filter((c) => document.fullscreenElement.contains(c)).map((c) => c.id)), [id]);
      await run.desk.tap('F1');
      await tab.until('full screen left', () => document.fullscreenElement === null);
      await tab.until('the panel back in its place', (i) => {
        const c = document.getElementById(i);
        return c.parentNode.classList.contains('panel') && c.getBoundingClientRect().width === 250;
      }, id);
    });

    // Published again after a change, and reloaded: the new program runs,
    // though the host sends no Cache-Control.  The change: the program at
    // the top made from the S, T, R order's program, whose first frame
    // differs from the program's own.
    pageCase('runs the new program after a republish and a reload', async (tab) => {
      const { width, height } = run.desk.facts;
      const before = (await firstFrames(tab)).filter((f) => f.canvas === 'canvas');
      await expectScenes(run, before, [width, height]);
      const changed = await mkdtemp(join(tmpdir(), 'web-changed-'));
      try {
        const orders = join(changed, 'orders');
        await cp(join(dirname(env('LESSON')), 'orders'), orders, { recursive: true });
        await cp(join(orders, 'order-STR.wasm'), join(orders, 'order-TSR.wasm'));
        const made = await makeLesson(orders, join(changed, 'lesson'));
        assert.equal(made.code, 0, made.output);
        await publish(join(changed, 'lesson'), run.folder, 0);
      } finally {
        await rm(changed, { recursive: true, force: true });
      }
      await run.desk.click();
      await run.desk.tap('F5');
      await tab.until('the page reloaded', () => window.__driver.idles === 0 &&
        window.__driver.frameQueue.length >= 7);
      const after = (await firstFrames(tab)).filter((f) => f.canvas === 'canvas');
      await expectOrdered(run, after, 'STR', 0, [width, height]);
    });

    // On 127.0.0.1, a secure origin, Chromium lets the page keep Esc in
    // full screen; Firefox keeps it, and the page says what Esc then does.
    pageCase('says what Esc does in full screen where the browser keeps it', async (tab) => {
      await firstFrames(tab);
      assert.equal(await tab.hook(() => !document.getElementById('esc-kept').hidden),
        row.keepsEscInFullScreen);
    });

    // Opened from disk: the page says so, and the pictures the program
    // drew stand in the programs' place.
    pageCase('shows the program\'s pictures when opened from disk', async (tab) => {
      await pause(300);
      const seen = await tab.hook(() => ({
        message: !document.getElementById('from-disk').hidden,
        canvases: [...document.querySelectorAll('canvas.program')]
          .filter((c) => getComputedStyle(c).display !== 'none').length,
        pictures: [...document.querySelectorAll('.panel .picture')]
          .filter((p) => getComputedStyle(p).display !== 'none' &&
            /orders-[0-9a-f]{12}\.png/.test(getComputedStyle(p).backgroundImage)).length,
        start: getComputedStyle(document.getElementById('start-picture')).display,
      }));
      assert.deepEqual(seen, { message: true, canvases: 0, pictures: 6, start: 'block' });
    }, () => pathToFileURL(join(run.folder, 'index.html')).href);
  }, staticHost);

  // On a plain http host name (lesson.test, found at 127.0.0.1), which no
  // browser counts as secure, Chromium gives the page no Keyboard Lock
  // either: the page says what Esc does in full screen, and there Esc
  // leaves full screen while the program goes on.
  const onHostName = async (run) => {
    const hosted = await staticHost(run);
    return { ...hosted, url: hosted.url.replace('127.0.0.1', 'lesson.test') };
  };
  started(row, ' lesson on a plain http host name', { host: 'lesson.test' }, (run, pageCase) => {
    pageCase('says that Esc leaves full screen, as it does there', async (tab) => {
      await firstFrames(tab);
      assert.deepEqual(await tab.hook(() => ({
        secure: window.isSecureContext, lock: Boolean(navigator.keyboard?.lock),
        says: !document.getElementById('esc-kept').hidden })),
      { secure: false, lock: false, says: true });
      await tab.release(0);
      await clickOn(tab, 'canvas');
      await run.desk.tap('F1');
      await tab.until('full screen', () => document.fullscreenElement !== null);
      await pause(300);
      await run.desk.tap('Escape');
      await tab.until('full screen left', () => document.fullscreenElement === null);
      await pause(200);
      assert.notEqual(await state(tab, 'canvas'), 'ended');
    });
  }, onHostName);

  // Without WebGL: the page says so, shows the pictures, and fetches no
  // program.
  started(row, ' lesson without WebGL', { webgl: false }, (run, pageCase) => {
    pageCase('shows the program\'s pictures without WebGL', async (tab) => {
      await pause(500);
      const seen = await tab.hook(() => ({
        message: !document.getElementById('no-webgl').hidden,
        pictures: [...document.querySelectorAll('.panel .picture')]
          .filter((p) => getComputedStyle(p).display !== 'none').length,
        fetched: performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname)
          .filter((p) => /\.wasm$/.test(p)),
      }));
      assert.deepEqual(seen, { message: true, pictures: 6, fetched: [] });
    });
  }, staticHost);
}

// The transform that makes each panel's program: given a main.cpp whose
// triangle's lines are not there once, as written, the build stops, and
// its message names the lines and where each is.
function lessonBuildTests() {
  const source = new URL('../..', import.meta.url).pathname;
  // web/orders.cmake on `text` as main.cpp, with the README's lines and
  // the figure's orders: its status and message, and what it wrote of
  // `order`.
  const transform = async (text, order = 'TRS') => {
    const dir = await mkdtemp(join(tmpdir(), 'web-orders-'));
    try {
      await writeFile(join(dir, 'main.cpp'), text);
      const child = spawn('cmake', [`-DSOURCE=${join(dir, 'main.cpp')}`,
        `-DREADME=${join(source, 'README.md')}`, `-DORDERS=${join(source, 'tools', 'orders.hpp')}`,
        `-DOUT=${join(dir, 'out')}`, '-P', join(source, 'web', 'orders.cmake')],
      { stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      const code = await new Promise((done) => child.on('close', done));
      const read = (name) => (existsSync(join(dir, 'out', name)) ?
        readFile(join(dir, 'out', name), 'utf8') : null);
      return { code, output: output.replace(/\s+/g, ' '), out: await read(`main-${order}.cpp`),
               lines: await read(`${order}.txt`) };
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  };
  const T = 'glTranslatef(0.25f, 0.5f, 0.0f);';
  const S = 'glScalef(0.5f, 0.5f, 0.5f);';
  const R = 'glRotatef(xrot, 1.0f, 0.0f, 0.0f);';

  test('the transform writes main.cpp with the calls in each order, and their lines', async () => {
    const main = await readFile(join(source, 'main.cpp'), 'utf8');
    for (const order of lessonOrders) {
      const made = await transform(main, order);
      assert.equal(made.code, 0, made.output);
      const calls = { T, S, R };
      assert.equal(made.lines, [...order].map((c) => `${calls[c]}\n`).join(''));
      const block = [...order].map((c) => `    ${calls[c]}\n`).join('');
      assert.equal(made.out, main.replace(`    ${T}\n    ${S}\n    ${R}\n`, block), order);
    }
  });

  // Each a main.cpp changed as a learner might change it, and what the
  // message must then say of each call.
  const absent = 'does not have the triangle\'s three calls';
  const changed = [
    ['a call changed', [R, 'glRotatef(xrot, 0.0f, 1.0f, 0.0f);'], absent],
    ['a call gone', [`    ${T}\n`, ''], absent],
    ['the calls apart', [`    ${S}\n    ${R}\n`, `    ${S}\n\n    ${R}\n`], absent],
    ['the calls twice', [`    ${T}\n    ${S}\n    ${R}\n`,
      `    ${T}\n    ${S}\n    ${R}\n    ${T}\n    ${S}\n    ${R}\n`], 'more than once'],
  ];
  for (const [name, [from, to], says] of changed) {
    test(`the transform stops the build on a main.cpp with ${name}, naming the lines`, async () => {
      const main = await readFile(join(source, 'main.cpp'), 'utf8');
      assert.ok(main.includes(from), `main.cpp has no ${from}`);
      const made = await transform(main.replace(from, to));
      assert.notEqual(made.code, 0, 'the transform went on');
      assert.equal(made.out, null, 'it wrote a main.cpp');
      for (const call of [T, S, R]) {
        assert.ok(made.output.includes(call), `${call} not named: ${made.output}`);
      }
      assert.ok(made.output.includes(says), `no "${says}" in: ${made.output}`);
    });
  }
}

const [which, what] = process.argv.slice(2);
if (which === 'server') {
  serverTests();
} else if (which === 'lesson-build') {
  lessonBuildTests();
} else if (what === 'lesson') {
  lessonTests(browserNamed(which));
} else {
  browserTests(browserNamed(which));
}
