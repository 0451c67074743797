// web_test.mjs — the browser build in a real browser, used as a person would use it, and the
// browser build of julia-render under node; every picture and file compared with the Linux
// julia-render's.
//
// Usage: node web_test.mjs WEB_BUILD NATIVE_JULIA_RENDER CHROMIUM
//   WEB_BUILD            the browser build's folder (app/raridize.html, tools/julia-render.js)
//   NATIVE_JULIA_RENDER  the Linux julia-render of the same tree
//   CHROMIUM             the browser (Debian's chromium), run headless by puppeteer-core
// Prints one line per group and, last, ctest's form of the totals. Every wait has a deadline.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEADLINE, canvasPixels, openDialog, openPage, settledCanvas, startBrowser, startServer, waitFor } from './browser.mjs';
import { judge } from './lighthouse_scores.mjs';

const [webBuild, nativeRender, chromium] = process.argv.slice(2);
const WIDTH = 1024, HEIGHT = 768;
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

// Where the canvas and a picture first differ, as text; null when every pixel is equal.
function firstDifference(canvas, picture) {
  const { width, height } = canvas;
  if (picture.width !== width || picture.height !== height)
    return `the picture is ${picture.width}x${picture.height}, the canvas ${width}x${height}`;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = picture.rgb(x, y), k = (y * width + x) * 4;
      if (canvas[k] !== r || canvas[k + 1] !== g || canvas[k + 2] !== b || canvas[k + 3] !== 255)
        return `pixel (${x}, ${y}) is ${canvas.subarray(k, k + 4).join(',')} in the canvas, ${r},${g},${b} expected`;
    }
  return null;
}

function render(args) { return execFileSync(nativeRender, args, { encoding: 'utf8', timeout: DEADLINE }); }
// Its standard error is a pipe, where julia-render says nothing unless something fails (no
// progress line: that is for a terminal).
function renderWeb(args) {
  const run = spawnSync(process.execPath, ['--no-experimental-fetch', path.join(webBuild, 'tools', 'julia-render.js'), ...args],
    { encoding: 'utf8', timeout: DEADLINE, cwd: scratch });
  if (run.status !== 0) throw new Error(`julia-render for the web ended with ${run.status}: ${run.stderr}`);
  if (run.stderr !== '') throw new Error(`julia-render for the web wrote on a pipe's standard error: ${run.stderr}`);
  return run.stdout;
}

// Where two files first differ.
function firstByte(a, b) {
  let k = 0;
  while (k < a.length && k < b.length && a[k] === b[k]) ++k;
  return k;
}

// The log without what depends on the processor's clock: the ticks of each row and their ratio.
const withoutTicks = (text) => text.replace(/ Tops -?\d+ Tops par instruction -?[\d.]+/g, ' Tops * Tops par instruction *');

const S_VIEW = '0,0,1.5999999999999999,1.2';

// The Linux export (S or G) of c with the bitmap's own colour table in place of julia-render's grey one.
const PRESETS = { S: ['4096x3072', '512'], G: ['8192x6144', '768'] };
function linuxExport(c, colours, preset) {
  const bitmap = path.join(scratch, `linux-${preset}.bmp`), log = path.join(scratch, `linux-${preset}.txt`);
  const [size, limit] = PRESETS[preset];
  render(['--size', size, '--limit', limit, '--view', S_VIEW, '--c', c.join(','), '--export', `${bitmap},${log}`]);
  const bytes = fs.readFileSync(bitmap);
  colours.copy(bytes, 54);
  return { bytes, log: fs.readFileSync(log, 'latin1') };
}

// ---- The settled c -----------------------------------------------------------------------------

// c follows its target through 0.25 target + 0.75 c in single precision, and stands still a few
// floats from the target, on the side it came from (each step rounds twice). The candidates,
// nearest first.
function candidatesAround(targetRe, targetIm) {
  const REACH = 6;
  const near = (v, k) => {
    const bits = new Float32Array([v]), word = new Int32Array(bits.buffer);
    word[0] += k;
    return bits[0];
  };
  const out = [];
  for (let re = -REACH; re <= REACH; ++re)
    for (let im = -REACH; im <= REACH; ++im) out.push([Math.abs(re) + Math.abs(im), near(targetRe, re), near(targetIm, im)]);
  return out.sort((a, b) => a[0] - b[0]).map(([, re, im]) => [re, im]);
}

const f = Math.fround;
// The target of the pointer at (x, y) of a screen of width W and height H: 3 / W a pixel from
// column 3W/5 and row H/2.
const pointerTarget = (x, y, width = WIDTH, height = HEIGHT) =>
  [f(f(f(f(x) - f(Math.floor((3 * width) / 5))) * 3) / width), f(f(f(y - Math.floor(height / 2)) * 3) / width)];
