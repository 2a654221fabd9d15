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

let desktopStderr = '';
function desktopBatch(args, file) {
  const r = spawnSync(desktop, ['--batch', ...args], { cwd: work, env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  if (r.status !== 0) throw new Error(`desktop batch ${args.join(' ')}: ${r.stderr}`);
  desktopStderr = r.stderr.toString();
  return file ? fs.readFileSync(path.join(work, file)) : r.stdout;
}
// What the Experiments window saves: the table batch mode writes, then a
// blank line and its summary figures ("name = value unit" on the last
// batch run's standard error) as rows of name, value and unit.
function savedWithFigures(table) {
  const figures = desktopStderr.split('\n').filter((l) => / = /.test(l)).map((l) => {
    const [name, rest] = l.split(' = ');
    const value = rest.split(' ')[0];
    return `${name},${value === 'none' ? '' : value},${rest.slice(value.length + 1)}\n`;
  });
  return Buffer.from(figures.length ? `${table}\nfigure,value,unit\n${figures.join('')}` : table.toString());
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
  // A run long enough not to end before the menu is looked at, however fast the build.
  await enterValue(page, 'm', '4000');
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

// The canvas read back at the program's own pixels: the top left device
// pixel of each k × k block; besides, the colours of all device pixels,
// how many blocks hold more than one colour (text drawn at the device's
// resolution), and how many V-trace (yellow) blocks below the legend do.
async function programPixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const w = Math.round(c.getBoundingClientRect().width), h = Math.round(c.getBoundingClientRect().height);
    const k = c.width / w;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => { const i = 4 * (y * c.width + x); return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
    const out = new Array(w * h), colours = new Set();
    let mixed = 0, brokenTrace = 0;
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const v = at(x * k, y * k);
        out[y * w + x] = v;
        let uniform = true;
        for (let dy = 0; dy < k; dy++) for (let dx = 0; dx < k; dx++) { const u = at(x * k + dx, y * k + dy); colours.add(u); if (u !== v) uniform = false; }
        if (!uniform) mixed++;
        if (!uniform && v === 0xffff00 && y >= 60) brokenTrace++;
      }
    return { w, h, k, backing: [c.width, c.height], px: out, colours: [...colours], mixed, brokenTrace };
  });
}

test('at a pixel ratio of 2 the canvas holds 2 x 2 device pixels for each of the program\'s: the same geometry, sharp lines, finer text', async ({ page }) => {
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  await sleep(200);
  const one = await programPixels(page);
  await page.setViewport({ width: CLIENT_W, height: CLIENT_H + MENU_H, deviceScaleFactor: 2 });
  await page.waitForFunction((w) => document.getElementById('screen').width === 2 * w, { timeout: 10000 }, CLIENT_W);
  await sleep(300);
  const img = await programPixels(page);
  if (img.w !== CLIENT_W || img.h !== CLIENT_H || img.backing[0] !== 2 * CLIENT_W || img.backing[1] !== 2 * CLIENT_H)
    throw new Error(`the canvas is ${img.w} x ${img.h} on the page with ${img.backing.join(' x ')} device pixels`);
  // No colour of smoothing: every device pixel has a colour the picture at 1 has.
  const stray = img.colours.filter((c) => !one.colours.includes(c));
  if (stray.length) throw new Error(`colours not in the picture at a ratio of 1: ${stray.slice(0, 5).map((c) => c.toString(16))}`);
  if (img.brokenTrace) throw new Error(`${img.brokenTrace} pixels of the V trace are not whole 2 x 2 blocks`);
  if (img.mixed < 100) throw new Error(`only ${img.mixed} blocks have detail finer than a pixel: the text is not drawn at the device's resolution`);
  const want = peakRow(one), got = peakRow(img);
  desktopBatch(['--initial-voltage', '-15', '--png', 'ap2.png', '--size', `${CLIENT_W}x${CLIENT_H}`]);
  const desktop = peakRow(await pngPixels(page, path.join(work, 'ap2.png')));
  if (got < 0 || got !== want || Math.abs(desktop - got) > 1) throw new Error(`peak on row ${got}, at a ratio of 1 on ${want}, desktop ${desktop}`);
});

