#!/usr/bin/env node
// The batch program of the browser edition under Node against the desktop's
// batch mode: a table of protocols whose exports (standard output, --out
// files and the summary) must be byte for byte the same.
// Usage: node batch-tests.js DESKTOP_HHCALC WEB_BATCH_JS SOURCE_DIR
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [desktop, webBatch, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'hhcalc-batch-'));
const lesson = (name) => path.join(source, 'lessons', name);
const rateTables = path.join(work, 'rates.txt');
const farProtocol = path.join(work, 'far.toml');
fs.writeFileSync(farProtocol, '[run]\ninitial_voltage_mV = 200000\n');

const cases = [
  ['action potential at -15 mV', ['--initial-voltage', '-15']],
  ['at rest', []],
  ['current pulse -30 from 1 to 1.5', ['--current-pulse', '1:1.5:-30']],
  ['clamp 2 to 4 at -50', ['--clamp', '2:4:-50']],
  ['voltage steps -15 at 1 and +10 at 6', ['--voltage-step', '1:-15', '--voltage-step', '6:10']],
  ['+100 mV: corrector errors', ['--initial-voltage', '100']],
  ['rate tables at -15 mV', ['--rate-tables', rateTables, '--initial-voltage', '-15']],
  ['temperature 26.3 at -15 mV', ['--settings', lesson('temperature-26.3.hxl'), '--initial-voltage', '-15']],
  ['maxTime 4 at -15 mV', ['--max-time', '4', '--initial-voltage', '-15']],
  ['repetitive firing under -10 for 40 ms', ['--max-time', '40', '--current-pulse', '0:40:-10']],
  ['export into a file', ['--initial-voltage', '-15', '--out', 'OUT']],
  // Experiments: their runs on a thread per core.
  ['threshold experiment, table on standard output', ['--experiment', 'threshold']],
  ['refractory experiment, table into a file', ['--experiment', 'refractory', '--csv', 'CSV']],
  ['threshold experiment on 2 threads', ['--experiment', 'threshold', '--jobs', '2', '--csv', 'CSV']],
  ['strength-duration experiment, default durations', ['--experiment', 'strength-duration']],
  ['strength-duration experiment, table into a file', ['--experiment', 'strength-duration', '--csv', 'CSV']],
  ['strength-duration experiment at given durations',
   ['--experiment', 'strength-duration', '--durations', '0.1,0.7,1.3,2.9,10']],
  // Numbers that the wider long double of the browser computes differently
  // in the last bits: the CSV writes doubles, the summary what the precision gives.
  ['f-i experiment, table into a file', ['--experiment', 'f-i', '--currents', '0,-6,-10,-23.7,-40', '--csv', 'CSV']],
  ['clamp family, a reversal interpolated between rows',
   ['--experiment', 'clamp-family', '--holding', '5', '--potentials', '-60,-95,-100,-105,-110,-115,-120']],
  ['refractory experiment with true current', ['--experiment', 'refractory', '--true-current', '--intervals', '4,10,20']],
  // Refused as the dialog refuses them, with its range, status 2 and nothing written.
  ['initial voltage 200000 refused', ['--initial-voltage', '200000', '--out', 'OUT'], 2],
  ['initial voltage 1e300 refused', ['--initial-voltage', '1e300', '--out', 'OUT'], 2],
  ['initial voltage nan refused', ['--initial-voltage', 'nan', '--out', 'OUT'], 2],
  ['a protocol file\'s initial voltage of 200000 refused', ['--protocol', farProtocol, '--out', 'OUT'], 2],
];
for (const f of fs.readdirSync(path.join(source, 'lessons')).filter((n) => n.endsWith('.hxl')).sort())
  cases.push([`lesson ${f}`, ['--settings', lesson(f)]]);

