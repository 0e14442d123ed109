'use strict';
// CirrolaSDKV8: the class and its method order, the argument rules of the
// drive method frame, the result delivery and the account methods. Requests
// travel the real road: SDK stand-in, request sender, network-service SDK,
// loopback drive service with its in-memory drive.
const test = require('node:test');
const assert = require('node:assert');
const { METHOD_ORDER, hooks, skip, call, callThrowing, startService, sent, loadIfBuilt } = require('./drive_fixture');

const ID = 31;
let env;
let sdk;
let M;

test.before(async () => {
  if (skip) return;
  env = await startService();
  hooks.useLoopback(ID, env.port);
  M = hooks;
  sdk = new M.CirrolaSDKV8(ID);
});
test.after(async () => {
  if (env) await env.service.stop();
});

const fileOf = (id) => { const f = new M.FileItem(); f.set_file_id(id); return f; };
const dirOf = (key) => { const d = new M.DirItem(); d.set_dir_key(key); return d; };
const b64 = (hexText) => Buffer.from(hexText, 'hex').toString('base64');
// Resolves once every request started before it has been answered (the
// SDK's worker answers in order), so the service's log is complete.
const settle = () => call(sdk, 'fetchDirSubItemCount', '01');

test('methods are registered at their places in the fixed order, none without its operation', { skip }, () => {
  const real = loadIfBuilt('cirrolanode');
  for (const mod of [hooks, real].filter((m) => m && m.CirrolaSDKV8)) {
    const names = Object.getOwnPropertyNames(mod.CirrolaSDKV8.prototype).filter((n) => n !== 'constructor');
    const positions = names.map((n) => METHOD_ORDER.indexOf(n));
    assert.ok(positions.every((p) => p >= 0), 'every method is one of the class');
    assert.deepStrictEqual([...positions].sort((a, b) => a - b), positions, 'in registration order');
    for (const n of ['destroy', 'version', 'copyDirFile', 'moveDirFile', 'deleteDirFile', 'createDirReqRsp',
      'restoreRecycleItem', 'fetchDir', 'fetchAllZeroSizeFiles', 'setTeamUin', 'callback', 'setCachePath']) {
      assert.ok(names.includes(n), n);
    }
  }
  const real2 = real && Object.keys(real);
  if (real2 && real2.includes('MsgHead')) {
    assert.ok(real2.indexOf('CirrolaSDKV8') < real2.indexOf('MsgHead'), 'drive class before the message classes');
    assert.strictEqual(real2[real2.indexOf('MsgHead') + 703], 'AppealList', 'the 704 message classes in a row');
  }
  if (real2 && ['CirrolaContextV8', 'CirrolaGlobalContextV8', 'KlsSDKJSObject'].every((n) => real2.includes(n))) {
    assert.strictEqual(real2.length, 712);
    assert.ok(real2.every((n) => typeof real[n] === 'function'));
  }
});

test('construction takes the id as a 32-bit integer; a plain call constructs too', { skip }, async () => {
  env.drive.reset();
  // Only instance 31 has a context; the others answer "no context" (510005).
  const cases = [[31, 0], [31.9, 0], [4294967327, 0], [-1, 510005], ['31', 510005], [undefined, 510005]];
  for (const [id, code] of cases) {
    const o = id === undefined ? new M.CirrolaSDKV8() : new M.CirrolaSDKV8(id);
    const [got] = await call(o, 'fetchDirSubItemCount', '01');
    assert.strictEqual(got, code, `id ${id}`);
  }
  const plain = M.CirrolaSDKV8(31, 6);
  assert.ok(plain instanceof M.CirrolaSDKV8);
  assert.deepStrictEqual(await call(plain, 'fetchDirSubItemCount', '01'), [0, 0]);
  plain.destroy();
  assert.deepStrictEqual(await call(plain, 'fetchDirSubItemCount', '01'), [0, 0], 'still works after destroy');
  assert.strictEqual(sdk.version('x', 1), '1.0.1');
});