// The keyboard each entry field asks a phone for: the decimal keypad (no
// minus sign, comma or E) only where the dialog takes one number that is
// never negative.
test('entry fields ask for the decimal keypad only where no minus sign or list can be typed', async ({ page }) => {
  const modes = () => page.$$eval('.dialog input.entry', (es) => es.map((e) => e.getAttribute('inputmode') || ''));
  const close = async () => {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  };
  const cases = [
    ['i', 'Initial Voltage (negative)', ''],
    ['m', 'Maximum Time (greater than 0)', 'decimal'],
    ['c', 'Current pulses (negative strengths)', ''],
    ['l', 'Voltage clamp (negative potentials)', ''],
    ['g', 'Conductances and potentials', ''],
  ];
  for (const [key, what, want] of cases) {
    await page.focus('#screen');
    await page.keyboard.press(key);
    await dialog(page);
    const got = await modes();
    if (!got.length || got.some((m) => m !== want)) throw new Error(`${what}: the entries ask for ${JSON.stringify(got)}, not "${want}"`);
    await close();
  }
  await openMenuItem(page, 'File', 'Stored Samples');
  await dialog(page);
  const samples = await modes();
  if (samples.length !== 1 || samples[0] !== 'decimal') throw new Error(`Stored Samples: ${JSON.stringify(samples)}`);
  await close();
  // The Experiments panel's fields take lists and negative potentials and currents.
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  const form = await page.$$eval('.dialog.form input.entry', (es) => es.map((e) => e.getAttribute('inputmode') || ''));
  if (!form.length || form.some((m) => m === 'decimal')) throw new Error(`the Experiments fields ask for ${JSON.stringify(form)}`);
  await page.click('.dialog.form .title .close');
  await page.waitForFunction(() => !document.querySelector('.dialog.form'), { timeout: 10000 });
});

test('on a phone (390 x 844, touch, pixel ratio 3) the page fits and a finger\'s drag moves the cursor and its readout', async ({ page }) => {
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await page.waitForFunction(() => { const c = document.getElementById('screen'); return c.width === 3 * 390 && c.getBoundingClientRect().width === 390; },
                             { timeout: 10000 });
  // The menu bar's items all lie on the page (the bar wraps), the canvas below it.
  const bar = await page.evaluate(() => {
    const tops = Array.from(document.querySelectorAll('#menubar .top')).map((e) => e.getBoundingClientRect());
    const c = document.getElementById('screen').getBoundingClientRect();
    return { out: tops.filter((r) => r.left < 0 || r.right > innerWidth + 0.5).length, bottom: Math.max(...tops.map((r) => r.bottom)),
             canvasTop: c.top, canvasBottom: c.bottom, height: innerHeight };
  });
  if (bar.out || bar.canvasTop < bar.bottom || bar.canvasBottom > bar.height + 0.5) throw new Error('menu bar and plot ' + JSON.stringify(bar));
  // A field of one number never negative asks for the decimal keypad.
  await page.keyboard.press('m');
  await dialog(page);
  const mode = await page.$eval('.dialog input.entry', (e) => e.inputMode);
  if (mode !== 'decimal') throw new Error(`the maximum time's entry asks for the "${mode}" keyboard`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  await sleep(200);
  const before = await programPixels(page);
  const top = await page.$eval('#screen', (c) => c.getBoundingClientRect().top);
  const y = top + 200;
  await page.touchscreen.touchStart(120, y);
  for (let x = 128; x <= 200; x += 8) await page.touchscreen.touchMove(x, y);
  await page.touchscreen.touchEnd();
  await sleep(300);
  const after = await programPixels(page);
  const changed = (x0, y0, x1, y1) => {
    let n = 0;
    for (let yy = y0; yy < y1; yy++) for (let x = x0; x < x1; x++) if (before.px[yy * before.w + x] !== after.px[yy * after.w + x]) n++;
    return n;
  };
  const strip = changed(0, after.h - 14, after.w, after.h);
  const line = changed(198, 60, 203, after.h - 60);
  if (strip === 0 || line < 100) throw new Error(`after the drag: ${line} pixels changed at x 200, ${strip} in the strip`);
  // The Experiments panel lies within the page and scrolls within itself.
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  const panel = await page.$eval('.dialog.form', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight]; });
  if (panel[0] < 0 || panel[1] < 0 || panel[2] > panel[4] + 0.5 || panel[3] > panel[5] + 0.5) throw new Error('the panel lies at ' + JSON.stringify(panel));
});

