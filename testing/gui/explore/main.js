#!/usr/bin/env node
'use strict';
// The explorer's command line (scripts/explore runs it):
//
//   node main.js PROGRAM [--seed N] [--actions N] [--jobs N] [--spare NAME,...]
//                [--scale 1|2|share] [--out DIR] [--shrink-seconds N] [--shrink-runs N] [--quiet]
//                [--gl | --gl-share F]
//   node main.js PROGRAM --replay FILE.json [--out DIR] [--gl]
//
// PROGRAM is czlogin or cirrolacine; the programs' testing builds come from
// CZLOGIN and CIRROLACINE (scripts/explore sets them from the build folder).
// Each walker has an Xvfb of its own (with the window manager); --jobs N
// runs N walkers side by side with the seeds N, N+1, ... The login program's
// walkers run at the display scale --scale gives (common.js: walkerScreen;
// by default a share of the seeds at GDK_SCALE=2 on a large screen; a saved
// walk replays at its own). Exits with 1 when a
// walk found a violation or failed, else 0; the last line sums it up.
//
// The player's walkers start it on one of the two video outputs users have:
// X11's shared memory (the player tests' own) or libvlc's OpenGL output (a
// desktop with an OpenGL driver; Mesa's software rasteriser under Xvfb).
// --gl-share F puts that share of the walkers on OpenGL (a quarter by
// default: of four walkers the fourth), --gl every walker; a saved walk
// replays on the output it was found on.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startXvfb } = require('..');
const { walk, runOnce, shrink, report } = require('./engine');
const { walkerScreen } = require('./common');
const { KNOWN, checkSpared } = require('./known_faults');

const TARGETS = { czlogin: './login', cirrolacine: './player' };
const GL_SHARE = 0.25;

// Whether walker k (0, 1, ...) of a walk runs the player on libvlc's OpenGL
// output, share of them doing so: spread evenly, the first on it at the
// 1/share-th walker (so that a single walker keeps the tests' output).
function onOpenGl(k, share) {
  return Math.floor((k + 1) * share + 1e-9) > Math.floor(k * share + 1e-9);
}

// The programs whose walkers take a display scale (the others walk at 1).
const SCALED = new Set(['czlogin']);

function parse(argv) {
  const o = { seed: null, actions: 200, jobs: 1, spare: [], out: null, shrinkSeconds: 600, shrinkRuns: 40,
              quiet: false, replay: null, summary: null, gl: null, glShare: GL_SHARE, scale: 'share' };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--seed') o.seed = Number(value());
    else if (a === '--actions') o.actions = Number(value());
    else if (a === '--jobs') o.jobs = Number(value());
    else if (a === '--spare') o.spare.push(...value().split(',').filter(Boolean));
    else if (a === '--out') o.out = value();
    else if (a === '--scale') o.scale = value();
    else if (a === '--shrink-seconds') o.shrinkSeconds = Number(value());
    else if (a === '--shrink-runs') o.shrinkRuns = Number(value());
    else if (a === '--replay') o.replay = value();
    else if (a === '--shrink') o.shrinkFile = value();
    else if (a === '--summary') o.summary = value();
    else if (a === '--quiet') o.quiet = true;
    else if (a === '--gl') o.gl = true;
    else if (a === '--gl-share') {
      o.glShare = Number(value());
      if (!(o.glShare >= 0 && o.glShare <= 1)) throw new Error('--gl-share needs a share from 0 to 1');
    }
    else if (a === '-h' || a === '--help') o.help = true;
    else if (a.startsWith('-')) throw new Error(`unknown option ${a}`);
    else rest.push(a);
  }
  o.program = rest[0];
  return o;
}

function usage() {
  const names = Object.entries(KNOWN).map(([p, k]) => `  ${p}: ${Object.keys(k).join(', ')}`).join('\n');
  return `usage: scripts/explore PROGRAM [--seed N] [--actions N] [--jobs N] [--spare NAME,...] [--out DIR]
                       [--scale 1|2|share] [--shrink-seconds N] [--shrink-runs N] [--quiet] [--gl | --gl-share F]
       scripts/explore PROGRAM --replay FILE.json     (the actions of a saved walk again)
       scripts/explore PROGRAM --shrink FILE.json     (a saved violation's actions, shrunk)
PROGRAM: czlogin or cirrolacine. A seeded walk of real input through the program's
testing build, its invariants checked after every action; a violation prints the
seed and the shortest sequence of actions found that repeats it, with screenshots.
--gl (cirrolacine): every walker plays on libvlc's OpenGL output; --gl-share F: that
share of the walkers (${GL_SHARE} by default, the others on X11's shared memory); a
saved walk replays on the output it was found on (--gl: on OpenGL whatever it was).
--scale: the login program's display scale (GDK_SCALE, 2 on a 2048x1536 screen) for
every walker, or share (the default): one seed in three at 2. A saved walk replays
at the scale it was walked at.
--spare NAME leaves out the road or invariant of a known open fault:
${names}`;
}

