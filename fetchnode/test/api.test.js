'use strict';
// The script classes of fetchnode: argument conversion, refusals, the
// delegate's handlers, restart requests and the process exit of forceQuit.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { load } = require('../../testing/addons');
const { makeDir, bytes, startNginx, Script, taskArgs } = require('./harness');

const fetchnode = load('fetchnode');
const MB = 1024 * 1024;

test('both classes are exported and callable without new', () => {
  assert.deepStrictEqual(Object.keys(fetchnode).sort(), ['DownloadDelegateV8', 'FetchKitV8']);
  assert.ok(fetchnode.FetchKitV8() instanceof fetchnode.FetchKitV8);
  assert.ok(fetchnode.DownloadDelegateV8() instanceof fetchnode.DownloadDelegateV8);
  const methods = ['initSDK', 'fini', 'createDownloadTask', 'speedUp', 'speedDown', 'trialSpeedUp', 'setProxy',
    'startTask', 'stopTask', 'setNetType', 'setIpConfig', 'getFileCathePath', 'getConfCachePath', 'rptErrMsg',
    'forceQuit'];
  for (const m of methods) assert.strictEqual(typeof fetchnode.FetchKitV8.prototype[m], 'function', m);
  for (const m of ['downloadFinish', 'downloadCancelled', 'downloadProgress', 'traceLog', 'getAPN'])
    assert.strictEqual(typeof fetchnode.DownloadDelegateV8.prototype[m], 'function', m);
});

test('methods refuse a receiver that is not of their class', () => {
  const kit = new fetchnode.FetchKitV8();
  assert.throws(() => kit.speedDown.call({}), TypeError);
  const d = new fetchnode.DownloadDelegateV8();
  assert.throws(() => d.downloadFinish.call({}, () => {}), TypeError);
});

test('setProxy before initSDK with a delegate is refused', () => {
  const kit = new fetchnode.FetchKitV8();
  kit.initSDK('/tmp/x', 'a', 'b', 'c', 'd', 'e');  // no delegate: nothing happens
  assert.throws(() => kit.setProxy('127.0.0.1', 8080, '', ''), { message: "FetchKit hasn't be inited." });
});

test('setters take functions only and keep the earlier one', () => {
  const d = new fetchnode.DownloadDelegateV8();
  for (const m of ['downloadFinish', 'downloadCancelled', 'downloadProgress', 'traceLog', 'getAPN']) {
    assert.throws(() => d[m](5), { message: 'invalid parameter[0]:must be function' });
    assert.throws(() => d[m](), { message: 'invalid parameter[0]:must be function' });
    assert.strictEqual(d[m](() => {}), undefined);
  }
});

test('wrong argument kinds throw after the method did its work with defaults', () => {
  const kit = new fetchnode.FetchKitV8();
  const cases = [
    [() => kit.getFileCathePath(5), 'invalid param.param must be string'],
    [() => kit.trialSpeedUp(-1), 'invalid param.param must be uint32'],
    [() => kit.setNetType(1.5), 'invalid param.param must be int32'],
    [() => kit.rptErrMsg('x', 'm', false, 1), 'invalid param.param must be int64_t'],
    [() => kit.rptErrMsg(1, 'm', 'no', 1), 'invalid param.param must be bool'],
    [() => kit.createDownloadTask(1, 1, 'n', '/tmp', 'k', 'http://127.0.0.1:9/x', '', '', 0, false, 5),
      'invalid param.param must be object'],
  ];
  for (const [call, message] of cases) assert.throws(call, { message });
  // Missing request headers create nothing.
  assert.strictEqual(kit.createDownloadTask(1, 1, 'n', '/tmp', 'k', 'u', '', '', 0, false), undefined);
  assert.strictEqual(kit.getFileCathePath(null), '');
});

