// web_test.mjs — the browser build in a real browser, used as a person would use it, and the
// browser build of julia-render under node; every picture and file compared with the Linux
// julia-render's.
//
// Usage: node web_test.mjs WEB_BUILD NATIVE_JULIA_RENDER CHROMIUM
//   WEB_BUILD            the browser build's folder (app/raridize.html, tools/julia-render.js)
//   NATIVE_JULIA_RENDER  the Linux julia-render of the same tree
//   CHROMIUM             the browser (Debian's chromium), run headless by puppeteer-core
// Prints one line per group and, last, ctest's form of the totals. Every wait has a deadline.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [webBuild, nativeRender, chromium] = process.argv.slice(2);
const WIDTH = 1024, HEIGHT = 768;
const DEADLINE = 60000;  // an S export pauses 1.92 s by design; a loaded machine renders slowly
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'raridize-web-'));
const downloads = path.join(scratch, 'downloads');
fs.mkdirSync(downloads);

let passed = 0, failed = 0;
async function group(name, body) {
  try {
    await body();
    ++passed;
    console.log(`ok   ${name}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.stack || error}`);
  }
}
function check(condition, message) { if (!condition) throw new Error(message); }
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function waitFor(what, probe, timeout = DEADLINE) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${timeout / 1000} s`);
    await sleep(100);
  }
}

// ---- Files -------------------------------------------------------------------------------------

// A bitmap's header fields, colour table and rows (top row first), as BMP readers take them.
function readBmp(bytes) {
  check(bytes.toString('latin1', 0, 2) === 'BM', 'not a bitmap');
  const offset = bytes.readUInt32LE(10), width = bytes.readInt32LE(18), height = bytes.readInt32LE(22);
  const bits = bytes.readUInt16LE(28), rows = Math.abs(height);
  const stride = Math.ceil((width * bits) / 32) * 4;
  const row = (top) => { const stored = height > 0 ? rows - 1 - top : top; return bytes.subarray(offset + stored * stride); };
  const picture = { width, height: rows, bits, colours: bits === 8 ? bytes.subarray(54, offset) : null, row };
  // Red, green, blue of pixel (x, y), through the colour table that the picture holds now.
  picture.rgb = (x, y) => {
    const r = row(y);
    if (bits === 8) { const i = r[x] * 4, c = picture.colours; return [c[i + 2], c[i + 1], c[i]]; }
    const p = x * (bits / 8);
    return [r[p + 2], r[p + 1], r[p]];
  };
  return picture;
}

// Where two pictures of the same size first differ, as text; null when every pixel is equal.
function firstDifference(canvas, picture) {
  if (picture.width !== WIDTH || picture.height !== HEIGHT) return `the picture is ${picture.width}x${picture.height}`;
  for (let y = 0; y < HEIGHT; ++y)
    for (let x = 0; x < WIDTH; ++x) {
      const [r, g, b] = picture.rgb(x, y), k = (y * WIDTH + x) * 4;
      if (canvas[k] !== r || canvas[k + 1] !== g || canvas[k + 2] !== b || canvas[k + 3] !== 255)
        return `pixel (${x}, ${y}) is ${canvas.subarray(k, k + 4).join(',')} in the canvas, ${r},${g},${b} expected`;
    }
  return null;
}

function render(args) { return execFileSync(nativeRender, args, { encoding: 'utf8', timeout: DEADLINE }); }
function renderWeb(args) {
  return execFileSync(process.execPath, ['--no-experimental-fetch', path.join(webBuild, 'tools', 'julia-render.js'), ...args],
    { encoding: 'utf8', timeout: DEADLINE, cwd: scratch });
}

// The log without what depends on the processor's clock: the ticks of each row and their ratio.
const withoutTicks = (text) => text.replace(/ Tops -?\d+ Tops par instruction -?[\d.]+/g, ' Tops * Tops par instruction *');

const S_VIEW = '0,0,1.5999999999999999,1.2';

// The Linux export of c with the bitmap's own colour table in place of julia-render's grey one.
function linuxExport(c, colours) {
  const bitmap = path.join(scratch, 'linux.bmp'), log = path.join(scratch, 'linux.txt');
  render(['--size', '4096x3072', '--limit', '512', '--view', S_VIEW, '--c', c, '--export', `${bitmap},${log}`]);
  const bytes = fs.readFileSync(bitmap);
  colours.copy(bytes, 54);
  return { bytes, log: fs.readFileSync(log, 'latin1') };
}

// ---- The settled c -----------------------------------------------------------------------------

// c follows the pointer through 0.25 target + 0.75 c in single precision, and settles on the
// target or a float or two beside it, on the side it came from. These are the candidates.
function candidatesNear(pointerX, pointerY) {
  const f = Math.fround;
  const targetRe = f(f(f(f(pointerX) - f(Math.floor((3 * WIDTH) / 5))) * 3) / WIDTH);
  const targetIm = f(f(f(pointerY - HEIGHT / 2) * 3) / WIDTH);
  const near = (v) => {
    const out = [v];
    const bits = new Float32Array(1), word = new Int32Array(bits.buffer);
    for (const step of [1, -1]) {
      bits[0] = v;
      for (let k = 0; k < 3; ++k) { word[0] += step; out.push(bits[0]); }
    }
    return out;
  };
  const out = [];
  for (const re of near(targetRe)) for (const im of near(targetIm)) out.push([re, im]);
  return out;
}

// ---- The page ----------------------------------------------------------------------------------

async function startServer() {
  const server = spawn(path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'scripts', 'serve-web'),
    [path.join(webBuild, 'app')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((answer, refuse) => {
    server.stdout.once('data', (line) => answer(line.toString().trim()));
    server.once('exit', (code) => refuse(new Error(`serve-web ended with ${code}`)));
  });
  return { server, address };
}

async function startBrowser() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', `--user-data-dir=${path.join(scratch, 'profile')}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // chromium refuses root otherwise
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  return browser;
}

