'use strict';
// Round trips of the safe box access methods through the loopback service and
// its safe box: the public key and status, setting, verifying and changing the
// password and its retrieve strategy, refreshing the token and locking, moving
// items in and out, and the checks of a file inside the box. What the SDK sent
// is read back from the service; what the functions got is checked.
const test = require('node:test');
const assert = require('node:assert');
const F = require('./drive_safebox_fixture');

const { skip, call, msg, lastBody, openBox, dirItem, fileItem, b64, hexOf } = F;
const ID = 71;
const ROOT = '5afe0001';
const KEY = 'a1b2c3';
let env;
let sdk;
let M;

F.safeBoxSuite(ID, (e) => {
  env = e;
  sdk = env.sdk;
  M = F.hooks;
});

const tokens = () => env.safe.state.tokens;

// The methods whose only argument is their request: method, request class,
// its fields (from the open box's token and a file in it), command, checks of
// the answer and of the body the service got.
const family = [
  ['safeBoxRefreshToken', 'SafeBoxRefreshTokenMsgReq', (t) => ({ local_safe_token: t }), 28407, (rsp, t) => {
    const fresh = rsp.refresh_safe_token();
    assert.match(fresh, /^[0-9a-f]{32}$/);
    assert.notStrictEqual(fresh, t);
    assert.deepStrictEqual([...tokens()], [fresh]);
  }, (body, t) => assert.strictEqual(hexOf(body.local_safe_token), t)],
  ['safeBoxLock', 'SafeBoxLockMsgReq', (t) => ({ safe_token: t }), 28409,
    () => assert.strictEqual(tokens().size, 0), (body, t) => assert.strictEqual(hexOf(body.safe_token), t)],
  ['setupSafeBoxPassword', 'SafeBoxPasswordSetMsgReq', () => ({ safe_key: 'c0ffee', reset_password: true }), 28403,
    (rsp) => {
      assert.ok(tokens().has(rsp.safe_token()));
      assert.strictEqual(rsp.safe_box_dirkey(), ROOT);
      assert.strictEqual(rsp.safe_box_pdirkey(), '01');
      assert.strictEqual(env.safe.state.password, 'c0ffee');
    }, (body) => { assert.strictEqual(hexOf(body.safe_key), 'c0ffee'); assert.strictEqual(body.reset_password, true); }],
  ['verifySafeBoxPassword', 'SafeBoxPasswordVerifyMsgReq', () => ({ safe_key: KEY }), 28405, (rsp) => {
    assert.strictEqual(rsp.is_correct(), true);
    assert.strictEqual(rsp.fail_retry_count(), 5);
    assert.ok(tokens().has(rsp.safe_token()));
  }, (body) => assert.strictEqual(hexOf(body.safe_key), KEY)],
  ['setSafeBoxRetrieveStrategy', 'SafeBoxSetSafeStrategyMsgReq',
    () => ({ safe_key: KEY, key_type: 2, safe_strategy: { verify_type: 3 } }), 28462,
    () => { assert.strictEqual(env.safe.state.keyType, 2); assert.strictEqual(env.safe.state.strategy.verify_type, 3); },
    (body) => assert.strictEqual(body.key_type, 2)],
  ['updateSafeBoxPassword', 'SafeBoxPasswordModMsgReq', () => ({ old_safe_key: KEY, new_safe_key: 'd4e5' }), 28404,
    () => assert.strictEqual(env.safe.state.password, 'd4e5'),
    (body) => { assert.strictEqual(hexOf(body.old_safe_key), KEY); assert.strictEqual(hexOf(body.new_safe_key), 'd4e5'); }],
  ['safeBoxCheckPreviewFile', 'SafeBoxFileDocPreviewMsgReq',
    (t, id) => ({ safe_req: { pdir_key: ROOT, file_id: id }, safe_token: t }), 28422, (rsp, t, id) => {
      assert.ok(rsp.safe_rsp().download_url().endsWith(`/preview/${id}`));
      assert.strictEqual(rsp.safe_token(), t);
    }, (body, t, id) => { assert.strictEqual(body.safe_req.file_id, id); assert.strictEqual(hexOf(body.safe_token), t); }],
  ['safeBoxPicFileDetail', 'SafeBoxPicFileDetailMsgReq',
    (t, id) => ({ safe_req: { file_list: [{ file_id: id }] }, safe_token: t }), 28440, (rsp) => {
      assert.strictEqual(rsp.safe_rsp().picture_detail_list_at_index(0).filename(), 'a.pdf');
      assert.strictEqual(rsp.safe_rsp().picture_detail_list_at_index(0).pdir_key(), ROOT);
    }, (body, t, id) => assert.strictEqual(body.safe_req.file_list[0].file_id, id)],
  ['safeBoxFileDecompressQuery', 'SafeBoxFileDecompressQueryMsgReq',
    (t, id) => ({ safe_req: { src_pdir_key: ROOT, src_file_id: id }, safe_token: t }), 28412, (rsp) => {
      assert.strictEqual(rsp.safe_rsp().status(), 2);
      assert.strictEqual(rsp.safe_rsp().dst_dir_key(), ROOT);
    }, (body, t, id) => assert.strictEqual(body.safe_req.src_file_id, id)],
];

