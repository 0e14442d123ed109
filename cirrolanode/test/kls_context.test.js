'use strict';
// The SDK contexts. CirrolaContextV8 and CirrolaGlobalContextV8 as scripts
// see them in cirrolanode; the contexts' answers, requests and trace lines
// through the test hooks, which call them from threads of their own as the
// cloud-drive SDK does. The first tests rely on running before any
// CirrolaContextV8 exists in this process.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { addonPath, load } = require('../../testing/addons');
const { addon, waitFor, Calls, startService } = require('./kls_helpers');

const hooks = load('kls_testhooks');
let service;
before(async () => { service = await startService(); });
after(async () => { await service.stop(); });

const contextSend = (command, bytes) =>
  new Promise((resolve) => hooks.contextSendRequest(command, bytes, (code, buffer) => resolve([code, buffer])));

function boundKls() {
  const kls = new hooks.KlsSDKJSObject();
  kls.setDebugIP('127.0.0.1', service.port);
  kls.init(new hooks.AppInfoObject());
  return kls;
}

test('a request before any CirrolaContextV8 exists completes with 510005 and no bytes', async () => {
  hooks.registerContext({});
  const [code, buffer] = await contextSend('cirrola.disk.2201', Buffer.from('x'));
  assert.equal(code, 510005);
  assert.equal(buffer.length, 0);
});