// In fine mode: 0.0001 a pixel from where the pointer and c were when L was pressed.
const fineTarget = (dx, dy, anchorRe, anchorIm) => [f(f(dx * 0.0001) + anchorRe), f(f(dy * 0.0001) + anchorIm)];

// The candidates whose Linux frame, through the viewer's colour table, is the canvas: the c the
// viewer settled on is one of them (a frame of 1024 x 768 may not tell apart two c a float apart;
// an export, finer, tells which).
function settledC(canvas, colours, candidates) {
  const matching = [], differences = [];
  for (const [re, im] of candidates) {
    const out = path.join(scratch, 'frame.bmp');
    render(['--size', `${canvas.width}x${canvas.height}`, '--c', `${re},${im}`, '--table', 'grey', '--bpp', '1', '--out', out]);
    const frame = readBmp(fs.readFileSync(out));
    frame.colours = colours;
    const difference = firstDifference(canvas, frame);
    if (difference) differences.push(`c=${re},${im}: ${difference}`); else matching.push([re, im]);
  }
  if (matching.length === 0) throw new Error(`no c near the target gives the canvas's pixels: ${differences[0]}`);
  return matching;
}

// The candidates whose Linux frame is the canvas, once the canvas shows one: the last steps of
// c's approach may leave a frame as it was while c still moves, so the canvas is read again until
// it matches, or the deadline passes.
async function settlesOn(page, colours, candidates) {
  let last = null;
  const found = await waitFor('the canvas to be the Linux frame of a c near the target', async () => {
    try {
      return settledC(await settledCanvas(page), colours, candidates);
    } catch (error) {
      last = error;
      return null;
    }
  }).catch((error) => { throw last || error; });
  return found;
}

// The one of the candidates whose Linux export (S or G) is `bitmap` byte for byte and whose log is
// `log` but for ticks.
function exportedC(candidates, bitmap, log, colours, preset) {
  const seen = [];
  for (const c of candidates) {
    const linux = linuxExport(c, colours, preset);
    // Two c a float apart may give the same bitmap and still differ in a row's iteration sum.
    if (Buffer.compare(bitmap, linux.bytes) === 0 && withoutTicks(log) === withoutTicks(linux.log)) return c;
    seen.push(`c=${c.join(',')}: ${Buffer.compare(bitmap, linux.bytes) === 0 ? 'the log differs beyond the ticks'
      : `from byte ${firstByte(bitmap, linux.bytes)}`}`);
  }
  throw new Error(`the bitmap differs from the Linux ${preset} export of every c the canvas allows (${seen.join('; ')})`);
}

const downloaded = (name, folder = downloads) => waitFor(`download of ${name}`, () => {
  const file = path.join(folder, name);
  // chromium writes a download under another name and renames it when whole
  return fs.existsSync(file) && !fs.readdirSync(folder).some((n) => n.endsWith('.crdownload')) ? fs.readFileSync(file) : null;
});

// The c that the viewer settled on at the screen's pixel (x, y), once its canvas stands: S (`pressS`,
// as the user presses it) exports it; the canvas must be the Linux frame of one c near the
// pointer's target through the exported colour table, and the export that c's Linux S export.
async function pinnedC(page, x, y, pressS, folder) {
  const canvas = await settledCanvas(page);
  await pressS();
  const bitmap = await downloaded('Frac0.bmp', folder), log = (await downloaded('Frac0.txt', folder)).toString('latin1');
  const colours = Buffer.from(readBmp(bitmap).colours);
  const candidates = settledC(canvas, colours, candidatesAround(...pointerTarget(x, y, canvas.width, canvas.height)));
  return { canvas, c: exportedC(candidates, bitmap, log, colours, 'S') };
}

const pageErrors = (console) => console.filter((line) => line.startsWith('page error'));

// A folder for a browser's downloads of its own: every viewer numbers its exports from Frac0.
function freshFolder(name) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(folder);
  return folder;
}

// python3's http.server on `folder`, on 127.0.0.1 and a port of the system's choosing; its address.
async function startStaticServer(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', folder, '0'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((answer, refuse) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const found = / port (\d+)/.exec(said);
      if (found) answer(found[1]);
    });
    server.once('exit', (code) => refuse(new Error(`http.server ended with ${code}`)));
  });
  return { server, address: `http://127.0.0.1:${port}/` };
}

// ---- Any static host: the installed folder, served with no headers -----------------------------