for (const [method, cls, fields, command, check, checkBody] of family) {
  test(`${method} sends a copy of its ${cls} and gives the answer`, { skip }, async () => {
    const token = await openBox(env, KEY);
    const id = env.safe.box.addFile(ROOT, 'a.pdf', 10, 'ab');
    env.service.received.length = 0;
    const req = msg(cls, fields(token, id));
    const answer = call(sdk, method, req);
    // The SDK got a copy: a change after the call does not reach the request.
    if (cls === 'SafeBoxPasswordVerifyMsgReq') req.set_safe_key('ffff');
    const [code, rsp] = await answer;
    assert.strictEqual(code, 0);
    assert.ok(rsp instanceof M[cls.replace(/Req$/, 'Rsp')], `${method} gives its answer class`);
    check(rsp, token, id);
    assert.strictEqual(F.sent(env.service, command).length, 1);
    checkBody(lastBody(env, command), token, id);
  });
}

test('the request family returns at once without a request of its class; the function is never called', { skip }, async () => {
  let called = false;
  const fn = () => { called = true; };
  for (const [method] of family) {
    assert.strictEqual(sdk[method](undefined, fn), undefined);
    assert.strictEqual(sdk[method](null, fn), undefined);
    assert.strictEqual(sdk[method](), undefined);
    assert.throws(() => sdk[method](new M.FileItem(), fn), { message: 'invalid param.param must be object' });
  }
  assert.strictEqual(sdk.safeBoxMoveOut(null, [dirItem('0a')], [fileItem('f1')], fn), undefined);
  await call(sdk, 'fetchSafeBoxDirkey');
  assert.strictEqual(called, false);
  assert.deepStrictEqual(env.service.received.map((e) => e.command), [28406]);
});

test('publicKey4SafeBox takes only the function and gives the service public key', { skip }, async () => {
  const [code, rsp] = await call(sdk, 'publicKey4SafeBox');
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.SafeBoxPublicKeyGetMsgRsp);
  assert.match(rsp.public_key(), /^-----BEGIN PUBLIC KEY-----\n[\s\S]+-----END PUBLIC KEY-----\n$/);
  assert.strictEqual(F.sent(env.service, 28408).length, 1);
});

test('fetchSafeBoxDirkey gives the status: keys, retries left and whether a password is wanted', { skip }, async () => {
  let [code, st] = await call(sdk, 'fetchSafeBoxDirkey');
  assert.strictEqual(code, 0);
  assert.ok(st instanceof M.SafeBoxCheckStatusMsgRsp);
  assert.deepStrictEqual([st.safe_box_dirkey(), st.safe_box_pdirkey(), st.need_notice(), st.pwd_retry_cnt(), st.pwd_fail_limit()],
    [ROOT, '01', true, 5, false]);
  await openBox(env, KEY);
  for (let i = 0; i < 2; i++) {
    const [c, rsp] = await call(sdk, 'verifySafeBoxPassword', msg('SafeBoxPasswordVerifyMsgReq', { safe_key: '00' }));
    assert.strictEqual(c, 0, 'a wrong password is an answer, not a failure');
    assert.deepStrictEqual([rsp.is_correct(), rsp.fail_retry_count(), rsp.safe_token()], [false, 4 - i, '']);
  }
  [code, st] = await call(sdk, 'fetchSafeBoxDirkey');
  assert.deepStrictEqual([code, st.need_notice(), st.pwd_retry_cnt()], [0, false, 3]);
});

test('fetchSafeBoxDirkey answered with code 0 and no message gives null', { skip }, async () => {
  F.hooks.scriptAnswer(ID, 'fetchSafeBoxDirkey', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxDirkey'), [0, null]);
  assert.strictEqual(env.service.received.length, 0);
});

test('safeBoxMoveIn moves folders and files of the drive into the box', { skip }, async () => {
  await openBox(env, KEY);
  const docs = env.drive.addDir('01', 'docs');
  const inside = env.drive.addFile(docs, 'inside.txt');
  const loose = env.drive.addFile('01', 'loose.txt');
  const [code, rsp] = await call(sdk, 'safeBoxMoveIn', [dirItem(docs, '01', 'docs')], [fileItem(loose, '01', 'loose.txt')]);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.SafeBoxMoveInMsgRsp);
  assert.deepStrictEqual([rsp.dir_list_at_index(0).retcode(), rsp.dir_list_at_index(0).pdir_key(), rsp.file_list_at_index(0).retcode()],
    [0, ROOT, 0]);
  assert.ok(!env.drive.dirs.has(docs) && !env.drive.files.has(inside) && !env.drive.files.has(loose));
  assert.strictEqual(env.safe.box.dirs.get(docs).parent, ROOT);
  assert.strictEqual(env.safe.box.files.get(inside).parent, docs);
  const body = lastBody(env, 28450);
  assert.deepStrictEqual([body.dir_list[0].dir_key, body.dir_list[0].dir_name, body.file_list[0].file_id], [b64(docs), 'docs', loose]);
});

