'use strict';
// The drive road from the script thread, through the classes the front end
// uses (KlsSDKJSObject, CirrolaContextV8, CirrolaSDKV8) to the loopback drive
// service: the answer of a call made on the script thread is read by the
// script thread's own loop and reaches script from there, with no wake-up of
// the network-service worker and no post through the loop's async handle;
// what that changes (store order, teardown, process exit) still holds.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

const hooksPath = addonPath('drive_testhooks');
let addon = null;
try { addon = require(hooksPath); } catch { /* not built */ }
const skip = addon ? false : 'the drive test add-on is not built';

let service = null;
let app = null;
test.before(async () => {
  if (skip) return;
  service = await session.startDriveService();
  app = session.startUp(addon, { port: service.port, id: 41, appInfo: { appId: 1, appVersion: '1.0.0' } });
  const login = await session.signIn(app.kls, 'loop');
  assert.ok(login.ok);
});
test.after(async () => {
  if (service) await service.stop();
});

const { call, ROOT } = session;
const names = (items) => (items || []).map((i) => (i.dir_name ? i.dir_name() : i.filename()));

test('one call at a time: each answer reaches script from the loop, no post and no worker wake-up', { skip }, async () => {
  await call(app.sdk, 'fetchDir', ROOT);  // the connection is made and kept
  const before = addon.roadCounters(app.kls);
  const N = 60;
  for (let i = 0; i < N; i++) {
    const [code, dir] = await call(app.sdk, 'fetchDir', ROOT);
    assert.equal(code, 0);
    assert.equal(dir.dir_name(), 'root');
  }
  const after = addon.roadCounters(app.kls);
  assert.equal(after.ranAtOnce - before.ranAtOnce, N, JSON.stringify({ before, after }));
  assert.equal(after.posted - before.posted, 0, 'nothing went through the async handle');
  assert.ok(after.workerWakeups - before.workerWakeups <= 2, `worker woke ${after.workerWakeups - before.workerWakeups} times`);
});

test('many calls in flight at once: every answer once, each to its own callback', { skip }, async () => {
  const before = addon.roadCounters(app.kls);
  const N = 64;
  const got = await Promise.all(Array.from({ length: N }, (_, i) => (i % 2
    ? call(app.sdk, 'fetchDir', ROOT).then(([c, d]) => [c, d.dir_name()])
    : call(app.sdk, 'fetchDirFileList', ROOT).then(([c, dirs, files]) => [c, names(files).includes('readme.md')]))));
  got.forEach(([code, v], i) => {
    assert.equal(code, 0, String(i));
    assert.equal(v, i % 2 ? 'root' : true, String(i));
  });
  const after = addon.roadCounters(app.kls);
  assert.equal(after.ranAtOnce - before.ranAtOnce + after.posted - before.posted, N);
});

test('a call made from a completion finds the answer in the local store', { skip }, async () => {
  const found = await new Promise((resolve) => {
    app.sdk.fetchDirFileList(ROOT, (code, dirs, files) => {
      assert.equal(code, 0);
      const listed = names(files);
      // Read back at once, from inside the completion (run from the loop).
      app.sdk.fetchLargeFiles(0, (c, stored) => resolve({ c, listed, stored: names(stored) }));
    });
  });
  assert.equal(found.c, 0);
  assert.ok(found.listed.length > 0);
  for (const n of found.listed) assert.ok(found.stored.includes(n), `${n} is in the store`);
});

test('a call that is never answered times out on the loop road, and the next is answered', { skip }, async () => {
  // The network-service SDK's time-out is 10 s for drive calls: held 11 s.
  await session.control(service.port, '/test/script', { command: '*', action: 'silence', delayMs: 11000 });
  const before = addon.roadCounters(app.kls);
  const [code] = await call(app.sdk, 'fetchDir', ROOT);
  assert.equal(code, 510004);
  const after = addon.roadCounters(app.kls);
  assert.equal(after.ranAtOnce - before.ranAtOnce, 1, 'the time-out reached script from the loop');
  assert.equal((await call(app.sdk, 'fetchDir', ROOT))[0], 0);
});

// |body| in a process of its own against the service, with the front end's
// start-up; resolves with the exit status and output.
function runChild(body) {
  const script = `
    const addon = require(${JSON.stringify(hooksPath)});
    const s = require(${JSON.stringify(path.join(session.top, 'testing', 'demo', 'session.js'))});
    let app = s.startUp(addon, { port: ${service.port}, id: 42 });
    (async () => { ${body}
    })().catch((e) => { console.error(e); process.exitCode = 1; });`;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 60000 },
      (error, stdout, stderr) => resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr }));
  });
}
const lastJson = (out) => JSON.parse(out.trim().split('\n').filter((l) => l.startsWith('{')).pop());

test('the network-service object collected with calls in flight: they end on its worker, later calls work', { skip }, async () => {
  // The request sender still holds the SDK; the loop stops watching it.
  const r = await runChild(`
    await s.control(${service.port}, '/test/script', { command: '*', action: 'silence', delayMs: 1500, times: 3 });
    const calls = [1, 2, 3].map(() => s.call(app.sdk, 'fetchDir', '01'));
    await new Promise((r) => setTimeout(r, 100));
    const sdk = app.sdk;
    app = null;  // the KlsSDKJSObject goes with it
    for (let i = 0; i < 5; i++) { global.gc(); await new Promise((r) => setImmediate(r)); }
    const before = addon.roadCounters();
    const codes = (await Promise.all(calls)).map(([c]) => c);
    const [later] = await s.call(sdk, 'fetchDir', '01');
    const after = addon.roadCounters();
    console.log(JSON.stringify({ codes, later, posted: after.posted - before.posted, ranAtOnce: after.ranAtOnce - before.ranAtOnce }));`);
  assert.equal(r.status, 0, r.stderr);
  // Answered on the worker: posted to script, none from the loop.
  const out = lastJson(r.stdout);
  assert.deepEqual(out, { codes: [0, 0, 0], later: 0, posted: 4, ranAtOnce: 0 }, JSON.stringify(out));
});

test('the process may exit with calls in flight, from inside a completion or with none running', { skip }, async () => {
  for (const where of ['completion', 'timer']) {
    const r = await runChild(`
      await s.control(${service.port}, '/test/script', { command: '*', action: 'silence', times: 4 });
      for (let i = 0; i < 4; i++) app.sdk.fetchDir('01', () => {});
      if ('${where}' === 'completion') {
        await s.call(app.sdk, 'fetchDir', '01');
        console.log(JSON.stringify({ exiting: true }));
        process.exit(0);
      } else {
        setTimeout(() => { console.log(JSON.stringify({ exiting: true })); process.exit(0); }, 200);
      }`);
    assert.equal(r.status, 0, `${where}: ${r.stderr}`);
    assert.deepEqual(lastJson(r.stdout), { exiting: true }, where);
  }
});
