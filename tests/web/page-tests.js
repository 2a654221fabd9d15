#!/usr/bin/env node
// The browser edition in headless Chromium: the page and its window, a run
// whose peak lands on the desktop's pixel row, a dialog's refusal and
// commit, Copy Traces into a downloaded file, and pause and resume.
// Usage: node page-tests.js DESKTOP_HHCALC SITE_DIR SOURCE_DIR [--picture PNG]
'use strict';
const puppeteer = require('puppeteer-core');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const argv = process.argv.slice(2);
const [desktop, site, source] = argv.slice(0, 3).map((p) => path.resolve(p));
const pictureAt = argv.indexOf('--picture') >= 0 ? path.resolve(argv[argv.indexOf('--picture') + 1]) : null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'hhcalc-page-'));
const CLIENT_W = 400, CLIENT_H = 380, MENU_H = 24;
const YELLOW = 0xffff00, WHITE = 0xffffff, BLUE = 0x0000ff, BACKGROUND = 0xefefef;
const ID = { start: 12589 };

function desktopBatch(args, file) {
  const r = spawnSync(desktop, ['--batch', ...args], { cwd: work, env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  if (r.status !== 0) throw new Error(`desktop batch ${args.join(' ')}: ${r.stderr}`);
  return file ? fs.readFileSync(path.join(work, file)) : r.stdout;
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(source, 'tools', 'web-serve.js'), site, '0']);
    server.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(d.toString());
      if (m) resolve({ server, url: m[0] });
    });
    server.on('exit', (code) => reject(new Error('the server ended: ' + code)));
  });
}

// The canvas as 0xRRGGBB numbers, top row first.
async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const out = new Array(c.width * c.height);
    for (let i = 0; i < out.length; i++) out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
    return { w: c.width, h: c.height, px: out };
  });
  return data;
}

// A PNG file's pixels decoded by the browser.
async function pngPixels(page, file) {
  const b64 = fs.readFileSync(file).toString('base64');
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const out = new Array(c.width * c.height);
    for (let i = 0; i < out.length; i++) out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
    return { w: c.width, h: c.height, px: out };
  }, b64);
}

// The topmost row of the V trace (yellow) inside the plot, below the legend.
function peakRow(img) {
  for (let y = 60; y < img.h - 40; y++)
    for (let x = 82; x < img.w; x++) if (img.px[y * img.w + x] === YELLOW) return y;
  return -1;
}
function count(img, colour, x0, y0, x1, y1) {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (img.px[y * img.w + x] === colour) n++;
  return n;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Start is off while a run goes on and on again when it ends or pauses.
async function startRun(page) {
  await page.keyboard.press('s');
  await page.waitForFunction((s) => !Module.hhUi.menuEnabled(s), { timeout: 10000 }, ID.start);
}
async function waitRunStopped(page) {
  await page.waitForFunction((s) => Module.hhUi.menuEnabled(s), { timeout: 120000 }, ID.start);
}
async function enterValue(page, key, text) {
  await page.keyboard.press(key);
  await dialog(page);
  await typeInto(page, '.dialog input.entry', text);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
}
async function dialog(page) {
  await page.waitForSelector('.overlay .dialog[role="dialog"]', { visible: true, timeout: 10000 });
}
async function messageText(page) {
  await page.waitForSelector('.dialog.message', { visible: true, timeout: 10000 });
  return page.$eval('.dialog.message .text', (e) => e.textContent);
}
async function typeInto(page, selector, text) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('End');
  await page.keyboard.down('Shift'); await page.keyboard.press('Home'); await page.keyboard.up('Shift');
  await page.keyboard.type(text);
}
// The value an entry field of key's dialog shows (the dialog is left with Escape).
async function shownValue(page, key) {
  await page.keyboard.press(key);
  await dialog(page);
  const value = await page.$eval('.dialog input.entry', (e) => e.value);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  return value;
}
async function loadSettings(page, file) {
  await openMenuItem(page, 'Do', 'Load Settings');
  await page.waitForSelector('.dialog.file input[type=file]', { visible: true });
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('.dialog.file input[type=file]')]);
  await chooser.accept([file]);
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
}
// Answers the save dialog with name and waits for the download.
async function saveAs(page, downloads, name) {
  await page.waitForSelector('.dialog.file input.name', { visible: true });
  await typeInto(page, '.dialog.file input.name', name);
  await page.keyboard.press('Enter');
  const file = path.join(downloads, name);
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await sleep(50);
  if (!fs.existsSync(file)) throw new Error('nothing was downloaded');
  await sleep(200);
  return fs.readFileSync(file);
}
async function openMenuItem(page, top, item) {
  await page.evaluate((top) => {
    const t = Array.from(document.querySelectorAll('#menubar .top')).find((e) => e.textContent === top);
    t.click();
  }, top);
  await page.waitForSelector('.dropdown');
  await page.evaluate((item) => {
    Array.from(document.querySelectorAll('.dropdown .item')).find((e) => e.firstChild.textContent === item).click();
  }, item);
}