test('safeBoxMoveIn reads its two arrays by the array rule and always sends', { skip }, async () => {
  await openBox(env, KEY);
  const loose = env.drive.addFile('01', 'loose.txt');
  const cases = [
    [[[], []], null, [0, 0]],
    [[null, [fileItem(loose, '01')]], null, [0, 1]],
    [[5, []], 'invalid param.param must be array', [0, 0]],
    [[[dirItem('0a')], 'x'], 'invalid param.param must be array', [1, 0]],
  ];
  for (const [args, error, [dirs, files]] of cases) {
    env.service.received.length = 0;
    const answer = error ? F.callThrowing(sdk, 'safeBoxMoveIn', error, ...args) : call(sdk, 'safeBoxMoveIn', ...args);
    const [code, rsp] = await answer;
    assert.strictEqual(code, 0);
    assert.deepStrictEqual([rsp.dir_list_size(), rsp.file_list_size()], [dirs, files], JSON.stringify(args));
    const body = lastBody(env, 28450);
    assert.deepStrictEqual([F.len(body.dir_list), F.len(body.file_list)], [dirs, files]);
  }
});

test('safeBoxMoveOut sends the request with the two lists added and moves the items out', { skip }, async () => {
  const token = await openBox(env, KEY);
  const pics = env.safe.box.addDir(ROOT, 'pics');
  const secret = env.safe.box.addFile(ROOT, 'secret.txt');
  const target = env.drive.addDir('01', 'out');
  const req = msg('SafeBoxMoveOutMsgReq', { safe_req: { dst_pdir_key: target, dst_ppdir_key: '01' }, safe_token: token });
  const [code, rsp] = await call(sdk, 'safeBoxMoveOut', req, [dirItem(pics, ROOT, 'pics')], [fileItem(secret, ROOT, 'secret.txt')]);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.SafeBoxMoveOutMsgRsp);
  assert.strictEqual(rsp.safe_token(), token);
  assert.deepStrictEqual([rsp.safe_rsp().dir_list_at_index(0).retcode(), rsp.safe_rsp().file_list_at_index(0).retcode()], [0, 0]);
  assert.strictEqual(env.drive.dirs.get(pics).parent, target);
  assert.strictEqual(env.drive.files.get(secret).parent, target);
  const body = lastBody(env, 28451);
  assert.deepStrictEqual([body.safe_req.src_pdir_key, body.safe_req.dst_pdir_key, body.safe_req.dir_list[0].dir_key,
    body.safe_req.file_list[0].file_id, hexOf(body.safe_token)], [b64(ROOT), b64(target), b64(pics), secret, token]);
});

test('failures reach the function as the code alone, one per kind', { skip }, async () => {
  // No password yet: moving in is refused.
  assert.deepStrictEqual(await call(sdk, 'safeBoxMoveIn', [], []), [1032]);
  const token = await openBox(env, KEY);
  // A token that is not live.
  assert.deepStrictEqual(await call(sdk, 'safeBoxLock', msg('SafeBoxLockMsgReq', { safe_token: '00ff' })), [1031]);
  assert.deepStrictEqual(await call(sdk, 'safeBoxRefreshToken', msg('SafeBoxRefreshTokenMsgReq', { local_safe_token: '' })), [1031]);
  // A wrong old password.
  assert.deepStrictEqual(await call(sdk, 'updateSafeBoxPassword', msg('SafeBoxPasswordModMsgReq', { old_safe_key: '99', new_safe_key: '98' })), [1030]);
  // The service's own failure of the public key.
  env.service.cases.push({ command: 28408, action: 'business', bizCode: 12, bizDesc: '12|busy', times: 1 });
  assert.deepStrictEqual(await call(sdk, 'publicKey4SafeBox'), [12]);
  // Too many wrong passwords: verifying fails with a code of its own.
  for (let i = 0; i < 5; i++) await call(sdk, 'verifySafeBoxPassword', msg('SafeBoxPasswordVerifyMsgReq', { safe_key: '01' }));
  assert.deepStrictEqual(await call(sdk, 'verifySafeBoxPassword', msg('SafeBoxPasswordVerifyMsgReq', { safe_key: KEY })), [1033]);
  assert.ok(tokens().has(token));
});

test('a value that is not a function throws and the request is still sent', { skip }, async () => {
  assert.throws(() => sdk.fetchSafeBoxDirkey(5), { message: 'invalid param.param must be function' });
  assert.throws(() => sdk.safeBoxLock(msg('SafeBoxLockMsgReq', { safe_token: '01' }), 'fn'),
    { message: 'invalid param.param must be function' });
  await call(sdk, 'publicKey4SafeBox');
  assert.deepStrictEqual(env.service.received.map((e) => e.command).sort(), [28406, 28408, 28409]);
});
