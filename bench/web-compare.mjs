// web-compare.mjs — the browser build against the native one, as ratios in one run.
//
// Usage: node bench/web-compare.mjs [WEB_BUILD] [NATIVE_JULIA_RENDER] [SECONDS]
//   (defaults: build-web, build/tools/julia-render, 6)
// 1. A 1920 x 1080 frame (limit 256, view 0,0,1.2,1.2, c = -0.796875,0.15625): the median of 10
//    renders by the native julia-render (at its widest vector level, and at SSE2, whose 4 lanes
//    are SIMD128's) and by the browser build's under node, on one thread and on every thread.
// 2. The viewer's page at 1920 x 1080 in Debian's chromium (needs tests/web's npm install), on one
//    thread and on every thread (?threads=N), while the pointer moves for SECONDS: the frames a
//    second and the time a frame takes to compute and to present, from the viewer's RARIDIZE_STATS
//    lines (?stats=1), medians of the seconds measured; and the native viewer (build/app/raridize
//    beside julia-render) on a 1920 x 1080 Xvfb, its pointer moved the same way by xdotool, from
//    its RARIDIZE_STATS lines.
// 3. Exports: the viewer's S and G in the page on every thread, as the viewer times them (from the
//    key to both files handed to the browser as downloads), against the native julia-render
//    --export of the same job (the c that the page's pointer aims at), medians of three.
// The machine may be shared: read the ratios, not the absolute times.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openDialog, openPage, sleep, startBrowser, startServer, systemChromium, waitFor } from '../tests/web/browser.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const webBuild = path.resolve(process.argv[2] || path.join(here, '..', 'build-web'));
const native = path.resolve(process.argv[3] || path.join(here, '..', 'build', 'tools', 'julia-render'));
const seconds = Number(process.argv[4] || 6);
const threads = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const FRAME = ['--size', '1920x1080', '--c', '-0.796875,0.15625', '--frames', '10'];
const medianMs = (said) => Number(/median_ms=([\d.]+)/.exec(said)[1]);
function frameTimes(count) {
  const args = [...FRAME, '--threads', String(count)];
  const nativeMs = medianMs(execFileSync(native, args, { encoding: 'utf8' }));
  const sse2Ms = medianMs(execFileSync(native, [...args, '--simd', 'sse2'], { encoding: 'utf8' }));
  const webMs = medianMs(execFileSync(process.execPath,
    ['--no-experimental-fetch', path.join(webBuild, 'tools', 'julia-render.js'), ...args], { encoding: 'utf8' }));
  return { nativeMs, sse2Ms, webMs };
}

async function pageFigures(browser, address, count) {
  const { page, console } = await openPage(browser, address, 1920, 1080, `?stats=1&threads=${count}`);
  await waitFor('the start-up box', () => openDialog(page));
  await page.keyboard.press('Enter');
  await waitFor('the box to go', async () => !(await openDialog(page)));
  const start = console.length, end = Date.now() + seconds * 1000;
  // Round and round the set, so that c never settles and every turn of the loop draws.
  for (let t = 0; Date.now() < end; t += 0.05) {
    await page.mouse.move(1152 + 300 * Math.cos(t), 540 + 200 * Math.sin(t));
    await sleep(10);
  }
  const lines = console.slice(start).map((line) => /([\d.]+) frames\/s, ([\d.]+) ms computing, ([\d.]+) ms presenting/.exec(line))
    .filter(Boolean).slice(1);  // the first second began before the pointer moved
  await page.close();
  if (lines.length === 0) throw new Error('the page printed no figures');
  return { rate: median(lines.map((m) => Number(m[1]))), computing: median(lines.map((m) => Number(m[2]))),
    presenting: median(lines.map((m) => Number(m[3]))) };
}