test('the contexts come first among the exports, with their methods in order', () => {
  assert.deepEqual(Object.keys(addon).slice(0, 2), ['CirrolaContextV8', 'CirrolaGlobalContextV8']);
  const methods = (C) => Object.getOwnPropertyNames(C.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(methods(addon.CirrolaContextV8), ['getCachePath', 'getDocumentPath', 'getDeviceName',
    'getDeviceInfo', 'getScreenSize', 'getWifiBssid', 'getNetworkType', 'getNetworkStatus', 'getPlatform', 'getUin',
    'getLoginType', 'getOpenID', 'getOpenKey', 'getAccessToken', 'getRefreshToken', 'netServiceCrashReport',
    'parseNoteContent', 'SetKlsSDK']);
  assert.equal(addon.CirrolaContextV8.prototype.getUin.name, 'getUin');
  assert.deepEqual(methods(addon.CirrolaGlobalContextV8), ['traceLog']);
  assert.ok(addon.CirrolaContextV8() instanceof addon.CirrolaContextV8);
  assert.ok(addon.CirrolaGlobalContextV8() instanceof addon.CirrolaGlobalContextV8);
});

test('wrong arguments of the context classes are answered with their texts', () => {
  const context = new addon.CirrolaContextV8();
  for (const name of ['getCachePath', 'getUin', 'parseNoteContent', 'netServiceCrashReport']) {
    assert.equal(context[name](() => 1), undefined);
    assert.throws(() => context[name]('not a function'), { message: 'invalid parameter[0]:must be function' });
    assert.throws(() => context[name](), { message: 'invalid parameter[0]:must be function' });
  }
  for (const bad of [5, {}, new addon.CirrolaContextV8(), undefined, new hooks.KlsSDKJSObject()]) {
    assert.throws(() => context.SetKlsSDK(bad), { message: 'param must be KlsSDKV8 Object' });
  }
  assert.equal(context.SetKlsSDK(new addon.KlsSDKJSObject()), undefined);
  const global = new addon.CirrolaGlobalContextV8();
  assert.throws(() => global.traceLog(3), { message: "the arguments type don't match" });
  assert.equal(global.traceLog(() => {}), undefined);
  assert.throws(() => addon.CirrolaContextV8.prototype.getUin.call({}, () => {}), TypeError);
});

test('a fresh context answers 0 and empty texts; values written on another thread come back', () => {
  hooks.registerContext(new hooks.CirrolaContextV8());
  assert.deepEqual(hooks.contextValues(), { uin: 0, teamUin: 0, buzzType: 0, cachePath: '', documentPath: '',
    accessToken: '', networkType: 0, loginType: 0, note: '', screen: '0x0' });
  hooks.setContextValues({ uin: 12345678901, teamUin: -42, buzzType: 3, cachePath: '/tmp/cache dir' });
  const values = hooks.contextValues();
  assert.deepEqual([values.uin, values.teamUin, values.buzzType, values.cachePath], [12345678901, -42, 3, '/tmp/cache dir']);
});

test('requests go through the process-wide sender: 510005 until SetKlsSDK, then to the service', async () => {
  const context = new hooks.CirrolaContextV8();
  hooks.registerContext(context);
  assert.equal((await contextSend('cirrola.disk.2201', Buffer.alloc(0)))[0], 510005);

  const kls = boundKls();
  context.SetKlsSDK(kls);
  service.cases.push({ times: 1, name: 'cirrola.disk.2201', action: 'raw', hex: '0aff' });
  const [code, buffer] = await contextSend('cirrola.disk.2201', Buffer.from([8, 1]));
  assert.equal(code, 0);
  assert.equal(buffer.toString('hex'), '0aff');
  const seen = service.received.filter((r) => r.name === 'cirrola.disk.2201');
  assert.equal(seen.at(-1).hex, '0801');

  assert.throws(() => context.SetKlsSDK(5), { message: 'param must be KlsSDKV8 Object' });
  service.cases.push({ times: 1, name: 'cirrola.disk.2201', action: 'raw', hex: '01' });
  assert.equal((await contextSend('cirrola.disk.2201', Buffer.from([1])))[0], 0, 'the binding stays');
});

test('a new CirrolaContextV8 unbinds the process until SetKlsSDK, on whichever object it is called', async () => {
  const first = new hooks.CirrolaContextV8();
  hooks.registerContext(first);
  const kls = boundKls();
  first.SetKlsSDK(kls);
  const second = new hooks.CirrolaContextV8();  // replaces the sender
  assert.equal((await contextSend('cirrola.disk.2201', Buffer.from([1])))[0], 510005);
  first.SetKlsSDK(kls);  // binds the current sender, the one the second object made
  service.cases.push({ times: 1, name: 'cirrola.disk.2201', action: 'raw', hex: '02' });
  const [code, buffer] = await contextSend('cirrola.disk.2201', Buffer.from([1]));
  assert.deepEqual([code, buffer.toString('hex')], [0, '02']);
  assert.ok(second);
});

test('start-up order: the cloud-drive SDK sends over the registered context through the bound KlsSDK', async () => {
  const kls = new hooks.KlsSDKJSObject();
  kls.setDebugIP('127.0.0.1', service.port);
  const info = new hooks.AppInfoObject();
  info.SetAppId(1001);
  kls.init(info);
  const context = new hooks.CirrolaContextV8();
  context.SetKlsSDK(kls);
  hooks.registerContext(context);
  hooks.setContextValues({ uin: 5, teamUin: 0, buzzType: 7, cachePath: '' });
  service.received = [];
  const [code, count] = await new Promise((resolve) => hooks.sdkSubItemCount(31, 'root-dir', (...a) => resolve(a)));
  assert.deepEqual([code, count], [0, 0]);
  const request = service.received.find((r) => r.path === undefined && r.envelope);
  assert.ok(request, JSON.stringify(service.received));
  assert.match(request.name, /^cirrola\.[a-z_]+\.\d+$/);
  assert.equal(request.envelope.reqmsg_body.ext_req_head.buss_type, 7);
});

test('cancelAllRequest leaves a request in flight to end normally', async () => {
  const context = new hooks.CirrolaContextV8();
  hooks.registerContext(context);
  context.SetKlsSDK(boundKls());
  service.cases.push({ times: 1, name: 'cirrola.disk.2206', action: 'silence', delayMs: 200 });
  const pending = contextSend('cirrola.disk.2206', Buffer.alloc(0));
  await waitFor(() => service.received.find((r) => r.name === 'cirrola.disk.2206'), 'the held request');
  hooks.contextValues();  // calls cancelAllRequest among the rest
  const [code, buffer] = await pending;
  assert.equal(code, 0);
  assert.ok(buffer.length > 0, 'the answer of the late reply');
});

test('trace lines from SDK threads reach the sink with their level, in order per thread', async () => {
  const global = new hooks.CirrolaGlobalContextV8();
  const calls = new Calls();
  global.traceLog(calls.fn('sink'));
  hooks.registerGlobalContext(global);
  hooks.traceFromThreads(3, 40, 3);
  await waitFor(() => calls.list.length === 120, '120 trace lines');
  const perThread = [[], [], []];
  for (const c of calls.list) {
    assert.equal(c.args.length, 2);
    assert.equal(c.args[1], 3);
    assert.equal(c.self, globalThis);
    const [t, i] = c.args[0].slice(1).split(' ').map(Number);
    perThread[t].push(i);
  }
  for (const list of perThread) assert.deepEqual(list, Array.from({ length: 40 }, (_, i) => i));
});

test('lines queued before traceLog(g) go to g; a replaced context still delivers its queued lines', async () => {
  const global = new hooks.CirrolaGlobalContextV8();
  const f = new Calls();
  const g = new Calls();
  global.traceLog(f.fn('f'));
  hooks.registerGlobalContext(global);
  hooks.traceFromThreads(1, 5, 1);
  global.traceLog(g.fn('g'));                              // before any line was delivered
  hooks.registerGlobalContext(new hooks.CirrolaGlobalContextV8());  // lets the first context go
  await waitFor(() => g.list.length === 5, 'five lines at g');
  assert.equal(f.list.length, 0);
  assert.deepEqual(g.list.map((c) => c.args[0]), ['t0 0', 't0 1', 't0 2', 't0 3', 't0 4']);
});

test('lines of the empty form, of a plain object or of a context without sink reach no script', () => {
  const script = `
    const hooks = require(${JSON.stringify(addonPath('kls_testhooks'))});
    let called = 0;
    const withSink = new hooks.CirrolaGlobalContextV8();
    withSink.traceLog(() => { called++; });
    hooks.registerGlobalContext(undefined);
    hooks.traceFromThreads(1, 1, 0);
    hooks.registerGlobalContext({ traceLog() { called++; } });
    hooks.traceFromThreads(1, 1, 0);
    hooks.registerGlobalContext(new hooks.CirrolaGlobalContextV8());
    hooks.traceFromThreads(1, 1, 0);
    setTimeout(() => console.log('CALLED ' + called), 200);`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n').filter(Boolean);
  assert.deepEqual(lines.filter((l) => l === 't0 0').length, 3, 'every line is written to standard output');
  assert.ok(lines.includes('CALLED 0'));
});

test('a context the SDK lets go on its own thread releases its script object', () => {
  const script = `
    const hooks = require(${JSON.stringify(addonPath('kls_testhooks'))});
    let collected = false;
    const registry = new FinalizationRegistry(() => { collected = true; });
    (() => {
      const c = new hooks.CirrolaContextV8();
      registry.register(c, 'c');
      hooks.registerContext(c);
    })();
    global.gc();
    const heldWhileRegistered = !collected;
    hooks.releaseContext();
    const deadline = Date.now() + 10000;
    (function poll() {
      global.gc();
      if (collected) { console.log(heldWhileRegistered ? 'held then collected' : 'collected too early'); return; }
      if (Date.now() > deadline) { console.log('leaked'); return; }
      setTimeout(poll, 10);
    })();`;
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  const out = r.stdout.split('\n');
  assert.ok(out.includes('held then collected'), r.stdout);
  assert.ok(out.includes('CirrolaContext construct') && out.includes('CirrolaContext ~construct'));
});
