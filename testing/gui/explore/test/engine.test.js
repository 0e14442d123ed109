'use strict';
// The explorer's engine without a display: a seed names one walk, a walk
// stops at the first violation with the actions so far, and shrinking finds
// the actions a violation needs, in their order.
const { test } = require('node:test');
const assert = require('node:assert');
const { Prng } = require('../prng');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Violation, runOnce, shrink, walk } = require('../engine');
const { walkerScreen, SCALED_SHARE } = require('../common');

test('a seed names one sequence; another seed another', () => {
  const take = (seed) => { const r = new Prng(seed); return Array.from({ length: 50 }, () => r.int(0, 9)); };
  assert.deepStrictEqual(take(59), take(59));
  assert.notDeepStrictEqual(take(59), take(60));
  const r = new Prng(1);
  const counts = [0, 0, 0];
  for (let i = 0; i < 3000; i++) counts[r.weighted([[1, 0], [2, 1], [0, 2]])]++;
  assert.strictEqual(counts[2], 0, 'a weight of 0 is never chosen');
  assert.ok(counts[1] > counts[0] * 1.5, `weights are kept: ${counts}`);
});

// A fake program: its fault shows once "arm" and then "fire" were done, in
// that order, whatever else was done around them.
function fakeTarget() {
  const make = () => {
    const seen = [];
    return {
      async setUp() {}, async tearDown() {}, async finish() {}, async screenshots() { return []; },
      choose: (rng) => ({ do: rng.pick(['noise', 'noise', 'noise', 'arm', 'fire']) }),
      describe: (a) => a.do,
      async perform(a) { seen.push(a.do); },
      async check() {
        const armed = seen.indexOf('arm');
        if (armed >= 0 && seen.indexOf('fire', armed) > armed) throw new Violation('fault', 'armed and fired');
      },
    };
  };
  make.describe = (a) => a.do;
  return make;
}

test('a walk stops at the violation; shrinking leaves the two actions it needs', async () => {
  const makeTarget = fakeTarget();
  const ctx = { log: () => {} };
  let walked = null;
  for (let seed = 1; !walked; seed++) {
    const r = await runOnce({ makeTarget, ctx, seed, count: 200 });
    if (!r.ok) walked = r;
  }
  assert.strictEqual(walked.violation.id, 'fault');
  assert.strictEqual(walked.actions[walked.actions.length - 1].do, 'fire', 'the walk ends at the action that broke it');
  const s = await shrink({ id: 'fault', actions: walked.actions, replay: (list) => runOnce({ makeTarget, ctx, seed: 0, script: list }) });
  assert.strictEqual(s.reproduced, true);
  assert.deepStrictEqual(s.actions.map((a) => a.do), ['arm', 'fire']);
});

test('a violation that does not come back on replay is said so', async () => {
  const makeTarget = fakeTarget();
  const s = await shrink({ id: 'other', actions: [{ do: 'arm' }, { do: 'fire' }], log: () => {},
                           replay: (list) => runOnce({ makeTarget, ctx: { log: () => {} }, seed: 0, script: list }) });
  assert.strictEqual(s.reproduced, false);
});

test('of the walkers a share runs the player on OpenGL, spread evenly; one walker keeps X11 by default', () => {
  const { onOpenGl } = require('../main');
  const on = (n, share) => Array.from({ length: n }, (_, k) => onOpenGl(k, share)).map(Number).join('');
  const cases = [
    { n: 8, share: 0.25, want: '00010001' },
    { n: 1, share: 0.25, want: '0' },
    { n: 4, share: 0.5, want: '0101' },
    { n: 3, share: 1, want: '111' },
    { n: 3, share: 0, want: '000' },
    { n: 6, share: 1 / 3, want: '001001' },
  ];
  for (const c of cases) assert.strictEqual(on(c.n, c.share), c.want, `${c.n} walkers, share ${c.share}`);
});

test('memory across plays: the play where kept memory passes the bound is found; swings and slow growth are not', () => {
  const { memoryGrowth } = require('../player');
  const MB = 1024;
  // The first prefix of the samples (MB after each play) that violates, or 0.
  const firstOver = (mb) => {
    const kb = mb.map((m) => m * MB);
    for (let n = 1; n <= kb.length; n++) if (memoryGrowth(kb.slice(0, n))) return n;
    return 0;
  };
  const flat = [80, 140, 150, 152, 149, 155, 151, 150, 153, 156, 150, 152, 149, 151, 154, 150, 152, 151, 153, 150];
  const cases = [
    { what: 'flat, the first plays filling caches', mb: flat, want: 0 },
    { what: '10 MB a play kept', mb: Array.from({ length: 20 }, (_, i) => 78 + 10 * i), want: 12 },
    { what: '13 MB a play kept', mb: Array.from({ length: 20 }, (_, i) => 201 + 13 * i), want: 10 },
    { what: '2 MB a play over 40 plays (the window holds 20)', mb: Array.from({ length: 40 }, (_, i) => 150 + 2 * i),
      want: 0 },
    { what: 'one play 70 MB over the others', mb: flat.map((m, i) => (i === 8 ? m + 70 : m)), want: 0 },
    { what: 'a dip of 40 MB, then the others', mb: flat.map((m, i) => (i === 6 ? m - 40 : m)), want: 0 },
    { what: 'a step of 70 MB that stays', mb: flat.map((m, i) => (i >= 10 ? m + 70 : m)), want: 13 },
  ];
  for (const c of cases) assert.strictEqual(firstOver(c.mb), c.want, c.what);
});

test('the display scale of a walker: the option for all, or a share of the seeds at 2 on a large screen', () => {
  const cases = [
    { option: '1', seeds: [0, 1, 2, 59], scale: 1, size: [1280, 1024] },
    { option: '2', seeds: [0, 1, 2, 59], scale: 2, size: [2048, 1536] },
    { option: 'share', seeds: [SCALED_SHARE - 1, 2 * SCALED_SHARE - 1, 59], scale: 2, size: [2048, 1536] },
    { option: 'share', seeds: [0, 1, SCALED_SHARE, 60], scale: 1, size: [1280, 1024] },
  ];
  for (const { option, seeds, scale, size } of cases) {
    for (const seed of seeds) {
      const s = walkerScreen(seed, option);
      assert.deepStrictEqual([s.scale, s.width, s.height], [scale, ...size], `seed ${seed}, --scale ${option}`);
    }
  }
  // Side-by-side walkers: one in SCALED_SHARE of any run of seeds at 2.
  const at2 = Array.from({ length: 3 * SCALED_SHARE }, (_, k) => walkerScreen(7 + k).scale).filter((x) => x === 2);
  assert.strictEqual(at2.length, 3);
  assert.throws(() => walkerScreen(1, '3'), /1, 2 or share/);
});

test('a walk at scale 2 saves its scale with the actions of a violation, so that a replay walks at it', async () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'explore-engine-'));
  try {
    for (const scale of [1, 2]) {
      const dir = path.join(out, String(scale));
      const s = await walk({ makeTarget: fakeTarget(), ctx: { log: () => {}, program: 'fake', scale }, seed: 3, count: 60,
                             out: dir, shrinkBudgetMs: 10000, shrinkRuns: 5, quiet: true });
      assert.ok(s.violations.length, 'the fake fault was found');
      for (const file of [s.violations[0].file, s.violations[0].shrunkFile]) {
        const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
        assert.strictEqual(saved.scale, scale === 1 ? undefined : 2, `${path.basename(file)} at scale ${scale}`);
      }
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