test('the menu bar is a menubar: F10, Alt and a letter, and the arrow keys reach its commands; the run buttons have names', async ({ page }) => {
  const roles = await page.evaluate(() => ({
    bar: document.getElementById('menubar').getAttribute('role'),
    tops: Array.from(document.querySelectorAll('#menubar .top')).map((e) => [e.getAttribute('role'), e.getAttribute('aria-label')]),
  }));
  const names = roles.tops.map((t) => t[1]);
  if (roles.bar !== 'menubar' || roles.tops.some((t) => t[0] !== 'menuitem') ||
      JSON.stringify(names) !== JSON.stringify(['Do', 'Start Calc', 'Pause Calc', 'AboRt Calc', 'Membrane', 'Stimulation', 'Screen', 'About', 'File', 'Help']))
    throw new Error('the bar ' + JSON.stringify(roles));
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    const name = e.getAttribute('aria-label') || (e.classList.contains('item') ? e.firstChild.textContent : e.id);
    return [e.getAttribute('role') || e.tagName, name, e.matches(':focus-visible')];
  });
  await page.keyboard.press('F10');
  let f = await focused();
  if (f[0] !== 'menuitem' || f[1] !== 'Do' || !f[2]) throw new Error('after F10 the focus is on ' + JSON.stringify(f));
  // Left from the first goes round to Help; Down opens it on its first item.
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowDown');
  f = await focused();
  if (f[1] !== 'Lessons') throw new Error('Left and Down from Do: ' + JSON.stringify(f));
  if (await page.$eval('.dropdown', (e) => e.getAttribute('role') + ' ' + e.getAttribute('aria-label')) !== 'menu Help') throw new Error('the dropdown is no menu named Help');
  // Right goes round to the next menu, open on its first item.
  await page.keyboard.press('ArrowRight');
  f = await focused();
  if (f[1] !== 'Start Calc') throw new Error('Right from Help: ' + JSON.stringify(f));
  await page.keyboard.press('Escape');
  f = await focused();
  if (f[1] !== 'Do' || await page.$('.dropdown')) throw new Error('Escape from the menu: ' + JSON.stringify(f));
  await page.keyboard.press('Escape');
  f = await focused();
  if (f[1] !== 'screen' && f[0] !== 'img') throw new Error('Escape from the bar: ' + JSON.stringify(f));
  // Alt and M: Membrane on its first item; End, Up and Enter run Others.
  await page.keyboard.down('Alt'); await page.keyboard.press('m'); await page.keyboard.up('Alt');
  f = await focused();
  if (f[1] !== 'InitV') throw new Error('Alt+M: ' + JSON.stringify(f));
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await dialog(page);
  if (!(await page.$eval('.overlay .dialog', (e) => e.getAttribute('aria-label')))) throw new Error('the dialog has no name');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  // Alt alone takes the bar; a command with no key of its own (File > Experiments) opens with Enter.
  await page.keyboard.press('Alt');
  f = await focused();
  if (f[0] !== 'menuitem') throw new Error('after Alt the focus is on ' + JSON.stringify(f));
  for (const k of ['End', 'ArrowLeft', 'Enter']) await page.keyboard.press(k);
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown');
  f = await focused();
  if (f[1] !== 'Experiments') throw new Error('four down in File: ' + JSON.stringify(f));
  await page.keyboard.press('Enter');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
});

test('a modal dialog keeps the focus: Tab goes round it, a click beside it leaves it there, Escape closes it', async ({ page }) => {
  await page.keyboard.press('g');
  await dialog(page);
  const inside = () => page.evaluate(() => !!document.activeElement.closest('.overlay .dialog'));
  const seen = new Set();
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab').catch(async () => {
      await page.keyboard.down('Shift'); await page.keyboard.press('Tab'); await page.keyboard.up('Shift');
    });
    if (!(await inside())) throw new Error(`Tab ${i + 1} left the dialog`);
    seen.add(await page.evaluate(() => document.activeElement.dataset.id || document.activeElement.textContent));
  }
  if (seen.size < 3) throw new Error('Tab visits only ' + JSON.stringify([...seen]));
  await page.mouse.click(3, 3);
  if (!(await inside())) throw new Error('a click beside the dialog took the focus out of it');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  if (!(await page.evaluate(() => document.activeElement.id === 'screen'))) throw new Error('the focus is not back on the plot');
});