async function openPage(browser, address, width, height, query = '') {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const console = [];
  page.on('console', (message) => console.push(message.text()));
  page.on('pageerror', (error) => console.push(`page error: ${error.message}`));
  await page.goto(address + query);
  return { page, console };
}

const canvasPixels = (page) => page.evaluate(() => {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let k = 0; k < data.length; k += 0x8000) text += String.fromCharCode.apply(null, data.subarray(k, k + 0x8000));
  return btoa(text);
}).then((text) => new Uint8Array(Buffer.from(text, 'base64')));

// The canvas once two looks in a row agree: c has settled.
async function settledCanvas(page) {
  let last = null;
  return waitFor('settled picture', async () => {
    const now = await canvasPixels(page);
    const same = last && Buffer.compare(Buffer.from(now), Buffer.from(last)) === 0;
    last = now;
    if (!same) await sleep(300);
    return same ? now : null;
  });
}

const downloaded = (name) => waitFor(`download of ${name}`, () => {
  const file = path.join(downloads, name);
  // chromium writes a download under another name and renames it when whole
  return fs.existsSync(file) && !fs.readdirSync(downloads).some((n) => n.endsWith('.crdownload')) ? fs.readFileSync(file) : null;
});

const openDialog = (page) => page.evaluate(() => {
  const dialog = document.querySelector('dialog[open]');
  return dialog && { title: dialog.querySelector('h1').textContent, text: dialog.querySelector('.body').textContent,
    field: dialog.querySelector('input') ? dialog.querySelector('input').value : null };
});

async function session(browser, address) {
  const { page, console } = await openPage(browser, address, WIDTH, HEIGHT);
  const [x, y] = [450, 250];
  let canvas, colours, c;

  await group('start-up box: a modal page dialog with the title and the costs of this screen, closed by Return', async () => {
    const box = await waitFor('start-up box', () => openDialog(page));
    check(box.title === 'Raridizes - KVO', `the box's title is ${box.title}`);
    const costs = 'Zelvane\nMultiplications 603 Millions\nAdditions/Soustractions 1207 Millions\nBitmap S\n' +
      'Multiplication 19325 Millions\nAdditions/Soustractions 38651 Millions\nBitmap G\n' +
      'Multiplications 115962 Millions\nAdditions/Soustractions 231925 Millions';
    check(box.text === costs, `the box says ${JSON.stringify(box.text)}`);
    check(await page.title() === 'Raridize', `the page's title is ${await page.title()}`);
    await page.keyboard.press('Enter');
    await waitFor('the box to go', async () => !(await openDialog(page)));
  });

  await group('the canvas shows the Linux julia-render\'s frame of the settled c, every pixel', async () => {
    await page.mouse.move(x, y);
    canvas = await settledCanvas(page);
    fs.writeFileSync(path.join(scratch, 'canvas.rgba'), canvas);
    // The colour table is the viewer's random one: an S export writes it, and the frame's colour
    // indices come from julia-render's grey table.
    await page.keyboard.press('s');
    await waitFor('the busy cursor', () => page.evaluate(() => document.getElementById('canvas').style.cursor === 'wait'));
    const exported = readBmp(await downloaded('Frac0.bmp'));
    colours = Buffer.from(exported.colours);
    await waitFor('the arrow again', () => page.evaluate(() => document.getElementById('canvas').style.cursor === 'default'));
    const matching = [], differences = [];
    for (const [re, im] of candidatesNear(x, y)) {
      const out = path.join(scratch, 'frame.bmp');
      render(['--size', `${WIDTH}x${HEIGHT}`, '--c', `${re},${im}`, '--table', 'grey', '--bpp', '1', '--out', out]);
      const frame = readBmp(fs.readFileSync(out));
      frame.colours = colours;
      const difference = firstDifference(canvas, frame);
      if (difference) differences.push(`c=${re},${im}: ${difference}`); else matching.push(`${re},${im}`);
    }
    const logged = (await downloaded('Frac0.txt')).toString('latin1').split('\n')[0];
    check(matching.length > 0, `no c near the pointer's gives the canvas's pixels (${logged}): ${differences[0]}`);
    c = matching[0];
  });

  await group('S downloads Frac0.bmp and Frac0.txt: the Linux export of the same c, byte for byte; the log but for ticks', async () => {
    check(c, 'no settled c to compare with');
    const bitmap = await downloaded('Frac0.bmp'), log = (await downloaded('Frac0.txt')).toString('latin1');
    const linux = linuxExport(c, colours);
    check(bitmap.length === linux.bytes.length && Buffer.compare(bitmap, linux.bytes) === 0, 'Frac0.bmp differs from the Linux export');
    check(log.split('\n').length === 3076, `the log has ${log.split('\n').length} lines`);
    check(withoutTicks(log) === withoutTicks(linux.log), 'Frac0.txt differs from the Linux log beyond the ticks');
  });

  await group('Ctrl+S: the Save dialog, "Ecran" selected, a typed name with .bmp added, the capture downloaded; its S as Frac1', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('s');
    await page.keyboard.up('Control');
    const dialog = await waitFor('Save dialog', () => openDialog(page));
    check(dialog.title === 'Enregistrer' && dialog.field === 'Ecran', `the dialog is ${JSON.stringify(dialog)}`);
    await page.keyboard.type('vue-web');  // replaces the selected name
    await page.keyboard.press('Enter');
    const capture = readBmp(await downloaded('vue-web.bmp'));
    check(capture.bits === 24, `the capture has ${capture.bits} bits a pixel`);
    const difference = firstDifference(canvas, capture);
    check(!difference, `the capture is not the canvas: ${difference}`);
    const again = await downloaded('Frac1.bmp');
    check(Buffer.compare(again, await downloaded('Frac0.bmp')) === 0, 'Frac1.bmp, the same c and colours, differs from Frac0.bmp');
    await downloaded('Frac1.txt');
  });

  await group('Escape ends the viewer and the page says so', async () => {
    await page.keyboard.press('Escape');
    await waitFor('the page to say the viewer has ended', () => page.evaluate(() => {
      const status = document.getElementById('status');
      return status.style.display === 'flex' && status.textContent.startsWith('Raridize est terminé');
    }));
    const errors = console.filter((line) => line.startsWith('page error'));
    check(errors.length === 0, errors.join('; '));
  });
  fs.writeFileSync(path.join(scratch, 'console.txt'), console.join('\n'));
  await page.close();
}

