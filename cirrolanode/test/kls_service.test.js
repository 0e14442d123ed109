'use strict';
// The network-service object against the loopback drive service: the
// application description, configuration, raw requests, login and push
// events as the scripts receive them.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { addon, waitFor, Calls, startService, connectedSdk, received } = require('./kls_helpers');

let service;
before(async () => { service = await startService(); });
after(async () => { await service.stop(); });
beforeEach(() => {
  service.cases = []; service.received = []; service.pushEvents = [];
  service.login = null; service.pushRegister = null; service.config = { cookie: 'c1', config: {} };
});

const b64 = (s) => Buffer.from(s, 'latin1').toString('base64');
const fromB64 = (s) => Buffer.from(s, 'base64');

test('init sends the description the AppInfoObject holds', async () => {
  const info = new addon.AppInfoObject();
  info.SetAppId(7.9);
  info.SetAppType(4294967297);
  info.SetAppVersion('1.2\u00003');
  info.SetChannel('chännel');
  info.SetAppKey('not hex at all');
  connectedSdk(service, info);
  const [first] = await waitFor(() => received(service, '/kls/config').length && received(service, '/kls/config'), 'a configuration fetch');
  assert.equal(first.config.appId, 7);
  assert.equal(first.config.appType, 1);
  assert.equal(first.config.appVersion, '1.2', 'text cut at its NUL');
  assert.equal(first.config.channel, 'chännel');

  // init again with changed values: the SDK gets the current ones.
  info.SetAppId(-1);
  service.received = [];
  const sdk = connectedSdk(service, info);
  info.SetAppId(12);
  sdk.init(info);
  const fetches = await waitFor(() => received(service, '/kls/config').length === 2 && received(service, '/kls/config'),
    'two more configuration fetches');
  assert.deepEqual(fetches.map((f) => f.config.appId).sort((a, b) => a - b), [-1, 12]);
});

test('a fresh AppInfoObject initialises with zero ids and empty texts', async () => {
  connectedSdk(service, new addon.AppInfoObject());
  const fetch = await waitFor(() => received(service, '/kls/config')[0], 'a configuration fetch');
  assert.equal(fetch.config.appId, 0);
  assert.equal(fetch.config.appType, 0);
  assert.equal(fetch.config.appVersion, '');
  assert.equal(fetch.config.channel, '');
});

test('setDebugIP passes the low 16 bits of the port', async () => {
  const sdk = new addon.KlsSDKJSObject();
  sdk.setDebugIP('127.0.0.1', service.port + 65536 * 3);
  sdk.init(new addon.AppInfoObject());
  await waitFor(() => received(service, '/kls/config')[0], 'a configuration fetch at the port');
});

test('getConfigFromLocal shows the configuration fetched from the service, keys ascending', async () => {
  service.config = { cookie: 'k', config: { zeta: { b: '2', a: '1' }, alpha: { only: '' } } };
  const sdk = connectedSdk(service);
  const config = await waitFor(() => { const c = sdk.getConfigFromLocal(); return Object.keys(c).length && c; }, 'configuration');
  assert.deepEqual(config, { alpha: { only: '' }, zeta: { a: '1', b: '2' } });
  assert.deepEqual(Object.keys(config), ['alpha', 'zeta']);
  assert.deepEqual(Object.keys(config.zeta), ['a', 'b']);
  assert.equal(sdk.clearConfigCookie(), undefined);
});

function send(sdk, command, bytes) {
  return new Promise((resolve) => sdk.sendRequest(command, bytes, (...args) => resolve(args)));
}

test('sendRequest delivers (code, Buffer, length) of the answer', async () => {
  const sdk = connectedSdk(service);
  service.cases.push({ times: 1, command: '*', action: 'raw', hex: '0a0b0c00ff' });
  const [code, buffer, length] = await send(sdk, 'cirrola.disk.2201', Buffer.from([1, 2, 3]));
  assert.equal(code, 0);
  assert.ok(Buffer.isBuffer(buffer));
  assert.equal(buffer.toString('hex'), '0a0b0c00ff');
  assert.equal(length, 5);
  const seen = received(service, undefined).filter((r) => r.name === 'cirrola.disk.2201');
  assert.equal(seen.length, 1);
  assert.equal(seen[0].hex, '010203');
});