test('a polite live region says each run\'s result in the program\'s words', async ({ page }) => {
  const region = await page.$eval('#announce', (e) => [e.getAttribute('role'), e.getAttribute('aria-live')]);
  if (region.join() !== 'status,polite') throw new Error('the region is ' + JSON.stringify(region));
  await enterValue(page, 'i', '-15');
  await startRun(page);
  await waitRunStopped(page);
  // The desktop's measures of the same run: the first spike's peak, and its time.
  const [head, row] = desktopBatch(['--initial-voltage', '-15', '--measures']).toString().trim().split('\n').map((l) => l.split(','));
  const col = (name) => Number(row[head.findIndex((h) => h.startsWith(name))]);
  const short = (v, d) => String(Number(v.toFixed(d)));
  const summary = spawnSync(desktop, ['--batch', '--initial-voltage', '-15', '--summary', '--out', path.join(work, 'summary.dat')],
                            { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } }).stderr.toString();
  const lastT = Number(/last t: ([\d.]+) ms/.exec(summary)[1]);
  const want = `Run ended at ${short(lastT, 3)} ms; one spike, peak ${short(col('peak'), 1)} mV at ${short(col('onset') + col('time to peak'), 2)} ms`;
  await page.waitForFunction((w) => document.getElementById('announce').textContent === w, { timeout: 10000 }, want)
    .catch(async () => { throw new Error(`the region says "${await page.$eval('#announce', (e) => e.textContent)}", not "${want}"`); });
});