async function newPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  page.on('console', (m) => {
    if ((m.type() === 'error' || m.type() === 'warn') && !/^Canvas2D/.test(m.text())) console.log('page console: ' + m.text());
  });
  await page.setViewport({ width: CLIENT_W, height: CLIENT_H + MENU_H });
  await page.goto(url);
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  await page.focus('#screen');
  return page;
}

const tests = [];
const test = (name, f) => tests.push({ name, f });

test('the page draws the window with its axes, legend and strip', async ({ page }) => {
  const img = await canvasPixels(page);
  if (img.w !== CLIENT_W || img.h !== CLIENT_H) throw new Error(`canvas ${img.w}x${img.h}`);
  // The desktop's empty window: the figure of a run of no stimulation
  // drawn as the window draws it has the same axes.
  let column = -1;
  for (let x = 0; x < img.w && column < 0; x++) if (count(img, WHITE, x, 60, x + 1, img.h - 60) > 150) column = x;
  if (column < 0) throw new Error('no vertical axis');
  let axisRow = -1;
  for (let y = 60; y < img.h - 60 && axisRow < 0; y++) if (count(img, WHITE, column, y, img.w, y + 1) > 250) axisRow = y;
  if (axisRow < 0) throw new Error('no time axis');
  for (const [colour, name] of [[YELLOW, 'V'], [0x00ff00, 'gK'], [0xff0000, 'gNa'], [0xff00ff, 'm']])
    if (count(img, colour, 150, 0, img.w, 50) < 5) throw new Error(`no legend entry ${name}`);
  const strip = [BACKGROUND, BLUE].map((c) => count(img, c, 0, img.h - 14, img.w, img.h));
  if (strip[0] < 1000 || strip[1] < 100) throw new Error(`no strip line (background ${strip[0]}, text ${strip[1]})`);
});

test('I, -15, Enter, S draws the action potential with its peak on the desktop row', async ({ page }) => {
  await page.keyboard.press('i');
  await dialog(page);
  await page.keyboard.type('-15');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  const t0 = Date.now();
  await startRun(page);
  await waitRunStopped(page);
  console.log(`     run in the page took ${Date.now() - t0} ms (from S to the end)`);
  desktopBatch(['--initial-voltage', '-15', '--png', 'ap.png', '--size', `${CLIENT_W}x${CLIENT_H}`]);
  const want = peakRow(await pngPixels(page, path.join(work, 'ap.png')));
  const got = peakRow(await canvasPixels(page));
  if (want < 0 || got < 0 || Math.abs(want - got) > 1) throw new Error(`peak on row ${got}, desktop ${want}`);
});

test('a dialog refuses a bad number with the program\'s message and commits a good one', async ({ page }) => {
  await page.keyboard.press('m');
  await dialog(page);
  await typeInto(page, '.dialog input.entry', 'abc');
  await page.keyboard.press('Enter');
  let text = await messageText(page);
  const refusal = 'Maximum Time: "abc": It is not a number. Type a number such as -15, 0.5 or 1.5E1 ' +
    '(greater than 0, at most 100000 ms).';
  if (text !== refusal) throw new Error(`message "${text}"`);
  await page.click('.dialog.message .button');
  // The focus goes back to the field refused.
  await page.waitForFunction(() => document.activeElement && document.activeElement.matches('.dialog input.entry'),
    { timeout: 10000 });
  await typeInto(page, '.dialog input.entry', '0');
  await page.keyboard.press('Enter');
  text = await messageText(page);
  if (text !== 'The maximum time must be greater than 0.') throw new Error(`message "${text}"`);
  await page.keyboard.press('Enter');
  if (!(await page.$('.dialog input.entry'))) throw new Error('the dialog closed after a refusal');
  await typeInto(page, '.dialog input.entry', '20');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  const value = await shownValue(page, 'm');
  if (Number(value) !== 20) throw new Error(`the maximum time reads "${value}" after the commit`);
});

test('the Initial Voltage box refuses a value beyond its range with the range, as batch mode does', async ({ page }) => {
  for (const typed of ['200000', '1e300']) {
    await page.keyboard.press('i');
    await dialog(page);
    await typeInto(page, '.dialog input.entry', typed);
    await page.keyboard.press('Enter');
    const text = await messageText(page);
    const refusal = `The initial voltage must be from -100000 to 100000 mV; ${typed} is out of range.`;
    if (text !== refusal) throw new Error(`message "${text}"`);
    await page.click('.dialog.message .button');
    await page.waitForFunction(() => document.activeElement && document.activeElement.matches('.dialog input.entry'),
      { timeout: 10000 });
    if (!(await page.$('.dialog input.entry'))) throw new Error('the dialog closed after a refusal');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  }
  const value = await shownValue(page, 'i');
  if (Number(value) !== 0) throw new Error(`the initial voltage reads "${value}" after the refusals`);
});