async function oneWalker(o) {
  const { makeTarget } = require(TARGETS[o.program]);
  const saved = o.shrinkFile || o.replay ? JSON.parse(fs.readFileSync(o.shrinkFile || o.replay, 'utf8')) : null;
  const spare = checkSpared(o.program, o.spare);
  // A known fault of the display scale spared: every walker at scale 1.
  const unscaled = !SCALED.has(o.program) || spare.has('secure-edit-misplaced-at-scale');
  const screen = walkerScreen(saved ? saved.seed : o.seed, unscaled ? 1 : saved ? saved.scale || 1 : o.scale);
  const xvfb = await startXvfb({ width: screen.width, height: screen.height });
  // Stopped from outside (a time-out, ^C): the display goes, and with it
  // the programs on it; their channels close with this process.
  for (const sig of ['SIGTERM', 'SIGINT']) {
    process.once(sig, () => {
      xvfb.stop().finally(() => process.exit(130));
    });
  }
  const log = (text) => process.stdout.write(`${text}\n`);
  const ctx = { program: o.program, xvfb, spare, long: o.actions > 400, log, dir: o.out, gl: false, scale: screen.scale };
  if (screen.scale !== 1) log(`display scale ${screen.scale} (GDK_SCALE), screen ${screen.width}x${screen.height}`);
  // The output a walk runs on: a saved one's own (or --gl), a new one's by
  // its walker's place (main() or parallel() set o.gl).
  if (o.program === 'cirrolacine') {
    ctx.gl = Boolean(o.gl || (saved && saved.gl));
    // Kept with every saved walk of it, so that its replay runs there too.
    if (ctx.gl) ctx.saved = { gl: true };
    log(`video output: ${ctx.gl ? "libvlc's OpenGL output (Mesa's driver under Xvfb)" : "X11's shared memory (no OpenGL driver)"}`);
  }
  try {
    if (o.shrinkFile) {
      // The actions of a saved violation, shrunk.
      const s = await shrink({ id: saved.violation.id, actions: saved.actions, budgetMs: o.shrinkSeconds * 1000,
                               maxRuns: o.shrinkRuns, log,
                               replay: (list) => runOnce({ makeTarget, ctx, seed: saved.seed, script: list }) });
      const v = { ...saved.violation, seed: saved.seed, at: saved.actions.length, file: o.shrinkFile,
                  shrunk: { ...s, lines: s.actions.map((a) => makeTarget.describe(a)) },
                  shrunkFile: o.shrinkFile.replace(/\.json$/, '-shrunk.json') };
      fs.writeFileSync(v.shrunkFile, JSON.stringify({ ...saved, actions: s.actions }, null, 1));
      log(report(v));
      return { seed: saved.seed, actions: 0, runs: s.runs, ms: s.ms, errors: [], violations: [v] };
    }
    if (o.replay) {
      const r = await runOnce({ makeTarget, ctx, seed: saved.seed, script: saved.actions,
                                shotPrefix: path.join(o.out, `replay-${saved.seed}`),
                                onAction: (i, a, text) => log(`[replay #${i + 1}] ${text}`) });
      if (r.ok) log(`replayed ${r.actions.length} actions: no violation`);
      else if (r.error) log(`replay failed: ${r.error}`);
      else log(`VIOLATION ${r.violation.id}: ${r.violation.message} (at action ${r.actions.length})`);
      return { seed: saved.seed, actions: r.actions.length, runs: 1, ms: r.ms, errors: r.error ? [r.error] : [],
               violations: r.violation ? [{ ...r.violation, seed: saved.seed, at: r.actions.length }] : [] };
    }
    return await walk({ makeTarget, ctx, seed: o.seed, count: o.actions, out: o.out, quiet: o.quiet,
                        shrinkBudgetMs: o.shrinkSeconds * 1000, shrinkRuns: o.shrinkRuns });
  } finally {
    if (makeTarget.done) await makeTarget.done();
    await xvfb.stop();
  }
}