test('Quit asks first: Cancel (the default) keeps the window, Quit stops it', async ({ page }) => {
  await page.keyboard.press('q');
  await page.waitForSelector('.dialog.quit', { visible: true, timeout: 10000 });
  const focus = await page.evaluate(() => document.activeElement.textContent);
  if (focus !== 'Cancel') throw new Error(`the focus is on "${focus}"`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  if (await page.evaluate(() => document.body.classList.contains('ended'))) throw new Error('Cancel ended the program');
  await enterValue(page, 'm', '5');
  await page.keyboard.press('x');
  await page.waitForSelector('.dialog.quit', { visible: true, timeout: 10000 });
  await page.evaluate(() => Array.from(document.querySelectorAll('.dialog.quit .button')).find((b) => b.textContent === 'Quit').click());
  await page.waitForFunction(() => document.body.classList.contains('ended'), { timeout: 10000 });
});

// axe-core's serious and critical findings on the page as it is now.
async function axeFindings(page) {
  if (!(await page.evaluate(() => typeof axe !== 'undefined'))) await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const found = await page.evaluate(async () => {
    const r = await axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found;
}

test('axe-core finds nothing serious or critical on the page, in a dialog, in an open menu and in the Experiments panel', async ({ page }) => {
  await page.setViewport({ width: 1280, height: 720 });
  await page.waitForFunction(() => document.getElementById('screen').width === 1280, { timeout: 10000 });
  const findings = [];
  const check = async (where) => { for (const f of await axeFindings(page)) findings.push(`${where}: ${f}`); };
  await check('the page');
  await page.keyboard.press('g');
  await dialog(page);
  await check('the conductance dialog');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'), { timeout: 10000 });
  await page.keyboard.press('F10');
  await page.keyboard.press('ArrowDown');
  await check('the Do menu');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  await check('the Experiments panel');
  await page.focus('#screen');
  await page.keyboard.press('q');
  await page.waitForSelector('.dialog.quit', { visible: true, timeout: 10000 });
  await check('the Quit question');
  if (findings.length) throw new Error(findings.join('\n     '));
});

// The Experiments window: a panel beside the plot that leaves the window
// usable, refuses a bad field with the program's message, runs the
// threshold experiment on its threads with its progress and chart, and
// saves the table the desktop's batch mode writes.
const EXP = { status: 13031, table: 13032, progress: 13033, chart: 13034, summary: 13037, pulseStart: 13010 };
async function formClick(page, text) {
  await page.evaluate((text) => Array.from(document.querySelectorAll('.dialog.form .button')).find((e) => e.textContent === text).click(), text);
}
// A field's text; a table's cells as tab-separated lines (the header first).
const formText = (page, id) => page.$eval(`.dialog.form [data-id="${id}"]`, (e) => e.tagName === 'INPUT' ? e.value
  : e.classList.contains('grid') ? Array.from(e.querySelectorAll('tr')).map((tr) => Array.from(tr.children).map((c) => c.textContent).join('\t') + '\n').join('')
  : e.textContent);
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

// File > Live Parameters: each slider a range input; moved, the run is drawn
// again and the typed value follows, let go the value is kept. File > Rate
// Curves draws its four charts.
const LIVE = { gNaSlider: 13900, gNaEntry: 13920, status: 13942, chart: 14003 };
test('File > Live Parameters moves gNa with its slider and File > Rate Curves draws the curves', async ({ page }) => {
  await page.setViewport({ width: 1280, height: 720 });
  await page.waitForFunction(() => document.getElementById('screen').width === 1280, { timeout: 10000 });
  await openMenuItem(page, 'File', 'Live Parameters');
  const slider = `.dialog.form input[type="range"][data-id="${LIVE.gNaSlider}"]`;
  await page.waitForSelector(slider, { visible: true, timeout: 10000 });
  if ((await formText(page, LIVE.gNaEntry)) !== '120.0') throw new Error(`gNa shows ${await formText(page, LIVE.gNaEntry)}`);
  await page.$eval(slider, (el) => { el.value = '120'; el.dispatchEvent(new Event('input')); });
  await page.waitForFunction((id) => document.querySelector(`.dialog.form [data-id="${id}"]`).value === '60.0',
                             { timeout: 10000 }, LIVE.gNaEntry);
  await page.$eval(slider, (el) => el.dispatchEvent(new Event('change')));
  await page.waitForFunction((id) => /kept/.test(document.querySelector(`.dialog.form [data-id="${id}"]`).textContent),
                             { timeout: 10000 }, LIVE.status);
  await formClick(page, 'Close');
  await page.waitForFunction(() => !document.querySelector('.dialog.form') && !document.querySelector('.dropdown'),
                             { timeout: 10000 });
  await openMenuItem(page, 'File', 'Rate Curves');
  await page.waitForSelector(`.dialog.form canvas[data-id="${LIVE.chart}"]`, { visible: true, timeout: 10000 });
  // Drawn once the page has the program's pixels.
  let chart = { inked: 0 };
  for (let i = 0; i < 100 && chart.inked < 2000; ++i) {
    chart = await surfaceCounts(page, LIVE.chart, -1);
    if (chart.inked < 2000) await new Promise((r) => setTimeout(r, 100));
  }
  if (chart.inked < 2000) throw new Error(`the rate curves have ${chart.inked} pixels drawn`);
  await formClick(page, 'Close');
});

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
  const table = desktopBatch(['--experiment', 'threshold', '--csv', 'threshold.csv'], 'threshold.csv');
  // The live region says what it found, as the status and the summary line under the table say it.
  await page.waitForFunction(() => /^Done/.test(document.getElementById('announce').textContent), { timeout: 10000 }).catch(() => {});
  const said = await page.$eval('#announce', (e) => e.textContent);
  const status = await formText(page, EXP.status);
  const figure = await formText(page, EXP.summary);
  if (!figure.startsWith('threshold = ') || said !== `${status}; ${figure}`) throw new Error(`the live region says "${said}" (status "${status}", figure "${figure}")`);
  const shown = await formText(page, EXP.table);
  if (shown !== table.toString().replace(/,/g, '\t')) throw new Error(`the form shows ${JSON.stringify(shown)}, the desktop's table is ${JSON.stringify(table.toString())}`);
  const want = savedWithFigures(table);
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

// A form's canvas read in blocks of k x k device pixels: how many blocks are
// not of one colour (detail finer than a client pixel), and its sizes.
async function surfaceBlocks(page, id) {
  return page.evaluate((id) => {
    const c = document.querySelector(`.dialog.form canvas[data-id="${id}"]`);
    const r = c.getBoundingClientRect(), k = Math.round(c.width / r.width);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => { const i = 4 * (y * c.width + x); return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
    let mixed = 0;
    for (let y = 0; y + k <= c.height; y += k)
      for (let x = 0; x + k <= c.width; x += k) {
        const v = at(x, y);
        let uniform = true;
        for (let dy = 0; dy < k && uniform; dy++) for (let dx = 0; dx < k && uniform; dx++) if (at(x + dx, y + dy) !== v) uniform = false;
        if (!uniform) mixed++;
      }
    return { k, css: [Math.round(r.width), Math.round(r.height)], backing: [c.width, c.height], mixed };
  }, id);
}

test('at a pixel ratio of 2 the Experiments panel draws its chart and progress bar at the screen\'s resolution; Save PNG keeps its picture', async ({ page, downloads }) => {
  await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 2 });
  await page.waitForFunction(() => document.getElementById('screen').width === 2560, { timeout: 10000 });
  await openMenuItem(page, 'File', 'Experiments');
  await page.waitForSelector('.dialog.form', { visible: true, timeout: 10000 });
  await formClick(page, 'Run');
  await page.waitForFunction((id) => /^Done: \d+ runs$/.test(document.querySelector(`.dialog.form [data-id="${id}"]`).textContent),
                             { timeout: 120000 }, EXP.status);
  const chart = await surfaceBlocks(page, EXP.chart);
  if (chart.k !== 2 || chart.backing[0] !== 2 * chart.css[0] || chart.backing[1] !== 2 * chart.css[1])
    throw new Error(`the chart's canvas is ${chart.css.join(' x ')} on the page with ${chart.backing.join(' x ')} device pixels`);
  // Its text at the device's resolution: many blocks hold finer detail than a pixel
  // (a picture drawn at one and copied twice has none).
  if (chart.mixed < 200) throw new Error(`only ${chart.mixed} blocks of the chart have detail finer than a pixel`);
  const bar = await surfaceCounts(page, EXP.progress, BLUE);
  if (bar.w !== 2 * (await surfaceBlocks(page, EXP.progress)).css[0] || bar.n !== bar.w * bar.h)
    throw new Error(`the progress bar is ${bar.n} of ${bar.w} x ${bar.h} device pixels blue at the end`);
  // The saved chart is the batch program's picture, byte for byte, whatever the screen.
  await formClick(page, 'Save PNG');
  const got = await saveAs(page, downloads, 'chart.png');
  const batch = spawnSync(process.execPath, [path.join(site, '..', 'hhcalc-batch.js'), '--batch', '--experiment', 'threshold',
                                             '--png', 'chart.png'], { cwd: work });
  if (batch.status !== 0) throw new Error(`the batch program failed: ${batch.stderr}`);
  const want = fs.readFileSync(path.join(work, 'chart.png'));
  if (!got.equals(want)) throw new Error(`the saved chart (${got.length} bytes) differs from the batch program's (${want.length} bytes)`);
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
  const want = savedWithFigures(desktopBatch(['--experiment', 'strength-duration', '--csv', 'sd.csv'], 'sd.csv'));
  await formClick(page, 'Save CSV');
  const got = await saveAs(page, downloads, 'sd.csv');
  if (!got.equals(want)) throw new Error(`the saved table ${JSON.stringify(got.toString())} differs from the desktop's ${JSON.stringify(want.toString())}`);
});

test('after a first visit the page starts and runs offline, and the site can be installed', async ({ page, host }) => {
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
    // The cache is this version's only, and holds the build the page runs, not the other.
    const keys = await page.evaluate(() => caches.keys());
    if (keys.length !== 1 || !/^hhcalc-[0-9a-f]{16}$/.test(keys[0])) throw new Error('caches ' + JSON.stringify(keys));
    const kept = await page.evaluate((k) => caches.open(k).then((c) => c.keys()).then((rs) => rs.map((r) => new URL(r.url).pathname)), keys[0]);
    const [runs, other] = host === 'isolated' ? ['/hhcalc.wasm', '/hhcalc-single.wasm'] : ['/hhcalc-single.wasm', '/hhcalc.wasm'];
    if (!kept.includes(runs) || kept.includes(other)) throw new Error(`the cache holds ${JSON.stringify(kept.filter((f) => /wasm$/.test(f)))}`);
  } finally {
    await page.setOfflineMode(false);
  }
});

// A browser of its own, with a profile of its own (nothing kept from the others).
async function launchFresh() {
  const profile = fs.mkdtempSync(path.join(work, 'fresh-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.HH_CHROMIUM || '/usr/bin/chromium', headless: true, args });
}
// A new tab at address (the window drawn), downloading into `downloads`.
async function tabAt(browser, address, downloads) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.setViewport({ width: CLIENT_W, height: CLIENT_H + MENU_H });
  if (downloads) await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(address);
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  await page.focus('#screen');
  return page;
}
const title = (page) => page.waitForFunction(() => /^Hodgkin/.test(document.title)).then(() => page.title());

test('?protocol= opens a lesson\'s protocol, and the #p= link of Copy Link reopens the same protocol in a fresh profile', async ({ page, url, downloads }) => {
  const lesson = await tabAt(page.browser(), url + '?protocol=threshold.toml', downloads);
  let fresh;
  try {
    if ((await title(lesson)) !== 'Hodgkin and Huxley - threshold.toml') throw new Error(`the title is "${await lesson.title()}"`);
    // The lesson's current pulse, and a value changed from its protocol.
    await enterValue(lesson, 'i', '-3.25');
    await openMenuItem(lesson, 'File', 'Save Protocol');
    const want = await saveAs(lesson, downloads, 'here.toml');
    if (!/strength_uA_per_cm2 = -30\.0/.test(want.toString()) || !/initial_voltage_mV = -3\.25/.test(want.toString()))
      throw new Error('Save Protocol wrote ' + want.toString());
    await openMenuItem(lesson, 'File', 'Copy Link to This Protocol');
    await lesson.waitForSelector('.notice input.link', { visible: true, timeout: 10000 });
    const link = await lesson.$eval('.notice input.link', (e) => e.value);
    const findings = await axeFindings(lesson);
    if (findings.length) throw new Error('axe-core on the link shown: ' + findings.join('; '));
    // Named as the file saved last.
    const m = /^([^#?]*)#p=([A-Za-z0-9_-]+)&n=here\.toml$/.exec(link);
    if (!m || m[1] !== url || m[2].length > want.length) throw new Error(`the link is ${link} (${link.length} characters, the file ${want.length} bytes)`);
    fresh = await launchFresh();
    const other = fs.mkdtempSync(path.join(work, 'dl-'));
    const again = await tabAt(fresh, link, other);
    if ((await title(again)) !== 'Hodgkin and Huxley - here.toml') throw new Error(`the link's title is "${await again.title()}"`);
    await openMenuItem(again, 'File', 'Save Protocol');
    const got = await saveAs(again, other, 'here.toml');
    if (!got.equals(want)) throw new Error(`the link's protocol saves as ${JSON.stringify(got.toString())}, the page's as ${JSON.stringify(want.toString())}`);
  } finally {
    await lesson.close();
    if (fresh) await fresh.close();
  }
});

test('the site\'s lessons: a start page lists each lesson with its page and its protocols\' links, which open the program', async ({ page, url }) => {
  const tab = await page.browser().newPage();
  try {
    await tab.goto(url + 'lessons/');
    const rows = await tab.$$eval('table tr', (trs) => trs.slice(1).map((tr) => Array.from(tr.querySelectorAll('a')).map((a) => a.getAttribute('href'))));
    const lessons = fs.readdirSync(path.join(source, 'lessons')).filter((f) => f.endsWith('.md') && f !== 'README.md');
    if (rows.length !== lessons.length) throw new Error(`the start page lists ${rows.length} lessons of ${lessons.length}`);
    // In the order of the lessons' own list (lessons/README.md), as the window's Help > Lessons lists them.
    const listed = Array.from(fs.readFileSync(path.join(source, 'lessons', 'README.md'), 'utf8').matchAll(/^- \[[^\]]*\]\(([\w-]+)\.md\)/gm), (m) => m[1] + '.html');
    if (JSON.stringify(rows.map((r) => r[0])) !== JSON.stringify(listed)) throw new Error('the start page\'s order is ' + JSON.stringify(rows.map((r) => r[0])));
    const threshold = rows.find((r) => r[0] === 'threshold.html');
    if (!threshold || !threshold.includes('../?protocol=threshold.toml')) throw new Error('the threshold lesson\'s row is ' + JSON.stringify(threshold));
    // Every protocol a row names is on the site, beside the page.
    for (const href of rows.flat().filter((h) => h.startsWith('../?protocol=')))
      if (!(await tab.evaluate((f) => fetch(f).then((r) => r.ok), href.replace('../?protocol=', '')))) throw new Error(`${href}: no such file on the site`);
    // A lesson's page shows its figures.
    await tab.goto(url + 'lessons/threshold.html');
    await tab.waitForFunction(() => document.images.length > 0 && Array.from(document.images).every((i) => i.complete), { timeout: 10000 });
    const broken = await tab.$$eval('img', (imgs) => imgs.filter((i) => !i.naturalWidth).map((i) => i.getAttribute('src')));
    if (broken.length) throw new Error('figures not shown: ' + JSON.stringify(broken));
    await Promise.all([tab.waitForNavigation(), tab.click('a.protocol[href="../?protocol=threshold.toml"]')]);
    await tab.waitForFunction(() => window.Module && Module.hhFirstDrawn, { timeout: 30000 });
    if ((await title(tab)) !== 'Hodgkin and Huxley - threshold.toml') throw new Error(`the link opened "${await tab.title()}"`);
  } finally {
    await tab.close();
  }
});

test('a link to a missing or bad protocol shows the desktop\'s message; one that names another place is refused on the page', async ({ page, url }) => {
  const b64 = (text) => require('zlib').deflateRawSync(Buffer.from(text)).toString('base64url');
  const cases = [
    ['?protocol=nosuch.toml', 'message', 'File Not Found\nnosuch.toml'],
    ['#p=' + b64('[run]\nmax_time_ms = "ten"\n') + '&n=bad.toml', 'message', /^The protocol file was refused; nothing was changed\.\nbad\.toml.*max_time_ms/s],
    ['?settings=lessons/nosuch.hxl', 'message', 'File Not Found\nnosuch.hxl'],
    ['?protocol=../index.toml', 'notice', /"\.\.\/index\.toml" is refused/],
    ['?protocol=' + encodeURIComponent('http://127.0.0.1:1/x.toml'), 'notice', /is refused/],
    ['?protocol=lessons%2Fthreshold.toml', 'notice', /is refused/],
    ['#p=not*base64', 'notice', /could not be read/],
  ];
  for (const [tail, where, want] of cases) {
    const tab = await tabAt(page.browser(), url + tail);
    try {
      const text = where === 'message' ? await messageText(tab)
        : await tab.waitForSelector('.notice', { visible: true, timeout: 10000 }).then(() => tab.$eval('.notice .text', (e) => e.textContent));
      if (typeof want === 'string' ? text !== want : !want.test(text)) throw new Error(`${tail}: the page says ${JSON.stringify(text)}`);
      // Nothing of it is in force: the window has the start-up settings.
      if (where === 'notice' && (await title(tab)) !== 'Hodgkin and Huxley - ZELB.hxl') throw new Error(`${tail}: the title is "${await tab.title()}"`);
    } finally {
      await tab.close();
    }
  }
});

test('a reload keeps the protocol in force, and asks first once a run is not saved', async ({ page }) => {
  const asked = [];
  page.on('dialog', (d) => { asked.push(d.type()); d.accept(); });
  await enterValue(page, 'i', '-15');
  await enterValue(page, 'm', '12.5');
  const before = await title(page);
  await page.reload();
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  await page.focus('#screen');
  if (asked.length) throw new Error(`with nothing to lose the page asked ${JSON.stringify(asked)}`);
  if (Number(await shownValue(page, 'i')) !== -15 || Number(await shownValue(page, 'm')) !== 12.5)
    throw new Error('the reload lost the initial voltage or the maximum time');
  if ((await title(page)) !== before) throw new Error(`after the reload the title is "${await page.title()}", before it "${before}"`);
  await startRun(page);
  await waitRunStopped(page);
  await page.reload();
  await page.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
  if (JSON.stringify(asked) !== '["beforeunload"]') throw new Error(`leaving after a run the page asked ${JSON.stringify(asked)}`);
  await page.focus('#screen');
  if (Number(await shownValue(page, 'i')) !== -15) throw new Error('the second reload lost the initial voltage');
});

test('settings saved on this browser are shown as such to the next visitor, and Reset forgets them', async ({ page, url }) => {
  if (await page.$('#stored-settings')) throw new Error('settings shown as saved before any was saved');
  await enterValue(page, 'g', '100');
  await openMenuItem(page, 'Do', 'Save Settings');
  await page.waitForSelector('#stored-settings', { visible: true, timeout: 10000 });
  const next = await tabAt(page.browser(), url);
  try {
    const shown = await next.$eval('#stored-settings .text', (e) => e.textContent).catch(() => null);
    if (!shown || !/^Settings saved on this browser .*ZELB\.hxl/.test(shown)) throw new Error('the next visit shows ' + JSON.stringify(shown));
    if (Number(await shownValue(next, 'g')) !== 100) throw new Error('the saved settings are not in force');
    const findings = await axeFindings(next);
    if (findings.length) throw new Error('axe-core on the saved settings shown: ' + findings.join('; '));
    next.on('dialog', (d) => d.accept());
    await Promise.all([next.waitForNavigation(), next.click('#stored-settings button')]);
    await next.waitForFunction(() => Module.hhFirstDrawn, { timeout: 30000 });
    await next.focus('#screen');
    if (await next.$('#stored-settings')) throw new Error('Reset left the settings shown as saved');
    const kept = await next.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('hhcalc')));
    if (kept.length) throw new Error('Reset left ' + JSON.stringify(kept));
    if (Number(await shownValue(next, 'g')) !== 36) throw new Error('after Reset the first conductance is not the default');
  } finally {
    await next.close();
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
    const findings = await axeFindings(frame);
    if (findings.length) throw new Error('axe-core in the frame: ' + findings.join('; '));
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