async function staticHost() {
  const site = path.join(scratch, 'site');
  execFileSync('cmake', ['--install', webBuild, '--prefix', site], { stdio: 'ignore', timeout: DEADLINE });
  const { server, address } = await startStaticServer(site);
  const folder = freshFolder('static-downloads');
  const browser = await startBrowser(chromium, path.join(scratch, 'static-profile'), folder);
  try {
    await group('static host: the installed folder is index.html and its files; served with no headers, isolated after one reload; the box; the canvas the Linux frame', async () => {
      const files = fs.readdirSync(site).sort().join(' ');
      check(files === 'LICENSE.txt icon-192.png icon-256.png icon-32.png icon-512.png index.html isolation.js raridize.js ' +
        'raridize.wasm raridize.webmanifest raridize.worker.js', `the folder holds ${files}`);
      const { page, console } = await openPage(browser, address, WIDTH, HEIGHT);
      let reloads = 0;  // loads after the first, which openPage waited for
      page.on('load', () => ++reloads);
      await waitFor('cross-origin isolation', () => page.evaluate(() => self.crossOriginIsolated).catch(() => false));
      await waitFor('start-up box', () => openDialog(page));
      check(reloads <= 1, `the page reloaded ${reloads} times`);
      await page.keyboard.press('Enter');
      await waitFor('the box to go', async () => !(await openDialog(page)));
      await page.mouse.move(450, 250);
      await pinnedC(page, 450, 250, () => page.keyboard.press('s'), folder);
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
      await page.close();
    });
    await group('the page as an app: its manifest (full screen, icons 192 to 512), no installability error, a favicon, a description, the licence beside it', async () => {
      const { page, console } = await openPage(browser, address, WIDTH, HEIGHT);
      const failures = [];
      page.on('requestfailed', (request) => failures.push(request.url()));
      page.on('response', (response) => { if (response.status() >= 400) failures.push(`${response.status()} ${response.url()}`); });
      await waitFor('start-up box', () => openDialog(page));
      const manifest = JSON.parse(fs.readFileSync(path.join(site, 'raridize.webmanifest'), 'utf8'));
      check(manifest.name === 'Raridize' && manifest.short_name === 'Raridize' && manifest.display === 'fullscreen' &&
        /^#[0-9a-f]{6}$/.test(manifest.theme_color), `the manifest: ${JSON.stringify(manifest)}`);
      const sizes = manifest.icons.map((icon) => icon.sizes);
      check(sizes.includes('192x192') && sizes.includes('512x512'), `the manifest's icons: ${sizes}`);
      for (const icon of [...manifest.icons, { src: 'icon-32.png', sizes: '32x32' }]) {
        const bytes = fs.readFileSync(path.join(site, icon.src));
        const side = Number(icon.sizes.split('x')[0]);
        check(bytes.toString('latin1', 1, 4) === 'PNG' && bytes.readUInt32BE(16) === side && bytes.readUInt32BE(20) === side,
          `${icon.src} is no ${icon.sizes} PNG`);
      }
      const session = await page.target().createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      check(installabilityErrors.length === 0, `installability errors: ${JSON.stringify(installabilityErrors)}`);
      const head = await page.evaluate(() => ({
        description: document.querySelector('meta[name=description]')?.content,
        icon: document.querySelector('link[rel=icon]')?.href,
      }));
      check(head.description && head.description.length > 50, `the description: ${head.description}`);
      check(head.icon && head.icon.endsWith('/icon-32.png'), `the favicon: ${head.icon}`);
      const licence = await page.evaluate(() => fetch('LICENSE.txt').then((answer) => answer.text()));
      check(licence.startsWith('MIT License') && licence.includes('The Raridize developers') && licence.includes('Emscripten'),
        `LICENSE.txt: ${licence.slice(0, 80)}`);
      check(await page.evaluate((icon) => fetch(icon).then((answer) => answer.status), head.icon) === 200, 'no favicon');
      check(failures.length === 0, `failed requests: ${failures.join(', ')}`);
      check(pageErrors(console).length === 0 && !console.some((line) => /Failed to load|404/.test(line)), console.join('; '));
      await page.close();
    });
    await group('the page offline once visited: its worker starts it from its cache', async () => {
      const page = await browser.newPage();
      await page.setViewport({ width: WIDTH, height: HEIGHT });
      await page.setOfflineMode(true);
      await page.goto(address);
      await waitFor('start-up box, offline', () => openDialog(page).catch(() => null));
      check(await page.evaluate(() => self.crossOriginIsolated), 'the cached page is not isolated');
      await page.close();
    });
    await group('a new build under the same address: the next visit has its files, not the old ones', async () => {
      const html = path.join(site, 'index.html'), script = path.join(site, 'raridize.js');
      fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<title>', '<meta name="build" content="next">\n<title>'));
      fs.appendFileSync(script, '\n// the next build\n');
      const { page, console } = await openPage(browser, address, WIDTH, HEIGHT);
      await waitFor('start-up box', () => openDialog(page));
      const seen = await page.evaluate(async () => ({
        build: document.querySelector('meta[name=build]')?.content,
        script: (await (await fetch('raridize.js')).text()).endsWith('// the next build\n'),
        controlled: Boolean(navigator.serviceWorker.controller),
      }));
      check(seen.controlled, 'the page is not under its worker');
      check(seen.build === 'next' && seen.script, `the next visit had the old files: ${JSON.stringify(seen)}`);
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
      await page.close();
    });
    await group('static host without a service worker: the page says in French what it needs, and nothing fails', async () => {
      const page = await browser.newPage();
      await page.setBypassServiceWorker(true);
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(address);
      const said = await waitFor('the page to say what it needs', () => page.evaluate(() => {
        const status = document.getElementById('status');
        return status.style.display === 'flex' && document.getElementById('canvas').style.display === 'none' && status.textContent;
      }).catch(() => null));
      check(/^Raridize calcule sur plusieurs threads.*Cross-Origin-Embedder-Policy: require-corp/.test(said), `the page says ${said}`);
      check(errors.length === 0, errors.join('; '));
      await page.close();
    });
  } finally {
    await browser.close();
    server.kill();
  }
}

async function session(browser, address) {
  const { page, console } = await openPage(browser, address, WIDTH, HEIGHT);
  const [x, y] = [450, 250];
  let canvas, colours, candidates, c;  // the c the canvas allows; the one an export pins down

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
    // The colour table is the viewer's random one: an S export writes it, and the frame's colour
    // indices come from julia-render's grey table.
    await page.keyboard.press('s');
    await waitFor('the busy cursor', () => page.evaluate(() => document.getElementById('canvas').style.cursor === 'wait'));
    const exported = readBmp(await downloaded('Frac0.bmp'));
    colours = Buffer.from(exported.colours);
    await waitFor('the arrow again', () => page.evaluate(() => document.getElementById('canvas').style.cursor === 'default'));
    candidates = settledC(canvas, colours, candidatesAround(...pointerTarget(x, y)));
  });

  await group('S downloads Frac0.bmp and Frac0.txt: the Linux export of the same c, byte for byte; the log but for ticks', async () => {
    check(candidates, 'no settled c to compare with');
    const bitmap = await downloaded('Frac0.bmp'), log = (await downloaded('Frac0.txt')).toString('latin1');
    check(log.split('\n').length === 3076, `the log has ${log.split('\n').length} lines`);
    c = exportedC(candidates, bitmap, log, colours, 'S');
    // The viewer says on its standard error, the page's console, what it wrote, with c exactly and
    // the colour table, which the Linux julia-render makes the same bitmap from.
    const said = await waitFor('the line on the export', () => console.find((line) => line.includes('Frac0.bmp')));
    const reported = / c = ([^,\s]+),([^,\s]+), table = (\d+,-?\d+,-?\d+)$/.exec(said);
    check(reported && Number(reported[1]) === c[0] && Number(reported[2]) === c[1], `the viewer said "${said}"`);
    const again = path.join(scratch, 'again.bmp');
    render(['--size', '4096x3072', '--limit', '512', '--view', S_VIEW, '--c', `${reported[1]},${reported[2]}`,
      '--table', reported[3], '--export', `${again},${path.join(scratch, 'again.txt')}`]);
    check(Buffer.compare(fs.readFileSync(again), bitmap) === 0, `the line's c and table make another bitmap: "${said}"`);
    process.stdout.write(`     ${said}\n`);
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

  await group('C then G: new colours on the same set, and Frac2.bmp the Linux G export of the same c byte for byte', async () => {
    check(c, 'no settled c');
    await page.keyboard.press('c');
    const before = canvas;
    canvas = await waitFor('new colours', async () => {
      const now = await settledCanvas(page);
      return Buffer.compare(Buffer.from(now), Buffer.from(before)) !== 0 ? now : null;
    });
    await page.keyboard.press('g');
    const bitmap = await downloaded('Frac2.bmp'), log = (await downloaded('Frac2.txt')).toString('latin1');
    colours = Buffer.from(readBmp(bitmap).colours);
    check(Buffer.compare(colours, Buffer.from(readBmp(await downloaded('Frac0.bmp')).colours)) !== 0,
      'C left the colour table as it was');
    exportedC(settledC(canvas, colours, [c]), bitmap, log, colours, 'G');
    process.stdout.write(`     ${await waitFor('the line on the export', () => console.find((line) => line.includes('Frac2.bmp')))}\n`);
  });

  await group('L: fine mode, c moves 0.0001 a pixel from where it was; the canvas is the Linux frame of that c', async () => {
    check(c, 'no settled c to start from');
    await page.keyboard.press('l');
    await page.mouse.move(x + 200, y - 50);
    // The program reads L through the key's state and takes one message a turn: on a loaded machine
    // the move may be taken a turn before the key, as on Windows. Then c has made one step towards
    // the move's own target, and fine mode anchors there, at the moved pointer: c stays put.
    const target = pointerTarget(x + 200, y - 50);
    const stepped = [f(f(0.25 * target[0]) + f(0.75 * c[0])), f(f(0.25 * target[1]) + f(0.75 * c[1]))];
    candidates = await settlesOn(page, colours,
      [...candidatesAround(...fineTarget(200, -50, ...c)), ...candidatesAround(...stepped)]);
    canvas = await settledCanvas(page);
  });

  await group('F1 and H: the help box, "Raridize - Touches", one line a key, closed by Return', async () => {
    for (const key of ['F1', 'h']) {
      await page.keyboard.press(key);
      const box = await waitFor(`the help box on ${key}`, () => openDialog(page));
      check(box.title === 'Raridize - Touches', `the box's title is ${box.title}`);
      // What the pointer does, one line a key; the files are downloads, and the licence is beside the page.
      const lines = box.text.split('\n');
      check(lines.length === 16 && lines[0].startsWith('Souris ou doigt : ') && lines[2].startsWith('Deux doigts : ') &&
        lines[7].startsWith('C : ') && lines[12].startsWith('\u00c9chap : ') && lines[13].startsWith('F1/H : ') &&
        lines[14].includes('t\u00e9l\u00e9chargements') && !box.text.includes('dossier courant') && lines[15].includes('LICENSE'),
      `the box says ${JSON.stringify(box.text)}`);
      await page.keyboard.press('Enter');
      await waitFor('the help box to go', async () => !(await openDialog(page)));
    }
  });

  // The program takes one message a frame, the keys' state as they come: a pointer move that waits
  // ahead of the S key-down is taken first, so the S export runs before the key-down's Save
  // dialog, as on Windows. The move, the key and a later move come in one task of the page; the
  // program's thread may still take the first move before the key comes (a loaded machine), so
  // up to three tries, each with its own export: where a move waiting ahead of a key went behind
  // it, every try would show the dialog first.
  await group('Ctrl+S behind a waiting pointer move: the S export first, then the Save dialog', async () => {
    const firsts = [];
    for (let attempt = 0; attempt < 3 && !firsts.includes('export'); ++attempt) {
      // Control first, as a hand presses it; a move behind it changes the picture once both are taken.
      await page.keyboard.down('Control');
      const still = Buffer.from(await canvasPixels(page));
      await page.mouse.move(x + 210 + 20 * attempt, y - 40);
      await waitFor('the Control key taken', async () => Buffer.compare(Buffer.from(await canvasPixels(page)), still) !== 0);
      await page.evaluate(() => {
        window.raridizeFirst = null;
        const look = () => {
          if (window.raridizeFirst) return;
          if (document.querySelector('dialog[open]')) window.raridizeFirst = 'dialog';
          else if (document.getElementById('canvas').style.cursor === 'wait') window.raridizeFirst = 'export';
        };
        new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true });
        const key = (type) => window.dispatchEvent(new KeyboardEvent(type, { key: 's', code: 'KeyS', ctrlKey: true }));
        Module._raridizePointer(-1, 0, 300, 200);
        key('keydown');
        Module._raridizePointer(-1, 0, 301, 200);
        key('keyup');
      });
      await page.keyboard.up('Control');
      const first = await waitFor('the export or the dialog', () => page.evaluate(() => window.raridizeFirst));
      firsts.push(first);
      const exported = `Frac${3 + attempt}.bmp`;
      if (first === 'export') await downloaded(exported);
      await waitFor('the Save dialog', () => openDialog(page));
      await page.keyboard.press('Escape');
      await waitFor('the dialog to go', async () => !(await openDialog(page)));
      if (first !== 'export') await downloaded(exported);
    }
    check(firsts.includes('export'), `first in each try: ${firsts.join(', ')}`);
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

// ---- A phone and a high-DPI desktop ------------------------------------------------------------

const KEY_BUTTONS = ['C', 'L', 'S', 'G', 'Ctrl+S', 'Escape', 'F1'];
const keyButtons = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#keys button')].filter((b) => b.offsetParent !== null).map((b) => b.dataset.key));
const canvasSizes = (page) => page.evaluate(() => {
  const canvas = document.getElementById('canvas');
  return [canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight];
});

// A phone: 412 x 915 CSS pixels at device scale 2, a touch screen, no keyboard; the user's
// finger only, on the canvas and on the page's buttons.
async function phonePage(browser, address) {
  const page = await browser.newPage();
  await page.setViewport({ width: 412, height: 915, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const console = [];
  page.on('console', (message) => console.push(message.text()));
  page.on('pageerror', (error) => console.push(`page error: ${error.message}`));
  await page.goto(address);
  return { page, console };
}

async function phone(address) {
  const folder = freshFolder('phone-downloads');
  const browser = await startBrowser(chromium, path.join(scratch, 'phone-profile'), folder);
  const { page, console } = await phonePage(browser, address);
  const tapKey = (key) => page.tap(`#keys button[data-key="${key}"]`);
  let c, canvas;
  try {
    await group('phone: the key buttons show; a finger dragged and held settles c under it, the Linux frame at 824x1830; S byte for byte; nothing scrolls', async () => {
      await waitFor('start-up box', () => openDialog(page));
      await page.tap('dialog button');
      await waitFor('the box to go', async () => !(await openDialog(page)));
      const shown = await keyButtons(page);
      check(shown.join() === KEY_BUTTONS.join(), `the buttons are ${shown.join()}`);
      const sizes = await canvasSizes(page);
      check(sizes.join() === '824,1830,412,915', `the canvas is ${sizes.join()} (backing store, CSS size)`);
      await page.touchscreen.touchStart(100, 600);
      for (let k = 1; k <= 10; ++k) await page.touchscreen.touchMove(100 + 10 * k, 600 - 30 * k);
      await settledCanvas(page);  // held there
      await page.touchscreen.touchEnd();
      ({ c, canvas } = await pinnedC(page, 400, 600, () => tapKey('S'), folder));
      const moved = await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]);
      check(moved.join() === '0,0,1', `the page scrolled or zoomed: ${moved.join()}`);
    });
    await group('phone: C, Ctrl+S (the Save dialog, its S as Frac1), G, L and Escape buttons do what their keys do', async () => {
      check(c, 'no settled c');
      await tapKey('C');
      canvas = await waitFor('new colours', async () => {
        const now = await settledCanvas(page);
        return Buffer.compare(Buffer.from(now), Buffer.from(canvas)) !== 0 ? now : null;
      });
      await tapKey('Ctrl+S');
      const dialog = await waitFor('Save dialog', () => openDialog(page));
      check(dialog.field === 'Ecran', `the dialog is ${JSON.stringify(dialog)}`);
      await page.tap('dialog .buttons button');  // Enregistrer
      const difference = firstDifference(canvas, readBmp(await downloaded('Ecran.bmp', folder)));
      check(!difference, `the capture is not the canvas: ${difference}`);
      const colours = Buffer.from(readBmp(await downloaded('Frac1.bmp', folder)).colours);
      settledC(canvas, colours, [c]);  // Frac1 holds C's colour table
      await tapKey('G');
      const g = await downloaded('Frac2.bmp', folder);
      check(g.length === 50332726, `Frac2.bmp has ${g.length} bytes`);
      await tapKey('L');
      await page.touchscreen.touchStart(250, 275);
      await page.touchscreen.touchEnd();
      await settlesOn(page, colours, candidatesAround(...fineTarget(100, -50, ...c)));
      await tapKey('Escape');
      await waitFor('the page to say the viewer has ended', () => page.evaluate(() =>
        document.getElementById('status').textContent.startsWith('Raridize est terminé') && !document.getElementById('keys')));
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
    });
  } finally {
    await browser.close();
  }
}

const sameCanvas = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// The capture's line that `console` says for `name`: its c, table, view and limit, from which
// the Linux julia-render makes the frame of the canvas's size; the frame as a picture.
async function zoomedFrame(console, name, canvas) {
  const said = await waitFor(`the line on ${name}`, () => console.find((line) => line.includes(`${name}, c = `)));
  const words = /, c = (\S+), table = (\S+), view = (\S+), limit = (\d+)$/.exec(said);
  check(words, `no view and limit in "${said}"`);
  const frame = path.join(scratch, `${name}-again.bmp`);
  render(['--size', `${canvas.width}x${canvas.height}`, '--bpp', '3', '--c', words[1], '--table', words[2], '--view',
    words[3], '--limit', words[4], '--out', frame]);
  return readBmp(fs.readFileSync(frame));
}

// Zoom and pan: the wheel and a trackpad's pinch (ctrl+wheel) on a desktop, two fingers and the
// zoom's buttons on a phone; every zoomed canvas the Linux frame of the view its capture says,
// and the page itself never scrolled nor zoomed.
async function zoomAndPan(address) {
  const folder = freshFolder('zoom-downloads');
  const browser = await startBrowser(chromium, path.join(scratch, 'zoom-profile'), folder);
  try {
    await group('desktop: the wheel zooms in around the pointer and back out to the very first frame; ctrl+wheel zooms; nothing scrolls', async () => {
      const { page, console } = await openPage(browser, address, 640, 400);
      await waitFor('start-up box', () => openDialog(page));
      await page.keyboard.press('Enter');
      await waitFor('the box to go', async () => !(await openDialog(page)));
      await page.mouse.move(200, 150);
      const first = await settledCanvas(page);
      await page.mouse.wheel({ deltaY: -300 });
      const zoomed = await waitFor('the wheel to zoom', async () => {
        const now = await settledCanvas(page);
        return sameCanvas(now, first) ? null : now;
      });
      await page.mouse.wheel({ deltaY: 300 });
      await waitFor('the first frame again', async () => sameCanvas(await settledCanvas(page), first));
      await page.keyboard.down('Control');
      await page.mouse.wheel({ deltaY: -40 });
      await page.keyboard.up('Control');
      const pinched = await waitFor('ctrl+wheel to zoom', async () => {
        const now = await settledCanvas(page);
        return sameCanvas(now, first) ? null : now;
      });
      check(!sameCanvas(pinched, zoomed), 'a small pinch zoomed as far as three notches');
      const moved = await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]);
      check(moved.join() === '0,0,1', `the page scrolled or zoomed: ${moved.join()}`);
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
      await page.close();
    });
    await group('phone: two fingers pinch in and drag; + and Home buttons; the zoomed canvas the Linux frame of its capture\'s view; nothing scrolls', async () => {
      const { page, console } = await phonePage(browser, address);
      await waitFor('start-up box', () => openDialog(page));
      await page.tap('dialog button');
      await waitFor('the box to go', async () => !(await openDialog(page)));
      const shown = await page.evaluate(() => [...document.querySelectorAll('#zoom button')].map((b) => b.dataset.key));
      check(shown.join() === 'Plus,Minus,Home', `the zoom's buttons are ${shown.join()}`);
      await page.touchscreen.touchStart(200, 500);
      await page.touchscreen.touchEnd();
      const first = await settledCanvas(page);
      const touch = await page.target().createCDPSession();
      const fingers = (type, spread, dy = 0) => touch.send('Input.dispatchTouchEvent', {
        type, touchPoints: type === 'touchEnd' ? [] : [{ x: 200 - spread, y: 450 + dy, id: 1 }, { x: 200 + spread, y: 450 + dy, id: 2 }] });
      await fingers('touchStart', 40);
      for (let k = 1; k <= 8; ++k) await fingers('touchMove', 40 + 15 * k, 5 * k);
      await fingers('touchEnd', 0);
      await waitFor('the pinch to zoom', async () => !sameCanvas(await settledCanvas(page), first));
      await page.tap('#zoom button[data-key="Plus"]');
      let canvas = await settledCanvas(page);
      await page.tap('#keys button[data-key="Ctrl+S"]');
      await waitFor('Save dialog', () => openDialog(page));
      await page.tap('dialog .buttons button');  // Enregistrer
      const capture = readBmp(await downloaded('Ecran.bmp', folder));
      check(!firstDifference(canvas, capture), `the capture is not the canvas: ${firstDifference(canvas, capture)}`);
      const difference = firstDifference(canvas, await zoomedFrame(console, 'Ecran.bmp', canvas));
      check(!difference, `the zoomed canvas is not the Linux frame of its view: ${difference}`);
      await downloaded('Frac0.txt', folder);  // the S of Ctrl+S, of the first view
      await page.tap('#zoom button[data-key="Home"]');
      await waitFor('Home to leave the zoomed view', async () => !sameCanvas(await settledCanvas(page), canvas));
      const moved = await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]);
      check(moved.join() === '0,0,1', `the page scrolled or zoomed: ${moved.join()}`);
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
    });
  } finally {
    await browser.close();
  }
}