test('argument kinds: wrong types throw their text, take their default and the operation still starts', { skip }, async () => {
  env.drive.reset();
  env.service.received.length = 0;
  const small = env.drive.addFile('01', 'small', 1);
  env.drive.addFile('01', 'zero', 0);
  env.drive.addFile('01', 'two', 2);
  await call(sdk, 'fetchDirFileList', '01');  // fills the local store

  // string: a number throws and sends the empty key (the drive has no such folder).
  assert.deepStrictEqual(await callThrowing(sdk, 'fetchDir', 'invalid param.param must be string', 5), [1020]);
  for (const none of [undefined, null]) assert.deepStrictEqual(await call(sdk, 'fetchDir', none), [1020]);
  // hex string: converted to bytes; plain string: passed as UTF-8, cut at a NUL.
  const made = await call(sdk, 'createDir', '01', 'ab\u0000cd');
  assert.strictEqual(made[0], 0);
  assert.strictEqual(made[1].dir_name(), 'ab');
  await call(sdk, 'fetchFile', '0a0b', '0a0b');
  const q = sent(env.service, 2206).pop().diskfilebatchquerymsgreq_body.file_list[0];
  assert.strictEqual(q.pdir_key, b64('0a0b'));
  assert.strictEqual(q.file_id, '0a0b');
  // int64: fraction dropped; a string throws and passes 0.
  let got = await call(sdk, 'fetchLargeFiles', 1.9);
  assert.deepStrictEqual(got[1].map((f) => f.filename()).sort(), ['small', 'two']);
  got = await callThrowing(sdk, 'fetchLargeFiles', 'invalid param.param must be int64_t', 'x');
  assert.strictEqual(got[1].length, 3);
  // bool: a string throws and passes false.
  await callThrowing(sdk, 'starFile', 'invalid param.param must be bool', [fileOf(small)], 'yes');
  assert.strictEqual(sent(env.service, 2625).pop().diskfilestarsetmsgreq_body.add_star, false);
  // converted at the call: "7" throws and passes 7; 2147483648 passes -2147483648; undefined passes 0.
  const ops = [['7', 7, true], [2147483648, -2147483648, true], [undefined, 0, false], [5, 5, false]];
  for (const [arg, op, throws] of ops) {
    if (throws) await callThrowing(sdk, 'notifyUserOperate', 'invalid param.param must be int32', arg, [fileOf(small)]);
    else await call(sdk, 'notifyUserOperate', arg, [fileOf(small)]);
    assert.strictEqual(env.drive.lastNotify.op, op, String(arg));
  }
  assert.deepStrictEqual(env.drive.lastNotify.files, [small]);
});

test('arrays: missing, null and non-arrays give empty lists; elements keep their order', { skip }, async () => {
  env.drive.reset();
  env.service.received.length = 0;
  const a = env.drive.addFile('01', 'a', 1);
  const b = env.drive.addFile('01', 'b', 1);
  const c = env.drive.addFile('01', 'c', 1);
  await call(sdk, 'copyDirFile', null, [fileOf(a)], '', '');
  await callThrowing(sdk, 'moveDirFile', 'invalid param.param must be array', 42, [], '', '01');
  const [code, files] = await call(sdk, 'fetchFileInfo', [fileOf(c), fileOf(a), fileOf(b)]);
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(files.file_list().map((f) => f.file_id()), [c, a, b]);
  await call(sdk, 'fetchFileInfo', null);
  await callThrowing(sdk, 'fetchFileInfo', 'invalid param.param must be array', 'files');
  const copy = sent(env.service, 2631)[0].diskdirfilebatchcopymsgreq_body;
  assert.strictEqual((copy.dir_list || []).length, 0);
  assert.strictEqual(copy.file_list.length, 1);
  assert.strictEqual(copy.dst_pdir_key, '');
  const move = sent(env.service, 2618)[0].diskdirfilebatchmovemsgreq_body;
  assert.strictEqual((move.dir_list || []).length, 0);
  const queries = sent(env.service, 2206).map((r) => (r.diskfilebatchquerymsgreq_body.file_list || []).length);
  assert.deepStrictEqual(queries, [3, 0, 0]);
});

test('messages: missing ones return at once; other classes throw; nothing starts', { skip }, async () => {
  env.drive.reset();
  env.service.received.length = 0;
  let called = 0;
  const fn = () => { called += 1; };
  assert.strictEqual(sdk.modifyDir(dirOf('01'), undefined, fn), undefined);
  assert.strictEqual(sdk.fetchRecycleList(null, fn), undefined);
  assert.throws(() => sdk.modifyDir({}, dirOf('01'), fn), { message: 'invalid param.param must be object' });
  assert.throws(() => sdk.copyFileToDir(dirOf('01'), '01', fn), { message: 'invalid param.param must be object' });
  // An element of another class ends the method with the array's text.
  assert.throws(() => sdk.deleteDirFile([fileOf('x')], [], fn), { message: 'invalid param.param must be array' });
  // Two failing arguments: the later one's text, and the operation starts.
  const got = await callThrowing(sdk, 'copyDirFile', 'invalid param.param must be string', 1, 2, 3, 4);
  assert.deepStrictEqual(got, [0, 0, 0, false]);
  await settle();
  assert.strictEqual(called, 0);
  assert.deepStrictEqual(env.service.received.map((e) => e.command), [2631, 2222]);
});

test('function argument: a non-function throws, the operation runs and nothing is called', { skip }, async () => {
  env.drive.reset();
  env.service.received.length = 0;
  assert.throws(() => sdk.deleteDirFile([], [], 42), { message: 'invalid param.param must be function' });
  sdk.deleteDirFile([], []);  // no function at all: no error
  await settle();
  assert.deepStrictEqual(env.service.received.map((e) => e.command), [2509, 2509, 2222]);
});

