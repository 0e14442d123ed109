'use strict';
// The explorer's engine: a walk of a program (a target, login.js or
// player.js) through actions chosen by a seeded generator, the target's
// invariants checked after every action; on a violation the recorded actions
// are replayed in a fresh run and shrunk by dropping actions while the same
// invariant still fails, and screenshots of the windows are kept.
//
// A target is made by makeTarget(ctx) with ctx = { xvfb, dir, skip, log, saved }
// (saved: what a saved walk keeps beside its actions for its replay, such as
// the player's video output) and
// offers:
//   setUp()            services, a home and the program started
//   choose(rng)        the next action (a plain JSON object), from the state seen
//   perform(action)    carries it out with real input or the client's commands;
//                      an action the state does not allow (an element not shown)
//                      is skipped, so that a shrunk list still replays
//   check()            throws a Violation when an invariant fails
//   finish()           the last check of a walk (a documented way back works)
//   describe(action)   one line of text
//   screenshots(file)  saves the windows on the screen (PNG files), answers their paths
//   tearDown()         stops everything it started
const fs = require('node:fs');
const path = require('node:path');
const { Prng } = require('./prng');

class Violation extends Error {
  constructor(id, message) {
    super(`${id}: ${message}`);
    this.id = id;
    this.detail = message;
  }
}

// One run: the actions of script, or count actions chosen from seed.
// Answers { ok, actions, violation?, error?, shots?, ms }.
async function runOnce({ makeTarget, ctx, seed, count, script, shotPrefix, onAction }) {
  const rng = new Prng(seed);
  const started = Date.now();
  const done = [];
  const target = makeTarget(ctx);
  const result = (extra) => ({ actions: done, ms: Date.now() - started, ...extra });
  try {
    await target.setUp();
    await target.check();
    const n = script ? script.length : count;
    for (let i = 0; i < n; i++) {
      const action = script ? script[i] : target.choose(rng);
      done.push(action);
      if (onAction) onAction(i, action, target.describe(action));
      try {
        await target.perform(action);
      } catch (err) {
        if (err instanceof Violation) throw err;
        // A failing action may be the program's fault (it died, its hook is
        // gone): the invariants say; else it is the explorer's own error.
        await target.check();
        throw err;
      }
      await target.check();
    }
    await target.finish();
    return result({ ok: true });
  } catch (err) {
    if (!(err instanceof Violation)) return result({ ok: false, error: err.stack || String(err) });
    let shots = [];
    if (shotPrefix) {
      try {
        shots = await target.screenshots(shotPrefix);
      } catch (e) {
        ctx.log(`(no screenshot: ${e.message})`);
      }
    }
    return result({ ok: false, violation: { id: err.id, message: err.detail }, shots });
  } finally {
    try {
      await target.tearDown();
    } catch (e) {
      ctx.log(`tear-down: ${e.message}`);
    }
  }
}

// Shrinks actions (whose run violated invariant id) by dropping chunks of
// actions, halving the chunk while nothing can go, and keeping each shorter
// list whose replay still violates id. replay(list) answers a run's result.
// Answers { reproduced, actions, runs, ms }.
async function shrink({ replay, actions, id, budgetMs = 600000, maxRuns = 60, log = () => {} }) {
  const started = Date.now();
  let runs = 0;
  const left = () => Date.now() - started < budgetMs && runs < maxRuns;
  const attempt = async (list) => {
    runs++;
    const r = await replay(list);
    const same = !r.ok && r.violation && r.violation.id === id;
    log(`  replay ${runs}: ${list.length} actions -> ${same ? 'violated again' : r.ok ? 'no violation' :
      r.violation ? `another violation (${r.violation.id})` : 'explorer error'}`);
    return same ? r.actions : null;
  };
  let best = await attempt(actions);
  if (!best) return { reproduced: false, actions, runs, ms: Date.now() - started };
  let chunk = Math.max(1, Math.ceil(best.length / 2));
  for (;;) {
    let dropped = false;
    for (let i = 0; i < best.length && left();) {
      const candidate = best.slice(0, i).concat(best.slice(i + chunk));
      const got = candidate.length ? await attempt(candidate) : null;
      if (got) {
        best = got;
        dropped = true;
      } else {
        i += chunk;
      }
    }
    if (!left()) break;
    if (chunk === 1) {
      if (!dropped) break;
    } else {
      chunk = Math.max(1, Math.floor(chunk / 2));
    }
  }
  return { reproduced: true, actions: best, runs, ms: Date.now() - started };
}

