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
  const calls = new Array(N).fill(0);
  const got = await Promise.all(Array.from({ length: N }, (_, i) => new Promise((resolve) => {
    if (i % 2) {
      app.sdk.fetchDir(ROOT, (c, d) => { calls[i]++; resolve([c, d.dir_name()]); });
    } else {
      app.sdk.fetchDirFileList(ROOT, (c, dirs, files) => { calls[i]++; resolve([c, names(files).includes('readme.md')]); });
    }
  })));
  got.forEach(([code, v], i) => {
    assert.equal(code, 0, String(i));
    assert.equal(v, i % 2 ? 'root' : true, String(i));
  });
  await new Promise((r) => setTimeout(r, 200));  // a second answer would have come by now
  assert.deepEqual(calls, new Array(N).fill(1));
  // Every answer reached script, from the loop at once or posted; a call the
  // worker let go of after script ran its answer also posts the end of its hold.
  const after = addon.roadCounters(app.kls);
  const reached = after.ranAtOnce - before.ranAtOnce + after.posted - before.posted;
  assert.ok(reached >= N && reached <= 2 * N, JSON.stringify({ before, after }));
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

test('a 100 MB answer whose head shows it must fail fails there, without its body, and the next is answered', { skip }, async () => {
  // The service sends the head alone: a call that waited for the body would end in the 10 s time-out (510004).
  const cases = [
    { what: 'a failure status', bulk: { status: 500 }, code: -610 },
    { what: 'the service\'s failure', bulk: { headers: { 'X-Kls-Code': '7', 'X-Kls-Desc': 'busy' } }, code: 7 },
    { what: 'more than the SDK takes', bulk: {}, code: -809 },
  ];
  for (const c of cases) {
    await session.control(service.port, '/test/reset', {});
    await session.control(service.port, '/test/script',
      { command: '*', action: 'bulk', bytes: 100e6, hold: true, ...c.bulk });
    const before = addon.roadCounters(app.kls);
    const [code] = await call(app.sdk, 'fetchDir', ROOT);
    assert.equal(code, c.code, c.what);
    const after = addon.roadCounters(app.kls);
    assert.equal(after.ranAtOnce - before.ranAtOnce, 1, `${c.what}: the failure reached script from the loop`);
  }
  await session.control(service.port, '/test/reset', {});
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
  // Answered on the worker: posted to script, none from the loop. Each call
  // posts its answer; when the worker lets go of a call after script has run
  // its answer, the end of that call's hold on the loop is posted too.
  const out = lastJson(r.stdout);
  const { posted, ...rest } = out;
  assert.deepEqual(rest, { codes: [0, 0, 0], later: 0, ranAtOnce: 0 }, JSON.stringify(out));
  assert.ok(posted >= 4 && posted <= 8, JSON.stringify(out));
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

// Network-service objects collected by collections the engine starts itself
// (a small young generation, script allocating): the loop watch closes from
// inside the collector, where no script context is current.
test('network-service objects collected during allocation close their loop watch safely', { skip }, async () => {
  const script = `
    const addon = require(${JSON.stringify(addonPath('cirrolanode'))});
    let keep = [];
    for (let i = 0; i < 3000; i++) {
      const sdk = new addon.KlsSDKJSObject();
      sdk.init(new addon.AppInfoObject());
      keep.push(new Array(200).fill(i));
      if (keep.length > 50) keep = [];
    }
    console.log(JSON.stringify({ made: 3000 }));`;
  const r = await new Promise((resolve) => {
    execFile(process.execPath, ['--max-semi-space-size=1', '-e', script], { encoding: 'utf8', timeout: 60000 },
      (error, stdout, stderr) => resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr }));
  });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(lastJson(r.stdout), { made: 3000 });
});