// The native viewer on an Xvfb of its own at 1920 x 1080 (needs Xvfb and xdotool).
async function nativeViewerFigures() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((answer) => xvfb.stdio[3].once('data', (data) => answer(`:${String(data).trim()}`)));
  const env = { ...process.env, DISPLAY: display, RARIDIZE_STATS: '1' };
  const xdotool = (...args) => execFileSync('xdotool', args.map(String), { env, encoding: 'utf8' });
  const viewer = spawn(path.join(path.dirname(native), '..', 'app', 'raridize'), [], { env, cwd: os.tmpdir(), stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  viewer.stderr.on('data', (data) => { said += data; });
  try {
    await waitFor('the native start-up box', () => { try { return xdotool('search', '--name', '^Raridizes - KVO$').trim(); } catch { return null; } });
    await sleep(500);
    xdotool('key', 'Return');
    await sleep(1000);
    const start = said.length, end = Date.now() + seconds * 1000;
    for (let t = 0; Date.now() < end; t += 0.05) {
      xdotool('mousemove', Math.round(1152 + 300 * Math.cos(t)), Math.round(540 + 200 * Math.sin(t)));
      await sleep(10);
    }
    const lines = [...said.slice(start).matchAll(/([\d.]+) frames\/s, ([\d.]+) ms computing, ([\d.]+) ms presenting/g)].slice(1);
    if (lines.length === 0) throw new Error('the native viewer printed no figures');
    return { rate: median(lines.map((m) => Number(m[1]))), computing: median(lines.map((m) => Number(m[2]))),
      presenting: median(lines.map((m) => Number(m[3]))) };
  } finally {
    viewer.kill();
    xvfb.kill();
  }
}

// The c that the pointer at (x, y) of a 1024 x 768 screen aims at, and the export presets.
const EXPORT_POINT = [450, 250];
const f = Math.fround;
const EXPORT_C = [f(f(f(450 - 614) * 3) / 1024), f(f(f(250 - 384) * 3) / 1024)];
const PRESETS = { S: ['4096x3072', '512'], G: ['8192x6144', '768'] };
function nativeExportSeconds(preset, folder) {
  const [size, limit] = PRESETS[preset];
  const start = process.hrtime.bigint();
  execFileSync(native, ['--size', size, '--limit', limit, '--view', '0,0,1.5999999999999999,1.2', '--c', EXPORT_C.join(','),
    '--export', `${path.join(folder, 'n.bmp')},${path.join(folder, 'n.txt')}`]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// The viewer's own account of each export ("wrote … in N s": from the key to both files written,
// closed and handed to the browser as downloads).
async function pageExportSeconds(browser, address) {
  const { page, console } = await openPage(browser, address, 1024, 768);
  await waitFor('the start-up box', () => openDialog(page));
  await page.keyboard.press('Enter');
  await waitFor('the box to go', async () => !(await openDialog(page)));
  await page.mouse.move(...EXPORT_POINT);
  await sleep(2000);  // c settles
  const seconds = { S: [], G: [] };
  for (let round = 0; round < 3; ++round)
    for (const preset of ['S', 'G']) {
      const before = console.length;
      await page.keyboard.press(preset.toLowerCase());
      const said = await waitFor('the export', () => console.slice(before).find((line) => / wrote .* in [\d.]+ s/.test(line)), 120000);
      seconds[preset].push(Number(/ in ([\d.]+) s/.exec(said)[1]));
      await sleep(1000);  // a key pressed as the export ends may be lost, as on the desktop
    }
  await page.close();
  return { S: median(seconds.S), G: median(seconds.G) };
}

console.log('1920x1080 frame, median of 10 (ms)    native   native sse2   web (node)   web / native   web / sse2');
for (const count of [1, threads]) {
  const { nativeMs, sse2Ms, webMs } = frameTimes(count);
  console.log(`  ${String(count).padStart(2)} thread(s)                       ${nativeMs.toFixed(1).padStart(7)}   ${sse2Ms.toFixed(1).padStart(11)}   ${webMs.toFixed(1).padStart(10)}   ${(webMs / nativeMs).toFixed(2).padStart(12)}   ${(webMs / sse2Ms).toFixed(2).padStart(10)}`);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'raridize-bench-'));
const { server, address } = await startServer(path.join(webBuild, 'app'));
const browser = await startBrowser(systemChromium(), path.join(scratch, 'profile'), scratch);
try {
  console.log('the viewer\'s page at 1920x1080       frames/s   computing ms   presenting ms');
  const rates = {};
  for (const count of [1, threads]) {
    const { rate, computing, presenting } = await pageFigures(browser, address, count);
    rates[count] = rate;
    console.log(`  ${String(count).padStart(2)} thread(s)                       ${rate.toFixed(0).padStart(7)}   ${computing.toFixed(2).padStart(12)}   ${presenting.toFixed(2).padStart(13)}`);
  }
  const own = await nativeViewerFigures();
  console.log(`  native viewer, Xvfb, ${String(threads).padStart(2)} thread(s)    ${own.rate.toFixed(0).padStart(7)}   ${own.computing.toFixed(2).padStart(12)}   ${own.presenting.toFixed(2).padStart(13)}`);
  console.log(`  page / native viewer, ${String(threads).padStart(2)} thread(s)   ${(rates[threads] / own.rate).toFixed(2).padStart(7)}`);
  const nativeSeconds = { S: [], G: [] };
  for (let round = 0; round < 3; ++round)
    for (const preset of ['S', 'G']) nativeSeconds[preset].push(nativeExportSeconds(preset, scratch));
  const pageSeconds = await pageExportSeconds(browser, address);
  console.log('exports, median of 3 (s)              native   page   page / native');
  for (const preset of ['S', 'G']) {
    const ownSeconds = median(nativeSeconds[preset]);
    console.log(`  ${preset}                                 ${ownSeconds.toFixed(2).padStart(7)}   ${pageSeconds[preset].toFixed(2).padStart(4)}   ${(pageSeconds[preset] / ownSeconds).toFixed(2).padStart(13)}`);
  }
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(scratch, { recursive: true, force: true });
}
