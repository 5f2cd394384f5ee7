// The benchmark's web row, in one browser: loads the web page and its
// floors (the clear-and-swap reference built with Emscripten, with and
// without its idle function) in turn in the browser's one foreground tab,
// and for each load measures the frames drawn and the CPU time of the
// browser's whole process tree meanwhile.  Started by web_bench, on a
// desktop of its own (DISPLAY set):
//
//   node bench.mjs MODULES BROWSER ROUNDS SECONDS NAME=DIR...
//
//   MODULES     the node_modules folder that npm ci made (puppeteer-core)
//   BROWSER     a browser of harness/browsers.mjs, by name (Chromium, ...)
//   ROUNDS      loads of each; SECONDS measured in each load
//   NAME=DIR    a built page's name and folder (index.html, .js, .wasm);
//               a NAME ending in -panels, the lesson's folder, its six
//               panels scrolled into view and each started (clicked)
//
// Writes plain lines to stdout, read by web_bench:
//   browser <name and version>
//   renderer <WebGL's renderer, as the first page sees it>
//   size NAME <bytes of the folder's .html, .js and .wasm files>
//   part NAME <round> <kind of process> <its CPU ns>   (see kind)
//   load NAME <round> <frames> <tree CPU ns> <wall ns> <first frame ms>
//        <idle calls> <script ms, or -1 where the browser does not say>
//        <ms from the start to the last first frame of the canvases in view>
//
// A frame is counted when the program's clear reaches WebGL (both programs
// clear once a frame); the first frame's time is from the start of the
// navigation.  CPU time is the user and system time of the browser's
// process and all its descendants (/proc/PID/stat), with the time of
// children already ended and reaped.

import { readFile, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { browser as browserNamed, hookPage, launch } from '../../harness/browsers.mjs';
import { serve } from '../../web/serve.mjs';

const [modules, name, rounds, seconds, ...named] = process.argv.slice(2);
const pages = named.map((item) => item.split('='));
if (pages.length === 0 || pages.some((page) => page.length !== 2)) {
  console.error('usage: node bench.mjs MODULES BROWSER ROUNDS SECONDS NAME=DIR...');
  process.exit(2);
}
const row = browserNamed(name);

const limit = 30000; // for each load's first frame
const tick = 1e9 / 100; // ns per clock tick (USER_HZ, 100 on Linux)

// Installed in every page before its scripts, after the shared frame
// counter (window.__frames): counts the idle timer's calls (Emscripten's
// GLUT runs the idle function from setTimeout).
function timeouts() {
  window.__timeouts = 0;
  const setTimeoutFirst = window.setTimeout;
  window.setTimeout = function (...args) {
    window.__timeouts += 1;
    return setTimeoutFirst.apply(window, args);
  };
}

// What a process of the browser's is for: Chromium's --type (gpu-process,
// renderer, utility, zygote, ...; its main process has none), else the name
// the process gives itself (Firefox's "Isolated Web Co", "RDD Process",
// ...; its main process "firefox-esr").  Both rewrite their command lines,
// so the type is looked for anywhere in it.
function kind(commandLine, name) {
  const type = /--type=([\w-]+)/.exec(commandLine);
  return (type ? type[1] : name).replaceAll(' ', '_');
}

// The process tree's CPU time, in ns, by kind of process: every process
// descending from `root`.
async function treeCpu(root) {
  const parents = new Map();
  const times = new Map();
  const kinds = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    let text;
    try {
      text = await readFile(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    // After the name in brackets: state, ppid, ... utime stime cutime cstime.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    const pid = Number(entry);
    parents.set(pid, Number(fields[1]));
    times.set(pid, fields.slice(11, 15).reduce((a, b) => a + Number(b), 0));
    try {
      kinds.set(pid, kind(await readFile(`/proc/${entry}/cmdline`, 'utf8'),
                          (await readFile(`/proc/${entry}/comm`, 'utf8')).trim()));
    } catch {
      kinds.set(pid, 'ended');
    }
  }
  const sums = new Map();
  for (const [pid, time] of times) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p === root) {
        sums.set(kinds.get(pid), (sums.get(kinds.get(pid)) ?? 0) + time * tick);
        break;
      }
    }
  }
  return sums;
}

