'use strict';
// The module entry and the script-thread bridge, seen from Node.js.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const { addonPath, load } = require('../../testing/addons');

test('loading cirrolanode prints exactly one line "init start" and exits by itself', () => {
  const script = `require(${JSON.stringify(addonPath('cirrolanode'))}); require(${JSON.stringify(addonPath('cirrolanode'))});`;
  const out = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.deepEqual(out.split('\n').filter(Boolean), ['init start']);
});

test('closures posted from C++ threads all run on the script thread, in order per thread', async () => {
  const hooks = load('bridge_testhooks');
  const seen = Array.from({ length: 6 }, () => []);
  await new Promise((resolve) => hooks.postFromThreads(6, 500, (t, i) => seen[t].push(i), resolve));
  for (const list of seen) assert.deepEqual(list, Array.from({ length: 500 }, (_, i) => i));
});

test('script calls run inside a callback scope: microtasks drain between closures', async () => {
  const hooks = load('bridge_testhooks');
  const log = [];
  await new Promise((resolve) => hooks.postFromThreads(1, 2, (t, i) => {
    log.push(`call ${i}`);
    Promise.resolve().then(() => log.push(`micro ${i}`));
  }, resolve));
  assert.deepEqual(log, ['call 0', 'micro 0', 'call 1', 'micro 1']);
});

test('an exception thrown by a callback surfaces as uncaught instead of staying pending', () => {
  const script = `
    const hooks = require(${JSON.stringify(addonPath('bridge_testhooks'))});
    process.on('uncaughtException', (e) => { console.log('caught ' + e.message); });
    hooks.postFromThreads(1, 1, () => { throw new Error('boom'); }, () => console.log('done'));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(r.stdout.split('\n').filter(Boolean), ['caught boom', 'done']);
});

test('a holder released on another thread lets its value be collected', async () => {
  const script = `
    const hooks = require(${JSON.stringify(addonPath('bridge_testhooks'))});
    let collected = false;
    const registry = new FinalizationRegistry(() => { collected = true; });
    (() => { const o = {}; registry.register(o, 'o'); hooks.releaseOffThread(o); })();
    const deadline = Date.now() + 10000;
    (function poll() {
      global.gc();
      if (collected) { console.log('collected'); return; }
      if (Date.now() > deadline) { console.log('leaked'); return; }
      setTimeout(poll, 10);
    })();`;
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.stdout.trim(), 'collected', r.stderr);
});