// N walkers as child processes, each with its own Xvfb and seed.
async function parallel(o) {
  const children = [];
  for (let k = 0; k < o.jobs; k++) {
    const seed = (o.seed + k) >>> 0;
    const out = path.join(o.out, `walker-${seed}`);
    fs.mkdirSync(out, { recursive: true });
    const summary = path.join(out, 'summary.json');
    const args = [__filename, o.program, '--seed', String(seed), '--actions', String(o.actions), '--out', out,
                  '--summary', summary, '--scale', String(o.scale), '--shrink-seconds', String(o.shrinkSeconds), '--shrink-runs', String(o.shrinkRuns),
                  ...(o.spare.length ? ['--spare', o.spare.join(',')] : []), ...(o.quiet ? ['--quiet'] : []),
                  ...(o.gl || onOpenGl(k, o.glShare) ? ['--gl'] : ['--gl-share', '0'])];
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    for (const sig of ['SIGTERM', 'SIGINT']) process.once(sig, () => child.kill(sig));
    const logFile = fs.createWriteStream(path.join(out, 'walk.log'));
    child.stdout.pipe(logFile);
    child.stderr.pipe(logFile);
    child.stdout.on('data', (d) => {
      for (const line of d.toString().split('\n')) {
        if (/^(VIOLATION|explorer error|==|   |     )/.test(line)) process.stdout.write(`[walker ${seed}] ${line}\n`);
      }
    });
    children.push(new Promise((resolve) => child.on('exit', (code) => {
      let s = null;
      try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* it failed early */ }
      resolve(s || { seed, actions: 0, runs: 0, ms: 0, violations: [], errors: [`walker exited with ${code}; see ${out}/walk.log`] });
    })));
  }
  const all = await Promise.all(children);
  const merged = { seed: o.seed, jobs: o.jobs, actions: 0, ms: 0, violations: [], errors: [], walkers: all };
  for (const s of all) {
    merged.actions += s.actions;
    merged.ms = Math.max(merged.ms, s.ms);
    merged.violations.push(...s.violations);
    merged.errors.push(...s.errors);
  }
  return merged;
}

async function main() {
  let o;
  try {
    o = parse(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`explore: ${err.message}\n${usage()}\n`);
    return 2;
  }
  if (o.help) {
    process.stdout.write(`${usage()}\n`);
    return 0;
  }
  if (!TARGETS[o.program]) {
    process.stderr.write(`explore: PROGRAM must be czlogin or cirrolacine\n${usage()}\n`);
    return 2;
  }
  const envName = o.program === 'czlogin' ? 'CZLOGIN' : 'CIRROLACINE';
  if (!process.env[envName]) {
    process.stderr.write(`explore: ${envName} must name the program's testing build\n`);
    return 2;
  }
  if (o.seed === null) o.seed = Number(process.env.EXPLORE_SEED || (Date.now() % 1000000));
  o.out = o.out || fs.mkdtempSync(path.join(os.tmpdir(), `explore-${o.program}-${o.seed}-`));
  fs.mkdirSync(o.out, { recursive: true });
  if (o.jobs <= 1 && o.gl === null) o.gl = onOpenGl(0, o.glShare);
  const s = o.jobs > 1 ? await parallel(o) : await oneWalker(o);
  if (o.summary) fs.writeFileSync(o.summary, JSON.stringify(s, null, 1));
  if (o.jobs > 1) for (const v of s.violations) process.stdout.write(`${report(v)}\n`);
  for (const e of s.errors) process.stdout.write(`explorer error: ${typeof e === 'string' ? e : JSON.stringify(e)}\n`);
  const kinds = [...new Set(s.violations.map((v) => v.id))];
  process.stdout.write(`explore ${o.program}: seed ${o.seed}${o.jobs > 1 ? ` (${o.jobs} walkers)` : ''}, ${s.actions} actions, ` +
                       `${Math.round(s.ms / 1000)} s, ${s.violations.length} violation(s)${kinds.length ? ` (${kinds.join(', ')})` : ''}, ` +
                       `${s.errors.length} error(s); output in ${o.out}\n`);
  return s.violations.length || s.errors.length ? 1 : 0;
}

if (require.main === module) {
  main().then((code) => { process.exitCode = code; }, (err) => {
    process.stderr.write(`explore: ${err.stack || err}\n`);
    process.exitCode = 2;
  });
}

module.exports = { onOpenGl, parse };
