// The README's picture of the web page (scripts/pictures): the page as a
// person sees it at the program's first frame, its content with a margin
// of 16 pixels, in headless Chromium.  Prints the page's words, which the
// machine's fonts draw in the picture.
//
//   node web_picture.mjs MODULES PAGE OUT.png
//
//   MODULES  the node_modules folder that npm ci made (puppeteer-core)
//   PAGE     the built page's folder (index.html, index.js, index.wasm)

import { browser, hookPage, launch, limit } from '../harness/browsers.mjs';
import { serve } from '../web/serve.mjs';

const [modules, pageDir, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node web_picture.mjs MODULES PAGE OUT.png');
  process.exit(2);
}
const { server, url } = await serve(pageDir);
const chromium = await launch(browser('Chromium'), { modules, headless: true,
                                                    window: [800, 600] });
try {
  const [page] = await chromium.browser.pages();
  await hookPage(page, { held: true });
  await page.goto(url, { waitUntil: 'load', timeout: limit });
  await page.waitForFunction(() => window.__driver.frameQueue.length > 0,
    { timeout: limit, polling: 20 });
  await page.evaluate(() => window.__driver.step(0));
  const box = await page.evaluate(() => {
    const r = document.querySelector('main').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const margin = 16;
  await page.screenshot({ path: out, clip: { x: box.x - margin, y: box.y - margin,
    width: box.width + 2 * margin, height: box.height + 2 * margin } });
  console.log(await page.evaluate(() => document.body.innerText.replace(/\s+/g, ' ').trim()));
} finally {
  const left = await chromium.close();
  server.close();
  if (left.length > 0) {
    console.error(`left mounted in the browser's home: ${left.join(' ')}`);
    process.exitCode = 1;
  }
}
