#!/usr/bin/env node
// Figures of the browser edition: the site's size (as served and gzip
// compressed), the time from navigation to the first drawn window with a
// cold cache (a fresh browser profile for every load), and the time of the
// -15 mV run and of the strength-duration experiment in the page, for each
// of the two builds, and the engine's own time of that run in Chromium (the
// engine driver of tools/web-engine, built here with the page's flags into
// build-web/bench/).
// Usage: node bench/web-timing.js [LOADS]   (after tools/web-build.sh and npm ci in tests/web)
'use strict';
const path = require('path');
const fs = require('fs');
const os = require('os');
const zlib = require('zlib');
const { spawn, spawnSync } = require('child_process');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'puppeteer-core'));

const root = path.join(__dirname, '..');
const site = path.join(root, 'build-web', 'site');
const loads = Number(process.argv[2] || 5);

// What a first visit loads: the page, its offline worker and manifest, the
// font, and one of the two builds (with threads on a cross-origin isolated
// page, without elsewhere).
function siteSize() {
  const common = ['index.html', 'sw.js', 'manifest.webmanifest', 'hhcalc.svg', 'DejaVuSans.ttf'];
  const builds = { 'with threads': ['hhcalc.js', 'hhcalc.worker.js', 'hhcalc.wasm'],
                   'without threads': ['hhcalc-single.js', 'hhcalc-single.wasm'] };
  const size = (f) => {
    const data = fs.readFileSync(path.join(site, f));
    return [data.length, zlib.gzipSync(data, { level: 9 }).length];
  };
  for (const f of [...common, ...Object.values(builds).flat()]) {
    const [raw, gz] = size(f);
    console.log(`  ${f.padEnd(22)} ${String(raw).padStart(9)} bytes, gzip ${String(gz).padStart(9)}`);
  }
  for (const [name, files] of Object.entries(builds)) {
    let raw = 0, gz = 0;
    for (const f of [...common, ...files]) { const [r, g] = size(f); raw += r; gz += g; }
    console.log(`site, a first visit ${name}: ${raw} bytes, gzip -9 ${gz} bytes`);
  }
  // What the offline worker fetches besides on a first visit: every file
  // of the site but the lessons' figures and the other build (tools/web-sw.js).
  const all = [];
  (function walk(dir) {
    for (const e of fs.readdirSync(path.join(site, dir), { withFileTypes: true })) {
      const f = dir ? `${dir}/${e.name}` : e.name;
      if (e.isDirectory()) walk(f); else all.push(f);
    }
  })('');
  const groups = {};
  for (const f of all) {
    const g = f.startsWith('lessons/') ? 'lessons' : /\.(wasm|js)$/.test(f) ? 'program' : 'other';
    const [r, z] = size(f);
    groups[g] = groups[g] || [0, 0]; groups[g][0] += r; groups[g][1] += z;
  }
  console.log('site, every file by kind (bytes, gzip -9): ' + Object.entries(groups).map(([g, [r, z]]) => `${g} ${r}, ${z}`).join('; '));
  for (const [name, files] of Object.entries(builds)) {
    const other = Object.values(builds).flat().filter((f) => !files.includes(f));
    let gz = 0;
    for (const f of all) if (!other.includes(f) && !f.startsWith('lessons/images/')) gz += size(f)[1];
    console.log(`site, a first visit ${name} with its offline copy: gzip -9 ${gz} bytes`);
  }
}

function serve(dir) {
  const server = spawn(process.execPath, [path.join(root, 'tools', 'web-serve.js'), dir, '0']);
  return new Promise((resolve) => server.stdout.on('data', (d) => {
    const m = /http:\/\/localhost:\d+\//.exec(d.toString());
    if (m) resolve({ server, url: m[0] });
  }));
}

function servePlain(dir) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir]);
  return new Promise((resolve) => server.stdout.on('data', (d) => {
    const m = /port (\d+)/.exec(d.toString());
    if (m) resolve({ server, url: `http://localhost:${m[1]}/` });
  }));
}

