'use strict';
// Downloads through fetchnode in script processes of their own, from a
// loopback nginx: progress and completion, pause and resume, cancel, a
// failure code, and resume after the script process was killed.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { makeDir, bytes, sha256, startNginx, Script, taskArgs } = require('./harness');

const MB = 1024 * 1024;
let root;
let nginx;
const files = {};

before(async () => {
  root = makeDir('www');
  for (const [name, size, seed] of [['small.bin', 3 * MB + 123, 3], ['big.bin', 12 * MB, 5]]) {
    files[name] = bytes(size, seed);
    fs.writeFileSync(path.join(root, name), files[name]);
  }
  nginx = await startNginx(root, '1m');
});

after(async () => {
  await nginx.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

async function newScript(cacheDir, opts) {
  const s = new Script(opts);
  await s.call('init', { cacheDir });
  return s;
}

test('a download reports progress and completes with the file in place', async () => {
  const dir = makeDir('dl');
  const s = await newScript(dir);
  const id = await s.call('create', {
    args: taskArgs({ size: files['big.bin'].length, name: 'big.bin', dir, key: 'k-progress', url: nginx.url('/slow/big.bin') }),
  });
  assert.strictEqual(typeof id, 'string');
  assert.ok(id.length > 0);
  await s.call('start', { id });
  const fin = await s.finishOf(id);
  assert.strictEqual(fin.code, 0, fin.message);
  assert.strictEqual(fin.path, path.join(dir, 'big.bin'));
  assert.strictEqual(sha256(fs.readFileSync(fin.path)), sha256(files['big.bin']));
  const progress = s.events.filter((e) => e.ev === 'progress' && e.id === id);
  assert.ok(progress.length > 0, 'no progress event');
  for (const p of progress) {
    assert.strictEqual(p.total, files['big.bin'].length);
    assert.ok(p.done <= p.total);
  }
  for (let i = 1; i < progress.length; i++) assert.ok(progress[i].done >= progress[i - 1].done);
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a small file at full speed completes', async () => {
  const dir = makeDir('small');
  const s = await newScript(dir);
  const id = await s.call('create', {
    args: taskArgs({ size: files['small.bin'].length, name: 'small.bin', dir, key: 'k-small', url: nginx.url('/small.bin') }),
  });
  await s.call('start', { id });
  const fin = await s.finishOf(id);
  assert.strictEqual(fin.code, 0, fin.message);
  assert.strictEqual(sha256(fs.readFileSync(path.join(dir, 'small.bin'))), sha256(files['small.bin']));
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a missing file ends with the HTTP failure code and no file', async () => {
  const dir = makeDir('fail');
  const s = await newScript(dir);
  const id = await s.call('create', {
    args: taskArgs({ size: 4 * MB, name: 'none.bin', dir, key: 'k-none', url: nginx.url('/none.bin') }),
  });
  await s.call('start', { id });
  const fin = await s.finishOf(id);
  assert.strictEqual(fin.code, 200404);
  assert.ok(fin.message.length > 0);
  assert.ok(!fs.existsSync(path.join(dir, 'none.bin')));
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a cancelled download sends no finish and lets the script end', async () => {
  const dir = makeDir('cancel');
  const s = await newScript(dir);
  const id = await s.call('create', {
    args: taskArgs({ size: files['big.bin'].length, name: 'big.bin', dir, key: 'k-cancel', url: nginx.url('/slow/big.bin') }),
  });
  await s.call('start', { id });
  await s.waitFor((e) => e.ev === 'progress' && e.id === id);
  await s.call('stop', { id });
  // The script ends on its own: nothing holds it once the task is stopped.
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  assert.ok(!s.events.some((e) => e.ev === 'finish' && e.id === id && e.code === 0));
  assert.ok(!fs.existsSync(path.join(dir, 'big.bin')));
  fs.rmSync(dir, { recursive: true, force: true });
});

// Progress keeps arriving while the script is busy; the stop (or fini) that
// follows in the same turn drops what was queued meanwhile: after it, the
// script hears nothing of the task.
for (const how of ['stop', 'fini']) {
  test(`events queued before a ${how} never reach the script`, async () => {
    const dir = makeDir(`race-${how}`);
    const s = await newScript(dir);
    const id = await s.call('create', {
      args: taskArgs({ size: files['big.bin'].length, name: 'big.bin', dir, key: `k-race-${how}`, url: nginx.url('/slow/big.bin') }),
    });
    await s.call('start', { id });
    await s.waitFor((e) => e.ev === 'progress' && e.id === id);
    if (how === 'stop') await s.call('busyThenStop', { id, ms: 1600 });
    else await s.call('busyThenFini', { ms: 1600 });
    const done = s.events.findIndex((e) => e.ev === 'done' && e.seq === s.seq);
    // The script ends on its own: nothing holds it once the task is stopped.
    assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
    const late = s.events.slice(done).filter((e) => (e.ev === 'progress' || e.ev === 'finish') && e.id === id);
    assert.deepStrictEqual(late, []);
    fs.rmSync(dir, { recursive: true, force: true });
  });
}

test('a paused download resumes and completes', async () => {
  const dir = makeDir('pause');
  const s = await newScript(dir);
  const args = taskArgs({ size: files['big.bin'].length, name: 'big.bin', dir, key: 'k-pause', url: nginx.url('/slow/big.bin') });
  const id = await s.call('create', { args });
  await s.call('start', { id });
  await s.waitFor((e) => e.ev === 'progress' && e.id === id && e.done >= MB);
  await s.call('stop', { id });
  const id2 = await s.call('create', { args });
  await s.call('start', { id: id2 });
  const fin = await s.finishOf(id2);
  assert.strictEqual(fin.code, 0, fin.message);
  assert.strictEqual(sha256(fs.readFileSync(fin.path)), sha256(files['big.bin']));
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('after the script process is killed, a new one fetches only the rest', async () => {
  const dir = makeDir('killed');
  const size = files['big.bin'].length;
  const args = taskArgs({ size, name: 'big.bin', dir, key: 'k-killed', url: nginx.url('/slow/big.bin') });
  const first = await newScript(dir);
  const id = await first.call('create', { args });
  const before = nginx.accessLog().length;
  await first.call('start', { id });
  await first.waitFor((e) => e.ev === 'progress' && e.id === id && e.done >= 6 * MB && e.done < size);
  assert.strictEqual((await first.kill()).signal, 'SIGKILL');
  assert.ok(!fs.existsSync(path.join(dir, 'big.bin')));

  const mark = nginx.accessLog().length;
  assert.ok(mark > before);
  const second = await newScript(dir);
  const id2 = await second.call('create', { args });
  await second.call('start', { id: id2 });
  const fin = await second.finishOf(id2);
  assert.strictEqual(fin.code, 0, fin.message);
  assert.strictEqual(sha256(fs.readFileSync(fin.path)), sha256(files['big.bin']));
  assert.deepStrictEqual(await second.end(), { code: 0, signal: null });

  const secondRun = nginx.accessLog().slice(mark).filter((l) => l.uri.startsWith('/slow/big.bin'));
  const fetched = secondRun.reduce((n, l) => n + l.bytes, 0);
  assert.ok(secondRun.length > 0);
  assert.ok(fetched < size, `second run fetched ${fetched} of ${size} bytes`);
  assert.ok(!secondRun.some((l) => l.range.startsWith('bytes=0-')), 'the first slice was fetched again');
  fs.rmSync(dir, { recursive: true, force: true });
});
