'use strict';
// The main job end to end: a script starts up in the front end's order and
// drives the loopback drive service (in its own process, with the sample
// drive) through the whole road - add-on, SDK, transport, HTTP, service and
// back: success, a business failure with its text, a time-out, a refused
// server, a request without a callback, many calls in flight at once, and
// the demo program itself.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

const { ROOT, call, control } = session;
const addon = fs.existsSync(addonPath('cirrolanode')) ? require(addonPath('cirrolanode')) : {};
const skip = addon.CirrolaSDKV8 && addon.KlsSDKJSObject ? false : 'the cirrolanode add-on is not built';

let service;
let app;
test.before(async () => {
  if (skip) return;
  service = await session.startDriveService();
  app = session.startUp(addon, { port: service.port, id: 7 });
  const login = await session.signIn(app.kls, 'e2e');
  assert.ok(login.ok, 'signed in');
});
test.after(async () => {
  if (app) app.close();
  if (service) await service.stop();
});

const names = (list) => list.map((x) => (x.filename ? x.filename() : x.dir_name())).sort();
const received = () => new Promise((resolve, reject) => {
  require('node:http').get({ host: '127.0.0.1', port: service.port, path: '/test/received' }, (res) => {
    const parts = [];
    res.on('data', (d) => parts.push(d));
    res.on('end', () => resolve(JSON.parse(Buffer.concat(parts).toString())));
  }).on('error', reject);
});

// A loopback port nobody listens on.
async function closedPort() {
  const s = net.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}

// Runs |body| in a fresh Node.js process with --expose-gc, started up
// against the service; resolves with its exit status and output.
// The last line of a child's output that is a JSON object (the add-on's
// trace lines go to the same output, some after the script's last line).
function lastJson(stdout) {
  return JSON.parse(stdout.trim().split('\n').filter((l) => l.startsWith('{')).pop());
}

function runChild(body, port) {
  const script = `
    const addon = require(${JSON.stringify(addonPath('cirrolanode'))});
    const s = require(${JSON.stringify(path.join(session.top, 'testing', 'demo', 'session.js'))});
    const app = s.startUp(addon, { port: ${port}, id: 9 });
    (async () => { ${body}
    })().catch((e) => { console.error(e); process.exitCode = 1; });`;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 90000 },
      (error, stdout, stderr) => resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr }));
  });
}

test('success: the sample drive lists, and a folder is created, renamed, moved, deleted and restored', { skip }, async () => {
  const { sdk } = app;
  const [c0, dirs, files] = await call(sdk, 'fetchDirFileList', ROOT);
  assert.equal(c0, 0);
  assert.ok(['Archive', 'Documents', 'Photos'].every((n) => names(dirs).includes(n)), names(dirs).join());
  assert.ok(names(files).includes('readme.md'));
  const archive = dirs.find((d) => d.dir_name() === 'Archive').dir_key();

  const [c1, made] = await call(sdk, 'createDir', ROOT, 'e2e-made');
  assert.equal(c1, 0);
  const key = made.dir_key();
  const renamed = new addon.DirItem();
  renamed.set_dir_key(key);
  renamed.set_pdir_key(ROOT);
  renamed.set_dir_name('e2e-renamed');
  assert.deepEqual(await call(sdk, 'modifyDir', made, renamed), [0]);
  assert.deepEqual(await call(sdk, 'moveDirFile', [renamed], [], ROOT, archive), [0, 1, 0]);
  assert.ok(names((await call(sdk, 'fetchDirFileList', archive))[1]).includes('e2e-renamed'));
  renamed.set_pdir_key(archive);
  assert.deepEqual(await call(sdk, 'deleteDirFile', [renamed], []), [0, 1, 0]);
  assert.ok(!names((await call(sdk, 'fetchDirFileList', archive))[1]).includes('e2e-renamed'));

  const [c2, bin] = await call(sdk, 'fetchRecycleList', new addon.DiskRecycleListMsgReq());
  assert.equal(c2, 0);
  assert.ok(bin.dir_list().some((d) => d.dir_key() === key));
  const restore = new addon.DiskRecycleDirFileBatchRestoreMsgReq();
  const item = new addon.DiskRecycleDirRestoreReqItem();
  item.set_recycle_dir_key(key);
  restore.set_dir_list([item]);
  const [c3, restored] = await call(sdk, 'restoreRecycleItem', restore);
  assert.equal(c3, 0);
  assert.deepEqual(restored.dir_list().map((d) => [d.retcode(), d.restore_dir_name()]), [[0, 'e2e-renamed']]);
  assert.ok(names((await call(sdk, 'fetchDirFileList', archive))[1]).includes('e2e-renamed'));
});

test('a business failure comes back with its code, and getErrCodeInfo gives its text', { skip }, async () => {
  const { sdk } = app;
  await control(service.port, '/test/script', { command: '*', action: 'business', bizCode: 1055, bizDesc: '1055|the drive is full' });
  const [code] = await call(sdk, 'createDir', ROOT, 'never made');
  assert.equal(code, 1055);
  assert.equal(sdk.getErrCodeInfo(1055), 'the drive is full');
  // The drive's own refusal: a name in use.
  await call(sdk, 'createDir', ROOT, 'twice');
  const [again] = await call(sdk, 'createDir', ROOT, 'twice');
  assert.equal(again, 1021);
  assert.notEqual(sdk.getErrCodeInfo(1021), '');
});