function buildEngineDriver() {
  const out = path.join(root, 'build-web', 'bench');
  fs.mkdirSync(out, { recursive: true });
  const r = spawnSync('em++', ['-std=c++20', '-O3', '-pthread', '-fexceptions', '-I', root,
    path.join(root, 'tools', 'web-engine', 'engine_run.cpp'), path.join(root, 'build-web', 'libhh_engine.a'),
    '-sUSE_PTHREADS=1', '-sPROXY_TO_PTHREAD=1', '-sEXIT_RUNTIME=1', '-sINITIAL_MEMORY=128MB',
    '-sENVIRONMENT=web,worker', '-o', path.join(out, 'engine_run.js')],
    { stdio: 'inherit', env: { ...process.env, NODE_PATH: '/usr/share/nodejs' } });
  if (r.status !== 0) throw new Error('em++ failed');
  fs.writeFileSync(path.join(out, 'index.html'), '<!doctype html><meta charset=utf-8><script>var Module = { arguments: ' +
    "['--initial-voltage', '-15', '--repeat', '20'], print: function () {}, printErr: function (t) { (window.hhLines = window.hhLines || []).push(t); } };" +
    '</script><script src="engine_run.js"></script>\n');
  return out;
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hhcalc-timing-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  browser.profile = profile;
  return browser;
}
async function close(browser) {
  await browser.close();
  fs.rmSync(browser.profile, { recursive: true, force: true });
}

async function pageFigures(label, url) {
  const times = [], runs = [];
  for (let i = 0; i < loads; i++) {
    const browser = await launch();
    const page = await browser.newPage();
    await page.setViewport({ width: 400, height: 404 });
    await page.goto(url);
    await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
    // performance.now() counts from the navigation's start.
    times.push(await page.evaluate(() => Module.hhFirstDrawn));
    await page.focus('#screen');
    await page.keyboard.press('i');
    await page.waitForSelector('.dialog input.entry', { visible: true });
    await page.keyboard.type('-15');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('.overlay'));
    const t0 = await page.evaluate(() => performance.now());
    await page.keyboard.press('s');
    await page.waitForFunction(() => !Module.hhUi.menuEnabled(12589));
    await page.waitForFunction(() => Module.hhUi.menuEnabled(12589), { polling: 1, timeout: 60000 });
    runs.push((await page.evaluate(() => performance.now())) - t0);
    await close(browser);
  }
  // The strength-duration experiment in the Experiments window (its runs on
  // the page's threads, navigator.hardwareConcurrency of them) against the
  // desktop's batch mode on this machine's cores.
  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(url);
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  await page.evaluate(() => Array.from(document.querySelectorAll('#menubar .top')).find((e) => e.textContent === 'File').click());
  await page.waitForSelector('.dropdown');
  await page.evaluate(() => Array.from(document.querySelectorAll('.dropdown .item')).find((e) => e.firstChild.textContent === 'Experiments').click());
  await page.waitForSelector('.dialog.form', { visible: true });
  await (await page.$$('.dialog.form label.check input[type=radio]'))[1].click();
  const e0 = await page.evaluate(() => performance.now());
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog.form .button')).find((e) => e.textContent === 'Run').click());
  await page.waitForFunction(() => /^Done/.test(document.querySelector('.dialog.form [data-id="13031"]').textContent),
                             { polling: 5, timeout: 600000 });
  const inPage = (await page.evaluate(() => performance.now())) - e0;
  const threads = await page.evaluate(() => (Module.hhThreads ? navigator.hardwareConcurrency : 1));
  await close(browser);
  const d0 = process.hrtime.bigint();
  spawnSync(path.join(root, 'build', 'hhcalc'), ['--batch', '--experiment', 'strength-duration'], { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  const desktop = Number(process.hrtime.bigint() - d0) / 1e6;
  console.log(`${label}: strength-duration experiment: in the page ${inPage.toFixed(0)} ms (${threads} threads), desktop batch ${desktop.toFixed(0)} ms (${os.cpus().length} cores)`);
  const f = (a) => a.map((t) => t.toFixed(0)).join(', ');
  console.log(`${label}: navigation to first drawn window, cold cache, ms: ${f(times)} (median ${f([times.sort((a, b) => a - b)[times.length >> 1]])})`);
  console.log(`${label}: -15 mV run in the page, S to its end, ms: ${f(runs)}`);
}

(async () => {
  siteSize();
  const bench = await serve(buildEngineDriver());
  const b0 = await launch();
  const p0 = await b0.newPage();
  await p0.goto(bench.url);
  await p0.waitForFunction(() => (window.hhLines || []).some((l) => /engine time/.test(l)), { timeout: 120000 });
  console.log('engine in Chromium: ' + (await p0.evaluate(() => window.hhLines.filter((l) => /engine time|steps/.test(l)).join('; '))));
  await close(b0);
  bench.server.kill();

  // The build with threads on the isolated host, the one without on a plain file server.
  const isolated = await serve(site);
  await pageFigures('with threads (isolated host)', isolated.url);
  isolated.server.kill();
  const plain = await servePlain(site);
  await pageFigures('without threads (plain host)', plain.url);
  plain.server.kill();
})().catch((e) => { console.error(e); process.exit(1); });