test('Copy Traces to a file downloads the desktop batch output of the same run', async ({ page, downloads }) => {
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  await openMenuItem(page, 'Do', 'Copy Traces');
  await dialog(page);
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog label.check')).find((e) => e.textContent === 'File').querySelector('input').click());
  await page.waitForFunction(() => Array.from(document.querySelectorAll('.dialog label.check')).find((e) => e.textContent === 'File').querySelector('input').checked);
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog .button')).find((e) => e.textContent === 'OK').click());
  const got = await saveAs(page, downloads, 'traces.dat');
  const want = desktopBatch(['--initial-voltage', '-15', '--out', 'want.dat'], 'want.dat');
  if (!got.equals(want)) {
    const g = got.toString().split('\n'), w = want.toString().split('\n');
    const k = w.findIndex((l, j) => l !== g[j]);
    throw new Error(`the download differs from the desktop's (${got.length} and ${want.length} bytes), first on line ${k + 1}: ${JSON.stringify(g[k])} / ${JSON.stringify(w[k])}`);
  }
});

// The help viewer open over the page: its title, and a page of text.
async function helpViewer(page) {
  await page.waitForSelector('.dialog.help', { visible: true, timeout: 10000 });
  await page.waitForFunction(() => {
    const f = document.querySelector('.dialog.help iframe');
    return f && f.contentDocument && f.contentDocument.body && f.contentDocument.body.textContent.length > 100;
  }, { timeout: 10000 });
  return page.$eval('.dialog.help .title', (e) => e.textContent);
}