test('an empty Buffer sends a request of length 0; a failure comes as a code with no bytes', async () => {
  const sdk = connectedSdk(service);
  service.cases.push({ times: 1, command: '*', action: 'kls', klsCode: 77, klsDesc: 'refused here' });
  const [code, buffer, length] = await send(sdk, 'cirrola.disk.2202', Buffer.alloc(0));
  assert.notEqual(code, 0);
  assert.equal(buffer.length, 0);
  assert.equal(length, 0);
  assert.equal(service.received.find((r) => r.name === 'cirrola.disk.2202').length, 0);
});

test('two requests in a row each get their own answer; after destroy requests still go out', async () => {
  const sdk = connectedSdk(service);
  sdk.destroy();
  service.cases.push({ times: 1, name: 'cirrola.disk.1', action: 'raw', hex: '01' });
  service.cases.push({ times: 1, name: 'cirrola.disk.2', action: 'raw', hex: '0202' });
  const [a, b] = await Promise.all([send(sdk, 'cirrola.disk.1', Buffer.from('x')), send(sdk, 'cirrola.disk.2', Buffer.from('y'))]);
  assert.deepEqual([a[0], a[1].toString('hex'), a[2]], [0, '01', 1]);
  assert.deepEqual([b[0], b[1].toString('hex'), b[2]], [0, '0202', 2]);
});

test('a held request ends with a cancelled failure after cancelRequest(-1) is ignored and reset cancels', async () => {
  const sdk = connectedSdk(service);
  service.cases.push({ times: 1, command: '*', action: 'silence' });
  const answer = send(sdk, 'cirrola.disk.3', Buffer.from('z'));
  await waitFor(() => service.received.find((r) => r.name === 'cirrola.disk.3'), 'the held request');
  sdk.cancelRequest(-1);  // no such id
  sdk.reset(false);
  const [code, buffer] = await answer;
  assert.notEqual(code, 0);
  assert.equal(buffer.length, 0);
});

function loginCalls() {
  const calls = new Calls();
  return { calls, fns: [calls.fn('succeed'), calls.fn('fail'), calls.fn('notice'), calls.fn('noticeValue')] };
}

test('login success: notices, then the first function with the value and the login information', async () => {
  const sdk = connectedSdk(service);
  service.login = { result: 'succeed', value: 5,
    info: { 5: b64('name\u0000rest'), 26: b64('\u0000\u00ff\u0010'), 7: b64('') },
    notices: [{ text: 'n1' }, { text: 'n2', value: 9007199254740991 }] };
  const { calls, fns } = loginCalls();
  const manager = sdk.getLoginManager();
  assert.equal(manager.login('the ticket', ...fns), 0);
  const n1 = await calls.next('notice');
  assert.equal(n1.name, 'notice');
  assert.deepEqual(n1.args, ['n1']);
  assert.equal(n1.self, globalThis);
  const n2 = await calls.next('notice with value');
  assert.deepEqual([n2.name, ...n2.args], ['noticeValue', 'n2', 9007199254740991]);
  const ok = await calls.next('success');
  assert.equal(ok.name, 'succeed');
  assert.equal(ok.args[0], 5);
  assert.deepEqual(ok.args[1], { 5: 'name', 7: '', 26: '00FF10' });
  const sent = received(service, '/kls/login')[0].login;
  assert.equal(fromB64(sent.ticket).toString(), 'the ticket');
});

test('login failure: the second function gets an AppInfo error object with the record', async () => {
  const sdk = connectedSdk(service);
  service.login = { result: 'fail',
    error: { sdkCode: -1, klsCode: 2, bizCode: 3, sdkDesc: 'sdk', klsDesc: 'kls\u0000cut', bizDesc: 'bïz',
      cloudKlsCode: 4, cloudKlsSubCode: -5, cloudKlsDesc: 'cloud', cloudKlsSubDesc: 'sub', extraDesc: 'hidden' },
    info: { 23: b64('\u00ab') } };
  const { calls, fns } = loginCalls();
  sdk.getLoginManager().login('t', ...fns);
  const fail = await calls.next('failure');
  assert.equal(fail.name, 'fail');
  const [e, info] = fail.args;
  assert.ok(e instanceof addon.KlsErrorInfoJS);
  assert.equal(e.constructor.name, 'AppInfo');
  assert.deepEqual([e.GetSdkCode(), e.GetKlsCode(), e.GetBizCode(), e.GetcloudKlsCode(), e.GetcloudKlsSubCode()], [-1, 2, 3, 4, -5]);
  assert.deepEqual([e.GetSdkDesc(), e.GetKlsDesc(), e.GetBizDesc(), e.GetCloudKlsDesc(), e.GetCloudKlsSubDesc()],
    ['sdk', 'kls', 'bïz', 'cloud', 'sub']);
  assert.deepEqual(info, { 23: 'AB' });
});

