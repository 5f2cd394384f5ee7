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
//   node --test-reporter=spec web_test.mjs BROWSER|server
//
// with WEB_DESK (web_desk), WEB_PAGE (the built page's folder), DOCS and
// WEB_NODE_MODULES (the node_modules that npm ci made) in the environment.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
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
function started(row, how, settings, cases) {
  describe(`${row.name}${how}`, () => {
    const run = { count: 0 };
    let server;
    before(async () => {
      run.desk = await Desk.start(screen.join('x'));
      run.frames = await mkdtemp(join(tmpdir(), 'web-frames-'));
      ({ server, url: run.url } = await serve(env('WEB_PAGE')));
      run.launched = await launch(row, { ...settings, modules: env('WEB_NODE_MODULES'),
                                         display: run.desk.facts.display, window: windowSize });
      run.browser = run.launched.browser;
    });
    after(async () => {
      const left = await run.launched?.close();
      server?.close();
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

    pageCase('leaves F5 to the browser, which reloads the page', async (tab) => {
      await run.desk.click();
      await tab.hook(() => { window.__marker = 'unchanged'; });
      await run.desk.tap('F5');
      assert.ok(await tab.within(3000, () => window.__marker === undefined &&
        document.readyState === 'complete'), 'not reloaded');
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

const [which] = process.argv.slice(2);
if (which === 'server') {
  serverTests();
} else {
  browserTests(browserNamed(which));
}