test('F1 and the Help button show help pages in a viewer that Close closes; entry fields carry their tooltips', async ({ page }) => {
  await page.keyboard.press('F1');
  let title = await helpViewer(page);
  if (title !== 'Help: the main window') throw new Error(`F1 in the window: viewer "${title}"`);
  await page.click('.dialog.help .button');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  // The window takes keys again once the viewer has gone.
  await page.keyboard.press('m');
  await dialog(page);
  const tip = await page.$eval('.dialog input.entry', (e) => e.title);
  if (!/^Maximum Time in ms: /.test(tip)) throw new Error(`the entry's tooltip is "${tip}"`);
  await page.keyboard.press('F1');
  title = await helpViewer(page);
  if (title !== 'Help: Maximum Time') throw new Error(`F1 in the dialog: viewer "${title}"`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.dialog.help'), { timeout: 10000 });
  if (!(await page.$('.dialog input.entry'))) throw new Error('closing the help closed the dialog');
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog .button')).find((e) => e.textContent === 'Help').click());
  title = await helpViewer(page);
  if (title !== 'Help: Maximum Time') throw new Error(`the Help button: viewer "${title}"`);
  await page.click('.dialog.help .button');
  await page.waitForFunction(() => !document.querySelector('.dialog.help'), { timeout: 10000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
});

test('P pauses the run and S resumes it', async ({ page }) => {
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await page.keyboard.press('p');
  await waitRunStopped(page);
  await sleep(200);
  const before = await page.evaluate(() => Module.hhFrames);
  const a = await canvasPixels(page);
  await sleep(600);
  const b = await canvasPixels(page);
  if (a.px.some((v, i) => v !== b.px[i])) throw new Error('the plot changed while paused');
  if ((await page.evaluate(() => Module.hhFrames)) !== before) throw new Error('frames were drawn while paused');
  await startRun(page);
  await waitRunStopped(page);
  const c = await canvasPixels(page);
  if (!a.px.some((v, i) => v !== c.px[i])) throw new Error('the run did not go on after S');
});

test('Save Settings keeps the settings file in the browser for the next visit', async ({ page }) => {
  // The first field of the conductance dialog is kept in the settings file.
  await page.keyboard.press('g');
  await dialog(page);
  await typeInto(page, '.dialog input.entry', '100');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  await openMenuItem(page, 'Do', 'Save Settings');
  await page.waitForFunction(() => localStorage.getItem('hhcalc:ZELB.hxl'), { timeout: 10000 });
  await page.reload();
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  await page.focus('#screen');
  const value = await shownValue(page, 'g');
  if (Number(value) !== 100) throw new Error(`the first conductance reads "${value}" on the next visit`);
});

test('Load Settings reads the file chosen in the file picker', async ({ page }) => {
  const lesson = path.join(source, 'lessons', 'threshold.hxl');
  await loadSettings(page, lesson);
  await page.focus('#screen');
  await startRun(page);
  await waitRunStopped(page);
  desktopBatch(['--settings', lesson, '--png', 'lesson.png', '--size', `${CLIENT_W}x${CLIENT_H}`]);
  const want = peakRow(await pngPixels(page, path.join(work, 'lesson.png')));
  const got = peakRow(await canvasPixels(page));
  if (want < 0 || got < 0 || Math.abs(want - got) > 1) throw new Error(`peak on row ${got}, desktop ${want}`);
});

test('the window follows the size of the browser window', async ({ page }) => {
  await page.setViewport({ width: 640, height: 500 + MENU_H });
  await page.waitForFunction(() => document.getElementById('screen').width === 640 &&
                             document.getElementById('screen').height === 500, { timeout: 10000 });
  await sleep(300);
  const img = await canvasPixels(page);
  let longest = 0;
  for (let y = 60; y < img.h - 60; y++) longest = Math.max(longest, count(img, WHITE, 0, y, img.w, y + 1));
  if (longest < 450) throw new Error(`the time axis is ${longest} pixels long at a width of 640`);
});

test('the menus show the items with their keys and mnemonics, and a mnemonic chooses an item', async ({ page }) => {
  const tops = await page.$$eval('#menubar .top', (els) => els.map((e) => e.textContent));
  if (JSON.stringify(tops) !== JSON.stringify(['Do', '', '', '', 'Membrane', 'Stimulation', 'Screen', 'About', 'File', 'Help']))
    throw new Error('menu bar ' + JSON.stringify(tops));
  await page.evaluate(() => Array.from(document.querySelectorAll('#menubar .top')).find((e) => e.textContent === 'Membrane').click());
  await page.waitForSelector('.dropdown');
  const items = await page.$$eval('.dropdown .item', (els) => els.map((e) => [e.firstChild.textContent,
    e.querySelector('.key') ? e.querySelector('.key').textContent : '', e.querySelector('u') ? e.querySelector('u').textContent : '']));
  const want = [['InitV', '^I', 'I'], ['G,Eq.Pot.', '^G', 'G'], ['nmhParam(N)', '^N', 'N'], ['Others', '^O', 'O'], ['Default', '^D', 'D']];
  if (JSON.stringify(items) !== JSON.stringify(want)) throw new Error('Membrane menu ' + JSON.stringify(items));
  // The mnemonic letter chooses the item: InitV opens its dialog.
  await page.keyboard.press('i');
  await dialog(page);
  const label = await page.$eval('.dialog .static', (e) => e.textContent);
  await page.keyboard.press('Escape');
  // Gone before the next key, which would find it still on the page.
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  if (label !== 'Initial Voltage') throw new Error(`the dialog shows "${label}"`);
  // While a run goes on, Start Calc is disabled in the menu.
  await enterValue(page, 'm', '400');
  await startRun(page);
  await openMenuItem(page, 'Do', 'Pause Calc');
  await waitRunStopped(page);
  await openMenuItem(page, 'Do', 'Start Calc');
  await page.waitForFunction((s) => !Module.hhUi.menuEnabled(s), { timeout: 10000 }, ID.start);
  await page.click('#menubar .top');
  const disabled = await page.$eval('.dropdown .item', (e) => e.classList.contains('disabled'));
  await page.keyboard.press('Escape');
  await page.keyboard.press('r');
  if (!disabled) throw new Error('Start Calc is enabled during a run');
});

test('Copy Traces to the clipboard puts the desktop batch output there', async ({ page, context }) => {
  await context.overridePermissions(new URL(page.url()).origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  // A 4 ms run at -15 mV (the file test above takes the whole run).
  await enterValue(page, 'i', '-15');
  await enterValue(page, 'm', '4');
  await startRun(page);
  await waitRunStopped(page);
  await openMenuItem(page, 'Do', 'Copy Traces');
  await dialog(page);
  await page.click('.dialog label.check input');
  await page.waitForFunction(() => document.querySelector('.dialog label.check input').checked);
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog .button')).find((e) => e.textContent === 'OK').click());
  await page.waitForFunction(() => !document.querySelector('.overlay'));
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.length > 0), { timeout: 10000, polling: 200 });
  const got = await page.evaluate(() => navigator.clipboard.readText());
  const want = desktopBatch(['--initial-voltage', '-15', '--max-time', '4']).toString();
  if (got !== want) throw new Error(`the clipboard holds ${got.length} characters, the desktop's output ${want.length}`);
});

test('File > Spike Measures lists the run\'s spike and Copy puts the desktop\'s table there', async ({ page, context }) => {
  await context.overridePermissions(new URL(page.url()).origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  await openMenuItem(page, 'File', 'Spike Measures');
  await dialog(page);
  const texts = await page.$$eval('.dialog .static', (els) => els.map((e) => e.textContent));
  if (!texts.includes('-102.48') || !texts.some((t) => t.startsWith('1 spike at the criterion')))
    throw new Error('the dialog shows ' + JSON.stringify(texts));
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog .button')).find((e) => e.textContent === 'Copy').click());
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.length > 0), { timeout: 10000, polling: 200 });
  const got = (await page.evaluate(() => navigator.clipboard.readText())).trim().split('\n').map((l) => l.split('\t'));
  const want = desktopBatch(['--initial-voltage', '-15', '--measures']).toString().trim().split('\n').map((l) => l.split(','));
  // The browser's wider long double: the same table to the last bits of each value.
  const same = got.length === want.length && got.every((row, i) => row.length === want[i].length &&
    row.every((x, j) => x === want[i][j] || Math.abs(Number(x) - Number(want[i][j])) <= 1e-12 * Math.max(1, Math.abs(Number(x)))));
  if (!same) throw new Error(`the clipboard holds ${JSON.stringify(got)}, the desktop's table ${JSON.stringify(want)}`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
});

test('dragging on the plot moves the cursor line and shows its readout in the strip', async ({ page }) => {
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  const before = await canvasPixels(page);
  await page.mouse.move(150, MENU_H + 200);
  await page.mouse.down();
  for (let x = 152; x <= 200; x += 4) await page.mouse.move(x, MENU_H + 200);
  await page.mouse.up();
  await sleep(300);
  const after = await canvasPixels(page);
  const changed = (x0, y0, x1, y1) => {
    let n = 0;
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (before.px[y * before.w + x] !== after.px[y * after.w + x]) n++;
    return n;
  };
  const line = changed(199, 60, 202, CLIENT_H - 60);
  // Above the channel pictures, which move with the cursor.
  const elsewhere = changed(84, 60, 197, 280) + changed(204, 60, 390, 280);
  const strip = changed(0, CLIENT_H - 14, CLIENT_W, CLIENT_H);
  if (line < 150 || elsewhere > 0) throw new Error(`cursor line: ${line} pixels changed at x 200, ${elsewhere} elsewhere`);
  if (strip === 0) throw new Error('the strip did not change');
});

test('Alt and an underlined letter press a dialog button', async ({ page }) => {
  await page.keyboard.press('i');
  await dialog(page);
  await typeInto(page, '.dialog input.entry', '-30');
  await page.keyboard.down('Alt');
  await page.keyboard.press('c');
  await page.keyboard.up('Alt');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  const value = await shownValue(page, 'i');
  if (Number(value) !== 0) throw new Error(`Cancel kept "${value}"`);
});

test('a settings file loaded and saved again with Save Settings As downloads the same file', async ({ page, downloads }) => {
  const lesson = path.join(source, 'lessons', 'threshold.hxl');
  await loadSettings(page, lesson);
  await openMenuItem(page, 'Do', 'Save Settings As');
  const saved = await saveAs(page, downloads, 'again.hxl');
  if (!saved.equals(fs.readFileSync(lesson))) throw new Error('the saved file differs from the loaded one');
});

test('Save Figure at 4000 x 4000 downloads the picture the batch programs draw, and the page goes on', async ({ page, downloads }) => {
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  await openMenuItem(page, 'File', 'Save Figure');
  await dialog(page);
  await typeInto(page, '.dialog input[data-id="12940"]', '4000');
  await typeInto(page, '.dialog input[data-id="12941"]', '4000');
  await page.keyboard.press('Enter');
  const got = await saveAs(page, downloads, 'big.png');
  // The batch program of the same build draws the same pixels (the desktop's
  // text is drawn by another rasteriser), and the desktop's picture has its
  // peak on the same row: the pictures are decoded by the browser and
  // compared there.
  const batch = spawnSync(process.execPath, [path.join(site, '..', 'hhcalc-batch.js'), '--batch', '--initial-voltage', '-15',
                                             '--png', 'batch.png', '--size', '4000x4000'], { cwd: work });
  if (batch.status !== 0) throw new Error(`the batch program failed at 4000 x 4000: ${batch.stderr}`);
  desktopBatch(['--initial-voltage', '-15', '--png', 'desktop.png', '--size', '4000x4000']);
  const r = await page.evaluate(async (pictures) => {
    const decode = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return { w: img.width, h: img.height, d: g.getImageData(0, 0, c.width, c.height).data };
    };
    const [x, y, z] = await Promise.all(pictures.map(decode));
    const peak = (p) => {
      for (let row = 60; row < p.h - 40; row++)
        for (let col = 82; col < p.w; col++) {
          const i = 4 * (row * p.w + col);
          if (p.d[i] === 255 && p.d[i + 1] === 255 && p.d[i + 2] === 0) return row;
        }
      return -1;
    };
    let differ = '';
    if (x.w !== 4000 || x.h !== 4000 || x.w !== y.w || x.h !== y.h) differ = `${x.w}x${x.h}, batch program ${y.w}x${y.h}`;
    else for (let i = 0; i < x.d.length && !differ; i++) if (x.d[i] !== y.d[i]) differ = `first different byte at ${i}`;
    return { differ, peak: peak(x), want: peak(z) };
  }, [got, fs.readFileSync(path.join(work, 'batch.png')), fs.readFileSync(path.join(work, 'desktop.png'))].map((b) => b.toString('base64')));
  if (r.differ) throw new Error('the saved figure differs from the batch program\'s: ' + r.differ);
  if (r.want < 0 || Math.abs(r.want - r.peak) > 1) throw new Error(`peak on row ${r.peak}, desktop ${r.want}`);
  // The window still answers: another run ends.
  await startRun(page);
  await waitRunStopped(page);
});

test('a help page\'s README sections lead to sections of the README page on the site', async ({ page, url }) => {
  await page.keyboard.press('F1');
  await helpViewer(page);
  const links = await page.evaluate(() => Array.from(document.querySelector('.dialog.help iframe').contentDocument
    .querySelectorAll('p.readme a')).map((a) => [a.textContent.replace(/\s+/g, ' '), a.href]));
  if (links.length < 2) throw new Error(`the main window's help has ${links.length} README links`);
  const readme = await page.evaluate(async (u) => { const r = await fetch(u); return r.ok ? r.text() : ''; }, new URL('readme.html', url).href);
  for (const [title, href] of links) {
    const u = new URL(href);
    if (u.origin + u.pathname !== new URL('readme.html', url).href) throw new Error(`"${title}" leads to ${href}`);
    const m = new RegExp(`<h[1-6] id="${u.hash.slice(1)}">(.*?)</h[1-6]>`, 's').exec(readme);
    if (!m || m[1].replace(/<[^>]+>/g, '').replace(/&gt;/g, '>').replace(/&amp;/g, '&').replace(/\s+/g, ' ') !== title)
      throw new Error(`"${title}" leads to ${u.hash}, which the README page has not (or under another title)`);
  }
  // A click opens the README beside the page, which stays as it was.
  const [first] = links;
  const [target] = await Promise.all([
    page.browser().waitForTarget((t) => t.url() === first[1], { timeout: 10000 }),
    page.evaluate(() => document.querySelector('.dialog.help iframe').contentDocument.querySelector('p.readme a').click())]);
  const other = await target.page();
  if (other) await other.close();
  await page.click('.dialog.help .button');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
});

test('the About box says which build runs', async ({ page, host }) => {
  await page.evaluate(() => Array.from(document.querySelectorAll('#menubar .top')).find((e) => e.textContent === 'About').click());
  await page.waitForSelector('.dialog .edition', { visible: true, timeout: 10000 });
  const text = await page.$eval('.dialog .edition', (e) => e.textContent);
  const want = host === 'isolated' ? /^Browser edition with threads/ : /^Browser edition without threads/;
  if (!want.test(text)) throw new Error(`the About box says "${text}"`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
});

// The Experiments window: a panel beside the plot that leaves the window
// usable, refuses a bad field with the program's message, runs the
// threshold experiment on its threads with its progress and chart, and
// saves the table the desktop's batch mode writes.
const EXP = { status: 13031, table: 13032, progress: 13033, chart: 13034, pulseStart: 13010 };
async function formClick(page, text) {
  await page.evaluate((text) => Array.from(document.querySelectorAll('.dialog.form .button')).find((e) => e.textContent === text).click(), text);
}
const formText = (page, id) => page.$eval(`.dialog.form [data-id="${id}"]`, (e) => e.tagName === 'INPUT' ? e.value : e.textContent);
// A form's canvas: how many pixels are of the colour, and how many are not white.
async function surfaceCounts(page, id, colour) {
  return page.evaluate((id, colour) => {
    const c = document.querySelector(`.dialog.form canvas[data-id="${id}"]`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0, inked = 0;
    for (let i = 0; i < d.length; i += 4) {
      const v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
      if (v === colour) n++;
      if (v !== 0xffffff) inked++;
    }
    return { n, inked, w: c.width, h: c.height };
  }, id, colour);
}

test('the Experiments window runs the threshold experiment beside the usable window and saves the desktop\'s table', async ({ page, downloads }) => {
  await page.setViewport({ width: 1280, height: 720 });
  await page.waitForFunction(() => document.getElementById('screen').width === 1280, { timeout: 10000 });
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  const title = await page.$eval('.dialog.form .title', (e) => e.firstChild.textContent);
  if (title !== 'Experiments') throw new Error(`the form's title is "${title}"`);
  if (await page.$('.overlay')) throw new Error('the form covers the page like a modal dialog');
  if ((await formText(page, EXP.pulseStart)) === '') throw new Error('the pulse start field is empty');
  // A field that is no number: the program's message, and nothing runs.
  await typeInto(page, `.dialog.form input[data-id="${EXP.pulseStart}"]`, 'abc');
  await formClick(page, 'Run');
  const refusal = await messageText(page);
  if (!/^The experiment cannot run\.\nPulse start \(ms\): .*abc.* is not a number$/.test(refusal)) throw new Error(`message "${refusal}"`);
  await page.click('.dialog.message .button');
  await typeInto(page, `.dialog.form input[data-id="${EXP.pulseStart}"]`, '1');
  // The main window takes its keys and runs while the form is open.
  await page.focus('#screen');
  await startRun(page);
  await waitRunStopped(page);
  await formClick(page, 'Run');
  await page.waitForFunction((id) => /^Done: \d+ runs$/.test(document.querySelector(`.dialog.form [data-id="${id}"]`).textContent),
                             { timeout: 120000 }, EXP.status);
  const bar = await surfaceCounts(page, EXP.progress, BLUE);
  if (bar.n !== bar.w * bar.h) throw new Error(`the progress bar is ${bar.n} of ${bar.w * bar.h} pixels blue at the end`);
  const chart = await surfaceCounts(page, EXP.chart, -1);
  if (chart.inked < 2000) throw new Error(`the chart has ${chart.inked} pixels drawn`);
  const want = desktopBatch(['--experiment', 'threshold', '--csv', 'threshold.csv'], 'threshold.csv');
  const shown = await formText(page, EXP.table);
  if (!shown.startsWith(want.toString())) throw new Error(`the form shows ${JSON.stringify(shown)}, the desktop's table is ${JSON.stringify(want.toString())}`);
  await formClick(page, 'Save CSV');
  const got = await saveAs(page, downloads, 'threshold.csv');
  if (!got.equals(want)) throw new Error(`the saved table ${JSON.stringify(got.toString())} differs from the desktop's ${JSON.stringify(want.toString())}`);
  // The title bar moves the panel.
  const at = await page.$eval('.dialog.form', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top]; });
  await page.mouse.move(at[0] + 60, at[1] + 8);
  await page.mouse.down();
  await page.mouse.move(at[0] + 10, at[1] + 58, { steps: 5 });
  await page.mouse.up();
  const moved = await page.$eval('.dialog.form', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top]; });
  if (Math.abs(moved[0] - (at[0] - 50)) > 1 || Math.abs(moved[1] - (at[1] + 50)) > 1)
    throw new Error(`dragging the title bar by (-50, 50) moved the panel from ${at} to ${moved}`);
  await page.click('.dialog.form .title .close');
  await page.waitForFunction(() => !document.querySelector('.dialog.form'), { timeout: 10000 });
});