const total = (sums) => [...sums.values()].reduce((a, b) => a + b, 0);

async function size(dir) {
  let bytes = 0;
  for (const file of await readdir(dir)) {
    if (/\.(html|js|wasm)$/.test(file)) {
      bytes += (await stat(join(dir, file))).size;
    }
  }
  return bytes;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const servers = [];
let launched;
try {
  const urls = [];
  for (const [which, dir] of pages) {
    const { server, url } = await serve(dir);
    servers.push(server);
    urls.push([which, url]);
  }
  launched = await launch(row, { modules });
  const { browser } = launched;
  console.log(`browser ${await browser.version()}`);
  for (const [which, dir] of pages) {
    console.log(`size ${which} ${await size(dir)}`);
  }
  const tab = (await browser.pages())[0] ?? await browser.newPage();
  await tab.bringToFront();
  tab.on('pageerror', (e) => console.error('page error:', e.message));
  await hookPage(tab);
  await tab.evaluateOnNewDocument(timeouts);
  const pid = browser.process().pid;
  // The page's script time, where the browser says (Chromium does).
  const scripted = async () => {
    try {
      return (await tab.metrics()).ScriptDuration * 1000;
    } catch {
      return -1;
    }
  };

  const load = async (url, which) => {
    await tab.goto(url, { waitUntil: 'load' });
    await tab.waitForFunction(() => window.__frames.clears > 0,
                              { timeout: limit, polling: 100 });
    if (which.endsWith('-panels')) {
      // As a learner who has scrolled to the six orders and clicked each.
      await tab.evaluate(() => document.querySelector('.panels')
        .scrollIntoView({ block: 'center' }));
      await tab.waitForFunction(() => [...document.querySelectorAll('.panels canvas')]
        .every((c) => c.dataset.state === 'still'), { timeout: limit, polling: 100 });
      await tab.evaluate(() => document.querySelectorAll('.panels canvas').forEach((c) =>
        c.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))));
    }
    await sleep(1000); // past the start
  };
  // The last first frame of the canvases now in view, from the start.
  const allFirst = () => tab.evaluate(() => Math.max(...[...document.querySelectorAll('canvas')]
    .filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > 0 && r.top < window.innerHeight && r.width > 0;
    })
    .map((c) => window.__frames.firstOf[c.id] ?? Infinity)));
  // Once each first, unmeasured, so that no measured load is the browser's
  // first: its caches and compiled code are warm for both alike.
  for (const [which, url] of urls) {
    await load(url, which);
  }
  for (let round = 1; round <= Number(rounds); ++round) {
    // In the order given in odd rounds, the other way round in even ones.
    for (const [which, url] of round % 2 === 1 ? urls : [...urls].reverse()) {
      await load(url, which);
      const count = () => tab.evaluate(() => [window.__frames.clears, window.__timeouts]);
      const [frames0, idles0] = await count();
      const script0 = await scripted();
      const cpu0 = await treeCpu(pid);
      const at0 = process.hrtime.bigint();
      await sleep(Number(seconds) * 1000);
      const cpu1 = await treeCpu(pid);
      const at1 = process.hrtime.bigint();
      const [frames1, idles1] = await count();
      const script1 = await scripted();
      const first = await tab.evaluate(() => window.__frames.first);
      if (round === 1 && which === urls[0][0]) {
        console.log(`renderer ${await tab.evaluate(() => window.__frames.renderer)}`);
      }
      for (const [part, ns] of cpu1) {
        console.log(['part', which, round, part, ns - (cpu0.get(part) ?? 0)].join(' '));
      }
      console.log(['load', which, round, frames1 - frames0, total(cpu1) - total(cpu0),
                   Number(at1 - at0), first.toFixed(1), idles1 - idles0,
                   script0 < 0 ? -1 : (script1 - script0).toFixed(1),
                   (await allFirst()).toFixed(1)].join(' '));
    }
  }
} finally {
  const left = await launched?.close();
  if (left?.length) {
    console.error(`left mounted in the browser's home: ${left.join(' ')}`);
    process.exitCode = 1;
  }
  for (const server of servers) {
    server.closeAllConnections();
    server.close();
  }
}
