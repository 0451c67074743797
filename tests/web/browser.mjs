// browser.mjs — the page in Debian's chromium, for the browser tests and the benchmark: the
// static server, the browser, the page and what a test reads of it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const DEADLINE = 60000;  // an S export pauses 1.92 s by design; a loaded machine renders slowly
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
export async function waitFor(what, probe, timeout = DEADLINE) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${timeout / 1000} s`);
    await sleep(100);
  }
}

// Debian's chromium, as the PATH finds it.
export function systemChromium() {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, 'chromium');
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on the PATH (Debian package chromium)');
}

// scripts/serve-web on the page's folder; its address.
export async function startServer(folder) {
  const server = spawn(path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'scripts', 'serve-web'),
    [folder], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((answer, refuse) => {
    server.stdout.once('data', (line) => answer(line.toString().trim()));
    server.once('exit', (code) => refuse(new Error(`serve-web ended with ${code}`)));
  });
  return { server, address };
}

// Debian's chromium, headless, with a fresh profile and nothing that would reach the network;
// downloads go to `downloads` without asking.
export async function startBrowser(chromium, profile, downloads) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // chromium refuses root otherwise
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  return browser;
}

export async function openPage(browser, address, width, height, query = '') {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const console = [];
  page.on('console', (message) => console.push(message.text()));
  page.on('pageerror', (error) => console.push(`page error: ${error.message}`));
  await page.goto(address + query);
  return { page, console };
}

export const canvasPixels = (page) => page.evaluate(() => {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let k = 0; k < data.length; k += 0x8000) text += String.fromCharCode.apply(null, data.subarray(k, k + 0x8000));
  return { width: canvas.width, height: canvas.height, pixels: btoa(text) };
}).then(({ width, height, pixels }) => Object.assign(new Uint8Array(Buffer.from(pixels, 'base64')), { width, height }));

// The canvas once two looks in a row agree: c has settled.
export async function settledCanvas(page) {
  let last = null;
  return waitFor('settled picture', async () => {
    const now = await canvasPixels(page);
    const same = last && Buffer.compare(Buffer.from(now), Buffer.from(last)) === 0;
    last = now;
    if (!same) await sleep(300);
    return same ? now : null;
  });
}

export const openDialog = (page) => page.evaluate(() => {
  const dialog = document.querySelector('dialog[open]');
  return dialog && { title: dialog.querySelector('h1').textContent, text: dialog.querySelector('.body').textContent,
    field: dialog.querySelector('input') ? dialog.querySelector('input').value : null };
});