test('the strength-duration experiment saves the desktop\'s table, chronaxie included', async ({ page, downloads }) => {
  await page.setViewport({ width: 1280, height: 720 });
  await page.waitForFunction(() => document.getElementById('screen').width === 1280, { timeout: 10000 });
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  await page.click('.dialog.form label.check[data-id="13001"] input');
  await page.waitForFunction(() => document.querySelector('.dialog.form label.check[data-id="13001"] input').checked);
  await formClick(page, 'Run');
  await page.waitForFunction((id) => /^Done: \d+ runs$/.test(document.querySelector(`.dialog.form [data-id="${id}"]`).textContent),
                             { timeout: 240000 }, EXP.status);
  const want = desktopBatch(['--experiment', 'strength-duration', '--csv', 'sd.csv'], 'sd.csv');
  await formClick(page, 'Save CSV');
  const got = await saveAs(page, downloads, 'sd.csv');
  if (!got.equals(want)) throw new Error(`the saved table ${JSON.stringify(got.toString())} differs from the desktop's ${JSON.stringify(want.toString())}`);
});

test('after a first visit the page starts and runs offline, and the site can be installed', async ({ page }) => {
  await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller, { timeout: 30000 });
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    const m = await (await fetch(link.href)).json();
    const icon = await fetch(new URL(m.icons[0].src, link.href));
    return { name: m.short_name, start: m.start_url, icon: icon.ok && icon.headers.get('content-type') };
  });
  if (manifest.name !== 'hhcalc' || manifest.start !== './' || !/svg/.test(manifest.icon)) throw new Error('manifest ' + JSON.stringify(manifest));
  await page.setOfflineMode(true);
  try {
    await page.reload();
    await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
    await page.focus('#screen');
    await enterValue(page, 'i', '-15');
    await startRun(page);
    await waitRunStopped(page);
    const peak = peakRow(await canvasPixels(page));
    if (peak < 0 || peak > CLIENT_H / 3) throw new Error(`offline, the V trace's top is on row ${peak}: no spike`);
    // The cache is this version's only.
    const keys = await page.evaluate(() => caches.keys());
    if (keys.length !== 1 || !/^hhcalc-[0-9a-f]{16}$/.test(keys[0])) throw new Error('caches ' + JSON.stringify(keys));
  } finally {
    await page.setOfflineMode(false);
  }
});