// What a saved walk keeps of the display: its scale when not 1 (a replay
// walks at it again).
const scaled = (ctx) => (ctx.scale && ctx.scale !== 1 ? { scale: ctx.scale } : {});

// A walker: count actions in all from seed, in runs that start afresh after
// each violation (the next run's seed follows from the first). Each kind of
// violation found is replayed and shrunk once. Answers a summary:
// { seed, actions, ms, violations: [{ id, message, seed, at, shots, file, shrunk }], errors }.
async function walk({ makeTarget, ctx, seed, count, out, shrinkBudgetMs, shrinkRuns, quiet = false }) {
  fs.mkdirSync(out, { recursive: true });
  const started = Date.now();
  const summary = { seed, actions: 0, runs: 0, ms: 0, violations: [], errors: [] };
  const say = (text) => ctx.log(text);
  const shrunkIds = new Set();
  let runSeed = seed;
  while (summary.actions < count) {
    summary.runs++;
    const r = await runOnce({
      makeTarget, ctx, seed: runSeed, count: count - summary.actions,
      shotPrefix: path.join(out, `seed-${runSeed}`),
      onAction: quiet ? null : (i, a, text) => say(`[${runSeed} #${i + 1}] ${text}`),
    });
    summary.actions += r.actions.length;
    if (r.ok) break;
    if (r.error) {
      // Its actions too, so that it can be replayed.
      const file = path.join(out, `seed-${runSeed}-error.json`);
      fs.writeFileSync(file, JSON.stringify({ program: ctx.program, ...ctx.saved, seed: runSeed, ...scaled(ctx), error: r.error,
                                              actions: r.actions }, null, 1));
      summary.errors.push({ seed: runSeed, at: r.actions.length, error: r.error, file });
      say(`explorer error (seed ${runSeed}, action ${r.actions.length}): ${r.error}; actions: ${file}`);
    } else {
      const v = { ...r.violation, seed: runSeed, at: r.actions.length, shots: r.shots };
      v.file = path.join(out, `seed-${runSeed}-${v.id}.json`);
      fs.writeFileSync(v.file, JSON.stringify({ program: ctx.program, ...ctx.saved, seed: runSeed, ...scaled(ctx), violation: r.violation,
                                                actions: r.actions }, null, 1));
      say(`VIOLATION ${v.id} (seed ${runSeed}, action ${v.at}): ${v.message}`);
      for (const s of v.shots || []) say(`  screenshot: ${s}`);
      if (!shrunkIds.has(v.id) && shrinkRuns > 0) {
        shrunkIds.add(v.id);
        say(`shrinking ${r.actions.length} actions (budget ${Math.round(shrinkBudgetMs / 1000)} s, ${shrinkRuns} replays)`);
        const s = await shrink({
          id: v.id, actions: r.actions, budgetMs: shrinkBudgetMs, maxRuns: shrinkRuns, log: say,
          replay: (list) => runOnce({ makeTarget, ctx, seed: runSeed, script: list }),
        });
        v.shrunk = { reproduced: s.reproduced, runs: s.runs, ms: s.ms, actions: s.actions,
                     lines: s.actions.map((a) => makeTarget.describe(a)) };
        v.shrunkFile = path.join(out, `seed-${runSeed}-${v.id}-shrunk.json`);
        fs.writeFileSync(v.shrunkFile, JSON.stringify({ program: ctx.program, ...ctx.saved, seed: runSeed, ...scaled(ctx),
                                                        violation: r.violation, actions: s.actions }, null, 1));
      }
      summary.violations.push(v);
      say(report(v));
    }
    // The next run's seed: a fixed step from this one.
    runSeed = (runSeed * 1103515245 + 12345) >>> 0;
  }
  summary.ms = Date.now() - started;
  return summary;
}

function report(v) {
  const lines = [`== ${v.id}: ${v.message}`, `   seed ${v.seed}, found at action ${v.at}; actions: ${v.file}`];
  for (const s of v.shots || []) lines.push(`   screenshot: ${s}`);
  if (v.shrunk) {
    lines.push(v.shrunk.reproduced
      ? `   shortest sequence found (${v.shrunk.actions.length} actions, ${v.shrunk.runs} replays, ` +
        `${Math.round(v.shrunk.ms / 1000)} s): ${v.shrunkFile}`
      : `   not reproduced on replay (${Math.round(v.shrunk.ms / 1000)} s); the walk's actions stand`);
    if (v.shrunk.reproduced) v.shrunk.lines.forEach((l, i) => lines.push(`     ${i + 1}. ${l}`));
  }
  return lines.join('\n');
}

module.exports = { Violation, runOnce, shrink, walk, report };