test('a request the service never answers ends in the time-out code with its text', { skip }, async () => {
  const { sdk } = app;
  await control(service.port, '/test/script', { command: '*', action: 'silence' });
  const [code] = await call(sdk, 'fetchDir', ROOT);
  assert.equal(code, 510004);
  assert.notEqual(sdk.getErrCodeInfo(code), '');
  await control(service.port, '/test/reset', {});
  assert.equal((await call(sdk, 'fetchDir', ROOT))[0], 0, 'the next request is answered');
});

test('a refused server gives a failure code with its text, and the script exits by itself', { skip }, async () => {
  // The network-service object is one per process, as in the client: a
  // script of its own, pointed at a port nobody listens on.
  const r = await runChild(`
    const [code] = await s.call(app.sdk, 'fetchDirFileList', '01');
    console.log(JSON.stringify({ code, text: app.sdk.getErrCodeInfo(code) }));`, await closedPort());
  assert.equal(r.status, 0, r.stderr);
  const { code, text } = lastJson(r.stdout);
  assert.equal(code, 510005);
  assert.notEqual(text, '');
  assert.equal((await call(app.sdk, 'fetchDir', ROOT))[0], 0, 'the script against the service still works');
});

test('a request without a callback still reaches the drive', { skip }, async () => {
  const { sdk } = app;
  assert.equal(sdk.createDir(ROOT, 'no callback'), undefined);
  let seen = false;
  for (let i = 0; i < 200 && !seen; i++) {
    seen = names((await call(sdk, 'fetchDirFileList', ROOT))[1]).includes('no callback');
    if (!seen) await new Promise((r) => setTimeout(r, 25));
  }
  assert.ok(seen, 'the folder was made');
});

test('many calls in flight at once each get their own answer; nothing is left behind', { skip }, async () => {
  // In a process of its own: every answer delivered, every callback collected,
  // and the process ends by itself while the service still runs.
  const r = await runChild(`
    const N = 200;
    let collected = 0;
    const registry = new FinalizationRegistry(() => { collected++; });
    const answers = await Promise.all(Array.from({ length: N }, (_, i) => new Promise((resolve) => {
      const fn = (code, dir) => resolve([code, dir ? dir.dir_name() : null]);
      registry.register(fn, i);
      if (i % 2) app.sdk.createDir('01', 'many-' + i, fn);
      else app.sdk.fetchDir('01', fn);
    })));
    // One more call alone: its end traces what is left in flight.
    await s.call(app.sdk, 'fetchDir', '01');
    const bad = answers.filter(([code, name], i) => code !== 0 || name !== (i % 2 ? 'many-' + i : 'root'));
    for (let k = 0; k < 50 && collected < N; k++) {
      await new Promise((r) => setTimeout(r, 20));
      global.gc();
    }
    console.log(JSON.stringify({ n: answers.length, bad: bad.length, collected }));
    // No destroy, no exit: the process must end once nothing is outstanding.`, service.port);
  assert.equal(r.status, 0, r.stderr);
  const out = lastJson(r.stdout);
  assert.deepEqual(out, { n: 200, bad: 0, collected: 200 });
  // The transport traces the size of its set of exchanges in flight.
  const sizes = [...r.stdout.matchAll(/m_protocolV3Holder size (\d+)/g)].map((m) => Number(m[1]));
  assert.ok(sizes.length >= 402, `traced ${sizes.length} sizes`);
  assert.ok(Math.max(...sizes) > 1, 'calls were in flight together');
  assert.equal(sizes[sizes.length - 1], 0, 'after the last call the set of exchanges in flight is empty');
  const made = (await received()).filter((e) => e.command === 2614 && /many-/.test(JSON.stringify(e.envelope)));
  assert.equal(made.length, 100);
});

test('a script waiting on an unanswered call stays alive until its time-out, then exits by itself', { skip }, async () => {
  await control(service.port, '/test/script', { command: '*', action: 'silence' });
  const r = await runChild(`
    app.sdk.fetchDir('01', (code) => console.log('ANSWER', code));`, service.port);
  await control(service.port, '/test/reset', {});
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^ANSWER 510004$/m);
});

test('the demo program runs the main job against the service and exits by itself', { skip }, async () => {
  const demo = path.join(session.top, 'scripts', 'demo.js');
  const r = await new Promise((resolve) => {
    execFile(process.execPath, [demo, '--server', service.url], { encoding: 'utf8', timeout: 90000 },
      (error, stdout, stderr) => resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr }));
  });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  for (const line of [/signed in/, /root folder: \d+ folder/, /created folder "Demo folder"/, /renamed it/,
    /moved it into "Archive"/, /deleted it into the recycle bin/, /restored from the recycle bin: "Demo folder \(renamed\)"/,
    /code 1021: "/, /done$/m]) {
    assert.match(r.stdout, line);
  }
});