// The threaded build loaded by hand on a page without the isolation headers
// (each response made here from the site's files): it cannot start, and the
// page says what the host must send.
async function threadedNotIsolated(browser, url) {
  const page = await browser.newPage();
  // Every file from here, none from the site's offline copy.
  await page.setBypassServiceWorker(true);
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    const name = new URL(r.url()).pathname;
    if (name === '/') {
      const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8')
        .replace(/<script>\n\/\/ The threaded build[\s\S]*?<\/script>/, '<script src="hhcalc.js"></script>');
      return r.respond({ status: 200, contentType: 'text/html', body: html });
    }
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return r.respond({ status: 404, body: '' });
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' }[path.extname(file)];
    r.respond({ status: 200, contentType: type || 'application/octet-stream', body: fs.readFileSync(file) });
  });
  try {
    await page.goto(url);
    await page.waitForSelector('#not-isolated', { visible: true, timeout: 10000 });
    const text = await page.$eval('#not-isolated', (e) => e.textContent);
    if (!/Cross-Origin-Opener-Policy: same-origin/.test(text) || !/Cross-Origin-Embedder-Policy: require-corp/.test(text))
      throw new Error('the page says: ' + text);
  } finally {
    await page.close();
  }
}

// A course platform's page on another origin (no headers of its own)
// frames the site: the program starts in the frame, takes keys there, runs,
// and offers to open itself in a tab of its own.
async function framedElsewhere(browser, siteUrl) {
  const http = require('http');
  const outer = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>A lesson</title><p>The lesson's text.</p>
<iframe src="${siteUrl}" width="640" height="480" style="border:1px solid #888"></iframe>\n`);
  });
  await new Promise((r) => outer.listen(0, '127.0.0.1', r));
  const page = await browser.newPage();
  try {
    await page.goto(`http://127.0.0.1:${outer.address().port}/`);
    const frameOf = () => page.frames().find((f) => f.url().startsWith(siteUrl));
    for (let i = 0; i < 100 && !frameOf(); i++) await sleep(100);
    const frame = frameOf();
    if (!frame) throw new Error('the frame did not load the site');
    await frame.waitForFunction(() => window.Module && Module.hhFirstDrawn, { timeout: 30000 });
    const link = await frame.$eval('#own-tab', (a) => [a.href, a.target]).catch(() => null);
    if (!link || link[0] !== siteUrl || link[1] !== '_blank') throw new Error(`the own-tab link is ${JSON.stringify(link)}`);
    await frame.focus('#screen');
    await page.keyboard.press('i');
    await frame.waitForSelector('.overlay .dialog[role="dialog"]', { visible: true, timeout: 10000 });
    await page.keyboard.type('-15');
    await page.keyboard.press('Enter');
    await frame.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
    await page.keyboard.press('s');
    await frame.waitForFunction((s) => !Module.hhUi.menuEnabled(s), { timeout: 10000 }, ID.start);
    await frame.waitForFunction((s) => Module.hhUi.menuEnabled(s), { timeout: 120000 }, ID.start);
    const img = await frame.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const out = new Array(c.width * c.height);
      for (let i = 0; i < out.length; i++) out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
      return { w: c.width, h: c.height, px: out };
    });
    const peak = peakRow(img);
    // The spike's peak lies in the upper part of the plot; at rest the trace is lower down.
    if (peak < 0 || peak > img.h / 3) throw new Error(`the V trace's top is on row ${peak} of ${img.h}: no spike`);
  } finally {
    await page.close();
    outer.close();
  }
}

