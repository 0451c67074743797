// screenshot.mjs — takes the README's picture of the page from a real run in Debian's chromium.
//
// Usage: node tests/web/screenshot.mjs [WEB_BUILD] [OUT.png]  (defaults: build-web, docs/web.png)
// Opens the page at 1024 x 768, closes the start-up box with Return, puts the pointer where c is
// about (-0.75, 0.1), waits for the picture to settle and saves the page's picture at half size.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openDialog, openPage, settledCanvas, startBrowser, startServer, systemChromium, waitFor } from './browser.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const webBuild = path.resolve(process.argv[2] || path.join(here, '..', '..', 'build-web'));
const out = path.resolve(process.argv[3] || path.join(here, '..', '..', 'docs', 'web.png'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'raridize-shot-'));

const { server, address } = await startServer(path.join(webBuild, 'app'));
const browser = await startBrowser(systemChromium(), path.join(scratch, 'profile'), scratch);
try {
  const { page } = await openPage(browser, address, 1024, 768);
  await waitFor('the start-up box', () => openDialog(page));
  await page.keyboard.press('Enter');
  await waitFor('the box to go', async () => !(await openDialog(page)));
  // Pointer column 3W/5 and row H/2 map to c = 0; one pixel is 3/W.
  await page.mouse.move(614 - 256, 384 + 34);
  await settledCanvas(page);
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1024, height: 768, scale: 0.5 } });
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(scratch, { recursive: true, force: true });
}