async function highDpiDesktop(address) {
  const folder = freshFolder('dpi-downloads');
  const browser = await startBrowser(chromium, path.join(scratch, 'dpi-profile'), folder);
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 400, deviceScaleFactor: 2 });
  const console = [];
  page.on('pageerror', (error) => console.push(`page error: ${error.message}`));
  await page.goto(address);
  try {
    await group('desktop at device scale 2: the canvas\'s backing store twice its CSS size, the Linux frame of 1280x800; no key buttons', async () => {
      await waitFor('start-up box', () => openDialog(page));
      await page.keyboard.press('Enter');
      await waitFor('the box to go', async () => !(await openDialog(page)));
      const sizes = await canvasSizes(page);
      check(sizes.join() === '1280,800,640,400', `the canvas is ${sizes.join()} (backing store, CSS size)`);
      check((await keyButtons(page)).length === 0, 'key buttons on a desktop');
      await page.mouse.move(300, 150);
      await pinnedC(page, 600, 300, () => page.keyboard.press('s'), folder);
      check(pageErrors(console).length === 0, pageErrors(console).join('; '));
    });
  } finally {
    await browser.close();
  }
}

// ---- julia-render built for the web, under node ------------------------------------------------

async function webJuliaRender() {
  const cases = [
    ['a frame, every thread', ['--size', '640x480', '--c', '-0.8,0.156', '--table', '5,123456789,-987654321']],
    ['a frame, one thread, a view off centre', ['--size', '333x201', '--c', '0.285,0.01', '--view', '0.1,-0.2,0.9,0.6',
      '--threads', '1', '--table', '5,123456789,-987654321']],
    ['a frame of a c that is no float', ['--size', '320x240', '--c', '-0.7999999999999999,0.15600000000000003', '--bpp', '1']],
    // Orbits through values below 2^-126, where the kernel's comparisons of magnitudes send lanes to
    // the exact path: tiny products of floats, and tiny sums in the double lanes of a part that is no float.
    ['a frame whose orbits get tiny', ['--c', '-1.7988278865814209,2.8025969286496341e-45']],
    ['a frame whose orbits get tiny, c no float', ['--c', '-1.7988278865814209,1e-44', '--limit', '1000']],
  ];
  for (const [name, args] of cases)
    await group(`julia-render for the web: ${name}, the Linux bitmap byte for byte`, async () => {
      const web = path.join(scratch, 'web.bmp'), linux = path.join(scratch, 'linux.bmp');
      const said = renderWeb([...args, '--out', web]);
      render([...args, '--out', linux]);
      check(said.includes('simd=simd128'), `the web build says ${said}`);
      check(Buffer.compare(fs.readFileSync(web), fs.readFileSync(linux)) === 0, 'the bitmaps differ');
    });
  for (const bpp of ['1', '3', '4'])
    await group(`julia-render for the web: a PNG of ${bpp} bytes a pixel, the Linux PNG byte for byte`, async () => {
      const args = ['--size', '301x199', '--bpp', bpp, '--c', '-0.8,0.156', '--table', '5,123456789,-987654321'];
      const web = path.join(scratch, 'web.png'), linux = path.join(scratch, 'linux.png');
      renderWeb([...args, '--out', web]);
      render([...args, '--out', linux]);
      check(Buffer.compare(fs.readFileSync(web), fs.readFileSync(linux)) === 0, 'the PNG files differ');
    });
  await group('julia-render for the web: its progress on a terminal (script\'s), nothing of it in a pipe', async () => {
    const args = ['--no-experimental-fetch', path.join(webBuild, 'tools', 'julia-render.js'), '--renderer', 'reference',
      '--size', '320x240', '--path', '-0.5,0:-0.5,0.01', '--count', '20'];
    const piped = spawnSync(process.execPath, args, { encoding: 'utf8', timeout: DEADLINE, cwd: scratch });
    check(piped.status === 0 && piped.stderr === '', `in a pipe it said ${JSON.stringify(piped.stderr)}`);
    const command = [process.execPath, ...args].map((word) => `'${word}'`).join(' ');
    const terminal = spawnSync('script', ['-qec', command, '/dev/null'], { encoding: 'utf8', timeout: DEADLINE, cwd: scratch });
    check(terminal.status === 0 && /\rjulia-render: \d+\/20 frames/.test(terminal.stdout),
      `on a terminal it showed ${JSON.stringify(terminal.stdout)}`);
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

const { server, address } = await startServer(path.join(webBuild, 'app'));
const browser = await startBrowser(chromium, path.join(scratch, 'profile'), downloads);
try {
  await session(browser, address);
  await phone(address);
  await zoomAndPan(address);
  await highDpiDesktop(address);
  await group('Lighthouse: 100 in performance, accessibility, best practices and SEO, on a phone and on a desktop', async () => {
    for (const formFactor of ['mobile', 'desktop']) {
      // Performance is timed, on a shared machine: the best of three runs, as Lighthouse advises
      // more than one. The other categories hold in every run.
      let best = null;
      for (let run = 0; run < 3 && !(best && best.scores.performance === 100); ++run) {
        const judged = await judge(address, chromium, formFactor);
        check(!judged.runtimeError, `Lighthouse could not judge the page: ${JSON.stringify(judged.runtimeError)}`);
        for (const name of ['accessibility', 'best-practices', 'seo'])
          check(judged.scores[name] === 100, `${formFactor}: ${name} ${judged.scores[name]}: ${judged.short.join('; ')}`);
        if (!best || judged.scores.performance > best.scores.performance) best = judged;
      }
      check(best.scores.performance === 100, `${formFactor}: performance ${best.scores.performance}: ${best.short.join('; ')}`);
    }
  });
} finally {
  await browser.close();
  server.kill();
}
await staticHost();
await webJuliaRender();
if (failed === 0) fs.rmSync(scratch, { recursive: true, force: true });
else console.log(`the files of the failed run are in ${scratch}`);
const total = passed + failed;
console.log(`${failed === 0 ? 100 : Math.floor((100 * passed) / total)}% tests passed, ${failed} tests failed out of ${total}`);
process.exit(failed === 0 ? 0 : 1);
