'use strict';
// The explorer's engine without a display: a seed names one walk, a walk
// stops at the first violation with the actions so far, and shrinking finds
// the actions a violation needs, in their order.
const { test } = require('node:test');
const assert = require('node:assert');
const { Prng } = require('../prng');
const { Violation, runOnce, shrink } = require('../engine');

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