test('the single-instance event exists as a lock file while the add-on is loaded', () => {
  const base = process.env.XDG_RUNTIME_DIR || '/tmp';
  const folder = path.join(base, `cirrola-events-${process.getuid()}`);
  assert.ok(fs.existsSync(path.join(folder, '{E835F74D-3CF4-495A-9AFA-3101E840169E}.lock')));
});

test('forceQuit ends the script process with code 0 at once', async () => {
  const s = new Script();
  s.child.stdin.write(JSON.stringify({ op: 'forceQuit', seq: 1 }) + '\n');
  assert.deepStrictEqual(await s.exited, { code: 0, signal: null });
  assert.ok(!s.events.some((e) => e.ev === 'done'));
});

let root;
let nginx;
before(async () => {
  root = makeDir('api-www');
  fs.writeFileSync(path.join(root, 'f.bin'), bytes(8 * MB, 11));
  nginx = await startNginx(root, '1m');
});
after(async () => {
  await nginx.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

test('speedUp asks the script to restart each running task, in UTF-8', async () => {
  const dir = makeDir('speedup');
  const s = new Script();
  await s.call('init', { cacheDir: dir });
  const id = await s.call('create', {
    args: taskArgs({ size: 8 * MB, name: 'f.bin', dir, key: 'k-speed', url: nginx.url('/slow/f.bin') }),
  });
  await s.call('start', { id });
  await s.waitFor((e) => e.ev === 'progress' && e.id === id);
  await s.call('speedUp');
  const fin = await s.finishOf(id);
  assert.strictEqual(fin.code, 30501);
  assert.strictEqual(fin.message, '会员加速启动重试');
  assert.strictEqual(fin.path, '');
  // The restart settles the task: the script ends by itself.
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('engine log lines reach traceLog in the add-ons\' line format', async () => {
  const dir = makeDir('logs');
  const s = new Script();
  await s.call('init', { cacheDir: dir });
  await s.call('logs', { on: true });
  const id = await s.call('create', {
    args: taskArgs({ size: 8 * MB, name: 'f.bin', dir, key: 'k-log', url: nginx.url('/f.bin?token=secret') }),
  });
  await s.call('start', { id });
  await s.finishOf(id);
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  const lines = s.events.filter((e) => e.ev === 'log').map((e) => e.line);
  assert.ok(lines.length > 0);
  for (const line of lines) {
    const f = line.split('\t');
    assert.ok(f.length >= 6, line);
    assert.match(f[0], /^[123]$/);
    assert.ok(['RSSDKOG_ERROR', 'RSSDKOG_WARNING', 'RSSDKOG_DEBUG'].includes(f[1]), line);
    assert.match(f[3], /^\d+$/);
    assert.match(f[4], /^\d+$/);
    assert.ok(Buffer.byteLength(line) <= 2047);
    assert.ok(!line.includes('secret'), line);
  }
  assert.ok(lines.some((l) => l.includes('finish doTask key=k-log')));
  fs.rmSync(dir, { recursive: true, force: true });
});

test('collecting a second delegate object clears only the handlers it set', async () => {
  const dir = makeDir('gc');
  const s = new Script({ gc: true });
  await s.call('init', { cacheDir: dir });
  await s.call('strayDelegate');
  await s.call('gc');
  await s.call('gc');
  const id = await s.call('create', {
    args: taskArgs({ size: 8 * MB, name: 'f.bin', dir, key: 'k-gc', url: nginx.url('/slow/f.bin') }),
  });
  await s.call('start', { id });
  const fin = await s.finishOf(id);
  assert.strictEqual(fin.code, 0, fin.message);
  assert.deepStrictEqual(await s.end(), { code: 0, signal: null });
  // The stray object's progress handler went with it; the first object's
  // finish handler stayed.
  assert.ok(!s.events.some((e) => e.ev === 'strayProgress'));
  assert.ok(!s.events.some((e) => e.ev === 'progress'));
  fs.rmSync(dir, { recursive: true, force: true });
});