// ---- julia-render built for the web, under node ------------------------------------------------

async function webJuliaRender() {
  const cases = [
    ['a frame, every thread', ['--size', '640x480', '--c', '-0.8,0.156', '--table', '5,123456789,-987654321']],
    ['a frame, one thread, a view off centre', ['--size', '333x201', '--c', '0.285,0.01', '--view', '0.1,-0.2,0.9,0.6',
      '--threads', '1', '--table', '5,123456789,-987654321']],
    ['a frame of a c that is no float', ['--size', '320x240', '--c', '-0.7999999999999999,0.15600000000000003', '--bpp', '1']],
  ];
  for (const [name, args] of cases)
    await group(`julia-render for the web: ${name}, the Linux bitmap byte for byte`, async () => {
      const web = path.join(scratch, 'web.bmp'), linux = path.join(scratch, 'linux.bmp');
      const said = renderWeb([...args, '--out', web]);
      render([...args, '--out', linux]);
      check(said.includes('simd=simd128'), `the web build says ${said}`);
      check(Buffer.compare(fs.readFileSync(web), fs.readFileSync(linux)) === 0, 'the bitmaps differ');
    });
  await group('julia-render for the web: an export, the Linux bitmap byte for byte, the log but for ticks', async () => {
    const args = ['--size', '1024x768', '--limit', '512', '--view', S_VIEW, '--c', '-0.75,0.125', '--table', '5,123456789,-987654321'];
    renderWeb([...args, '--export', 'web.bmp,web.txt']);
    render([...args, '--export', `${path.join(scratch, 'linux.bmp')},${path.join(scratch, 'linux.txt')}`]);
    check(Buffer.compare(fs.readFileSync(path.join(scratch, 'web.bmp')), fs.readFileSync(path.join(scratch, 'linux.bmp'))) === 0,
      'the export bitmaps differ');
    check(withoutTicks(fs.readFileSync(path.join(scratch, 'web.txt'), 'latin1')) ===
      withoutTicks(fs.readFileSync(path.join(scratch, 'linux.txt'), 'latin1')), 'the logs differ beyond the ticks');
  });
}

const { server, address } = await startServer();
const browser = await startBrowser();
try {
  await session(browser, address);
} finally {
  await browser.close();
  server.kill();
}
await webJuliaRender();
if (failed === 0) fs.rmSync(scratch, { recursive: true, force: true });
else console.log(`the files of the failed run are in ${scratch}`);
const total = passed + failed;
console.log(`${failed === 0 ? 100 : Math.floor((100 * passed) / total)}% tests passed, ${failed} tests failed out of ${total}`);
process.exit(failed === 0 ? 0 : 1);