function run(program, args, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const files = { OUT: 'out.dat', CSV: 'out.csv' };
  const argv = args.map((a) => (files[a] ? path.join(dir, files[a]) : a));
  // An experiment writes its table; a run adds the summary on standard error.
  if (!args.includes('--experiment')) argv.push('--summary');
  const cmd = program.endsWith('.js') ? [process.execPath, [program, '--batch', ...argv]] : [program, ['--batch', ...argv]];
  // A program that hangs fails its case (status null) instead of the whole run.
  const r = spawnSync(cmd[0], cmd[1], { cwd: dir, maxBuffer: 1 << 28, timeout: 120000,
                                        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  const read = (f) => (fs.existsSync(path.join(dir, f)) ? fs.readFileSync(path.join(dir, f)) : null);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString().replace(/^QStandardPaths:.*\n/gm, ''),
           out: read('out.dat'), csv: read('out.csv') };
}

let failed = 0;
const rt = spawnSync(desktop, ['--batch', '--write-rate-tables', rateTables]);
if (rt.status !== 0) { console.error('cannot write the rate tables: ' + rt.stderr); process.exit(1); }
cases.forEach(([name, args, status = 0], i) => {
  const d = run(desktop, args, path.join(work, `d${i}`));
  const w = run(webBatch, args, path.join(work, `w${i}`));
  const problems = [];
  if (d.status !== status) problems.push(`desktop exit status ${d.status}: ${d.stderr}`);
  if (status !== 0) {
    if (!/from -100000 to 100000 mV/.test(d.stderr)) problems.push(`the refusal does not name the range: ${d.stderr}`);
    if (d.out !== null || w.out !== null) problems.push('a refused run wrote its output');
  }
  if (w.status !== d.status) problems.push(`exit status ${w.status}, desktop ${d.status}: ${w.stderr}`);
  if (!w.stdout.equals(d.stdout)) {
    const dl = d.stdout.toString().split('\n'), wl = w.stdout.toString().split('\n');
    const k = dl.findIndex((l, j) => l !== wl[j]);
    problems.push(`standard output differs first on line ${k + 1}:\n  desktop ${JSON.stringify(dl[k])}\n  web     ${JSON.stringify(wl[k])}`);
  }
  if (w.stderr !== d.stderr) problems.push(`summary differs:\n${d.stderr}---\n${w.stderr}`);
  for (const f of ['out', 'csv'])
    if ((d[f] === null) !== (w[f] === null) || (d[f] && !d[f].equals(w[f]))) problems.push(`--${f} file differs`);
  if (problems.length) { failed++; console.log(`FAIL batch: ${name}\n  ${problems.join('\n  ')}`); }
  else console.log(`ok   batch: ${name}`);
});
// The spike measures: doubles computed in the browser's wider long double,
// so the same table up to the last bits of each value.
const measureCases = [
  ['spike measures of the action potential at -15 mV', ['--initial-voltage', '-15', '--measures']],
  ['spike measures of a train into a file, modern convention',
   ['--convention', 'modern', '--max-time', '60', '--current-pulse', '1:60:20', '--measures', '--csv', 'CSV']],
];
const sameTable = (a, b) => {
  const la = a.toString().trim().split('\n'), lb = b.toString().trim().split('\n');
  if (la.length !== lb.length || la[0] !== lb[0]) return false;
  return la.every((line, i) => {
    const fa = line.split(','), fb = lb[i].split(',');
    return fa.length === fb.length && fa.every((x, j) => x === fb[j] ||
      (x !== '' && fb[j] !== '' && Math.abs(Number(x) - Number(fb[j])) <= 1e-12 * Math.max(1, Math.abs(Number(x)))));
  });
};
measureCases.forEach(([name, args], i) => {
  const d = run(desktop, args, path.join(work, `md${i}`));
  const w = run(webBatch, args, path.join(work, `mw${i}`));
  const dt = d.csv || d.stdout, wt = w.csv || w.stdout;
  const problems = [];
  if (d.status !== 0 || w.status !== 0) problems.push(`exit status ${w.status}, desktop ${d.status}: ${w.stderr}`);
  if (dt.toString().trim().split('\n').length < 2) problems.push(`no spike table: ${dt}`);
  if (!sameTable(dt, wt)) problems.push(`the tables differ:\n${dt}---\n${wt}`);
  if (problems.length) { failed++; console.log(`FAIL batch: ${name}\n  ${problems.join('\n  ')}`); }
  else console.log(`ok   batch: ${name}`);
});
cases.push(...measureCases);
fs.rmSync(work, { recursive: true, force: true });
console.log(failed ? `${failed} of ${cases.length} batch cases failed` : `all ${cases.length} batch cases passed`);
process.exit(failed ? 1 : 0);