test('loginMap decodes the byte kinds and keeps text kinds as they are', async () => {
  const sdk = connectedSdk(service);
  const { calls, fns } = loginCalls();
  const result = sdk.getLoginManager().loginMap({ 23: 'aB0f', 26: 'abc', 27: 'zz41', 5: 'plain text', x: 'first', y: 'last' }, ...fns);
  assert.equal(result, 0);
  assert.equal((await calls.next('success')).name, 'succeed');
  const info = received(service, '/kls/login')[0].login.info;
  assert.equal(fromB64(info[23]).toString('hex'), 'ab0f');
  assert.equal(fromB64(info[26]).toString('hex'), 'ab', 'the unpaired digit is dropped');
  assert.equal(fromB64(info[27]).toString('hex'), '0041', 'a character that is no digit counts as 0');
  assert.equal(fromB64(info[5]).toString(), 'plain text');
  assert.equal(fromB64(info[0]).toString(), 'last', 'names that are no number are kind 0, the last one kept');
});

test('an event of an earlier login that is still queued reaches the functions of the later login', async () => {
  const sdk = connectedSdk(service);
  service.login = { result: 'succeed', value: 1, info: {}, notices: [] };
  const manager = sdk.getLoginManager();
  const first = loginCalls();
  const second = loginCalls();
  manager.login('a', ...first.fns);
  manager.login('b', ...second.fns);  // replaces the functions before any event ran
  await second.calls.next('first outcome');
  await second.calls.next('second outcome');
  assert.equal(first.calls.list.length, 0);
});

function pushCalls() {
  const calls = new Calls();
  return { calls, fns: [calls.fn('notice'), calls.fn('error'), calls.fn('timeout'), calls.fn('texts')] };
}

test('registerPush sends the record and push events reach their functions in order', async () => {
  const sdk = connectedSdk(service);
  const pushInfo = new addon.KlsPushInfoObject();
  pushInfo.SetRegisterSence(3);
  pushInfo.SetDeviceToken('device-1');
  pushInfo.SetPushTemplate('tpl\u0000x');
  pushInfo.SetEnablePush(false);
  pushInfo.SetDisableDetail(true);
  const { calls, fns } = pushCalls();
  sdk.registerPush(pushInfo, ...fns);
  pushInfo.SetDeviceToken('changed later');
  const reg = await waitFor(() => received(service, '/kls/push/register')[0], 'the registration');
  assert.deepEqual(reg.push, { scene: 3, deviceToken: 'device-1', pushTemplate: 'tpl', enablePush: false, disableDetail: true });

  service.pushEvents.push({ kind: 'texts', first: 'A', second: 'B' }, { kind: 'notice' },
    { kind: 'texts', first: '', second: '' },
    { kind: 'error', error: { sdkCode: 11, klsDesc: 'push failed', cloudKlsSubCode: -2 } });
  service.flushPush();
  const texts = await calls.next('texts');
  assert.deepEqual([texts.name, ...texts.args], ['texts', 'B', 'A']);
  const notice = await calls.next('notice');
  assert.deepEqual([notice.name, notice.args.length, notice.self === globalThis], ['notice', 0, true]);
  const empty = await calls.next('empty texts');
  assert.deepEqual(empty.args, ['', '']);
  const error = await calls.next('error');
  assert.equal(error.name, 'error');
  const e = error.args[0];
  assert.equal(e.constructor.name, 'AppInfo');
  assert.deepEqual([e.GetSdkCode(), e.GetKlsDesc(), e.GetcloudKlsSubCode()], [11, 'push failed', -2]);
  sdk.reset(true);  // stops the push fetch loop
});

test('a refused registration reaches the second function; setPushCallback replaces the functions', async () => {
  const sdk = connectedSdk(service);
  service.pushRegister = { ok: false, error: { klsCode: 403, klsDesc: 'no push for you' } };
  const old = pushCalls();
  const now = pushCalls();
  sdk.registerPush(new addon.KlsPushInfoObject(), ...old.fns);
  sdk.setPushCallback(...now.fns);
  const error = await now.calls.next('registration failure');
  assert.equal(error.name, 'error');
  assert.deepEqual([error.args[0].GetKlsCode(), error.args[0].GetKlsDesc()], [403, 'no push for you']);
  assert.equal(old.calls.list.length, 0);
  const fresh = received(service, '/kls/push/register')[0].push;
  assert.deepEqual(fresh, { scene: 0, deviceToken: '', pushTemplate: '', enablePush: true, disableDetail: false });
});