// The same site as an ordinary static host serves it: Python's file server,
// no headers of ours.
function startPlainServer() {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    server.stdout.on('data', (d) => {
      const m = /port (\d+)/.exec(d.toString());
      if (m) resolve({ server, url: `http://localhost:${m[1]}/` });
    });
    server.on('exit', (code) => reject(new Error('python3 -m http.server ended: ' + code)));
  });
}

(async () => {
  const isolated = await startServer();
  const plain = await startPlainServer();
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(work, 'profile')}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.HH_CHROMIUM || '/usr/bin/chromium', headless: true, args });
  let failed = 0, count = 0;
  // Every test on the host with the isolation headers (the threaded build)
  // and on the plain one (the build without threads).
  const hosts = [['isolated', isolated.url], ['plain', plain.url]];
  try {
    for (const [host, url] of hosts) {
      for (const t of tests) {
        const name = `${host} host: ${t.name}`;
        // HH_PAGE_ONLY=REGEX: only the tests whose names match (while working on one).
        if (process.env.HH_PAGE_ONLY && !new RegExp(process.env.HH_PAGE_ONLY).test(name)) continue;
        count++;
        const downloads = fs.mkdtempSync(path.join(work, 'dl-'));
        let page;
        try {
          page = await newPage(browser, url);
          const cdp = await page.createCDPSession();
          await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
          const threads = await page.evaluate(() => Module.hhThreads);
          if (threads !== (host === 'isolated')) throw new Error(`the build ${threads ? 'with' : 'without'} threads runs`);
          await t.f({ page, downloads, url, host, browser, context: browser.defaultBrowserContext() });
          console.log(`ok   page: ${name}`);
        } catch (e) {
          failed++;
          console.log(`FAIL page: ${name}\n     ${e.message}`);
          if (page) await page.screenshot({ path: path.join(os.tmpdir(), `hhcalc-page-fail-${host}-${tests.indexOf(t)}.png`) }).catch(() => {});
        }
        if (!page) continue;
        if (pictureAt && host === 'isolated' && tests.indexOf(t) === 1) await page.screenshot({ path: pictureAt });
        await page.evaluate(() => localStorage.clear()).catch(() => {});
        await page.close();
      }
    }
    for (const [host, url] of hosts) {
      const name = `framed by a page of another origin, the ${host} host's site starts, runs and offers its own tab`;
      if (process.env.HH_PAGE_ONLY && !new RegExp(process.env.HH_PAGE_ONLY).test(name)) continue;
      count++;
      try {
        await framedElsewhere(browser, url);
        console.log(`ok   page: ${name}`);
      } catch (e) {
        failed++;
        console.log(`FAIL page: ${name}\n     ${e.message}`);
      }
    }
    count++;
    try {
      await threadedNotIsolated(browser, plain.url);
      console.log('ok   page: the threaded build loaded without cross-origin isolation names the two headers');
    } catch (e) {
      failed++;
      console.log(`FAIL page: the threaded build loaded without cross-origin isolation names the two headers\n     ${e.message}`);
    }
  } finally {
    await browser.close();
    isolated.server.kill();
    plain.server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failed ? `${failed} of ${count} page tests failed` : `all ${count} page tests passed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => { console.error(e); process.exit(1); });