test('results: counts by kind, absent messages and lists, failure codes alone', { skip }, async () => {
  hooks.scriptAnswer(ID, 'deleteDirFile', 0, 4294967295, 3);
  assert.deepStrictEqual(await call(sdk, 'deleteDirFile', [], []), [0, 4294967295, 3]);
  hooks.scriptAnswer(ID, 'moveDirFile', 0, 4294967295, 2147483648);
  assert.deepStrictEqual(await call(sdk, 'moveDirFile', [], [], '', ''), [0, -1, -2147483648]);
  hooks.scriptAnswer(ID, 'copyDirFile', 0, 4294967295, 1);
  assert.deepStrictEqual(await call(sdk, 'copyDirFile', [], [], '', ''), [0, -1, 1, true]);
  hooks.scriptAnswer(ID, 'deleteDirFile', 510004, 1, 1);
  assert.deepStrictEqual(await call(sdk, 'deleteDirFile', [], []), [510004]);
  hooks.scriptAnswer(ID, 'fetchDir', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchDir', '01'), [0, null]);
  hooks.scriptAnswer(ID, 'copyFileListToDir', 0);
  assert.deepStrictEqual(await call(sdk, 'copyFileListToDir', [], '0a0b'), [0, []]);
  hooks.scriptAnswer(ID, 'fetchAllSubDirkeyList', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchAllSubDirkeyList', '01'), [0, ['01', 'abcd', '']]);
  hooks.scriptAnswer(ID, 'fetchAllSubDirkeyList', 1);
  assert.deepStrictEqual(await call(sdk, 'fetchAllSubDirkeyList', '01'), [0, []]);
  hooks.scriptAnswer(ID, 'fetchStarInfo', 0);
  const lent = await call(sdk, 'fetchStarInfo', []);
  assert.strictEqual(lent[1][0].file_id(), 'lent', 'copied while the completion ran');
  assert.strictEqual(lent[1][1], null);
  hooks.scriptAnswer(ID, 'fetchStarFileList', 0);
  const star = await call(sdk, 'fetchStarFileList');
  assert.strictEqual(star.length, 5);
  assert.strictEqual(star[1].length, 5);
  assert.strictEqual(star[1][0][0].file_id(), 's1');
  assert.strictEqual(star[1][0][1], null);
  assert.deepStrictEqual(star[1].slice(1), [[], false, true, 'v\u00e9']);
  assert.deepStrictEqual(star.slice(2), [false, true, 2]);
  hooks.scriptAnswer(ID, 'fetchDirFileListRecursively', 0);
  const rec = await call(sdk, 'fetchDirFileListRecursively', '01');
  assert.deepStrictEqual(rec, [0, '0a0b', [], [], null, true, 1]);
  hooks.scriptAnswer(ID, 'createDirReqRsp', 0);
  const req = new M.DiskDirCreateMsgReq();
  assert.deepStrictEqual(await call(sdk, 'createDirReqRsp', req), [0, null]);
});

test('delivery: the receiver is the global object; answers come in posting order', { skip }, async () => {
  const order = [];
  await new Promise((resolve) => {
    sdk.fetchDirSubItemCount('01', function first() { order.push(this === globalThis); });
    sdk.fetchDirSubItemCount('01', () => { order.push('second'); resolve(); });
  });
  assert.deepStrictEqual(order, [true, 'second']);
});

test('account methods: context setters, team switch, current team, callback, error texts', { skip }, async () => {
  sdk.setUin(1234567890123);
  sdk.setBuzzType(9);
  sdk.setCachePath('/tmp/cache');
  sdk.setCurrentTeam(77);
  assert.throws(() => sdk.setBuzzType('x'), { message: 'invalid param.param must be int32' });
  let values = hooks.contextValues(ID);
  assert.deepStrictEqual(values, { uin: 1234567890123, team: 0, buzzType: 0, cachePath: '/tmp/cache', currentTeam: 77 });
  assert.strictEqual(sdk.setTeamUin(55), 0);
  assert.strictEqual(hooks.contextValues(ID).team, 55);
  const [code] = await new Promise((resolve) => assert.strictEqual(sdk.setTeamUin(66, (...a) => resolve(a)), undefined));
  assert.strictEqual(code, 0);
  values = hooks.contextValues(ID);
  assert.strictEqual(values.team, 66);
  assert.deepStrictEqual(await new Promise((resolve) => sdk.callback((...a) => resolve(a))), [5]);
  sdk.callback(5);  // not a function: nothing is called
  if (typeof sdk.getErrCodeInfo === 'function') {
    assert.strictEqual(typeof sdk.getErrCodeInfo(510004), 'string');
    assert.notStrictEqual(sdk.getErrCodeInfo(510004), '');
    assert.strictEqual(sdk.getErrCodeInfo(12345), '');
    assert.throws(() => sdk.getErrCodeInfo('x'), { message: 'invalid param.param must be int32' });
  }
  // Without a context the setters store nothing and operations fail with a code.
  const other = new M.CirrolaSDKV8(32);
  other.setUin(5);
  assert.strictEqual(hooks.contextValues(32), null);
  assert.deepStrictEqual(await call(other, 'fetchDir', '01'), [510005]);
  assert.strictEqual(sdk.reset(), undefined);
  assert.strictEqual(sdk.presetLocalServices(), undefined);
  assert.deepStrictEqual(await call(sdk, 'fetchDirSubItemCount', '01'), [0, 0]);
});
