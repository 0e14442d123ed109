'use strict';
// Round trips of the share link methods through the loopback drive service
// and its share store, with what the SDK sent and what the functions got.
const test = require('node:test');
const assert = require('node:assert');
const { skip, call, callThrowing, driveSuite, sent, lastBody, msg, hex } = require('./drive_fixture');

const ID = 44;
let env;
let shares;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service) => require('../../testing/drive_service/handlers_share')(service),
  ready: (s) => ({ env, sdk, M, state: shares } = s),
  reset: () => {
    shares.state.shares.clear();
    shares.state.saves.length = 0;
  },
});

const bodyOf = (command) => lastBody(env.service, command);
const file = (id, pdir = '0a') => { const f = new M.FileItem(); f.set_file_id(id); f.set_filename(`${id}.txt`); f.set_pdir_key(pdir); return f; };
const dir = (key) => { const d = new M.DirItem(); d.set_dir_key(key); d.set_pdir_key('01'); return d; };

async function newShare(pwd = '') {
  const req = msg(M.CirrolaShareAddV2MsgReq, { share_name: 'holiday', pass_word: pwd });
  const item = new M.ShareFileItem();
  item.set_file_id('f1');
  item.set_pdir_key('0a');
  req.set_file_list([item]);
  const [code, rsp] = await call(sdk, 'addShareLink', req);
  assert.strictEqual(code, 0);
  return rsp;
}

// Request-message methods: one row each, a request made against a fresh share.
const requestRows = [
  {
    method: 'addShareLink', command: 12100, Rsp: () => M.CirrolaShareAddV2MsgRsp,
    req: () => { const r = msg(M.CirrolaShareAddV2MsgReq, { share_name: 'n1' }); r.set_note_list(['note-a']); return r; },
    check: (rsp) => { assert.strictEqual(rsp.share_name(), 'n1'); assert.match(rsp.short_url(), /s\.loopback/); },
  },
  {
    method: 'deleteShareLink', command: 12007, Rsp: () => M.CirrolaShareDeleteMsgRsp,
    req: (key) => { const r = new M.CirrolaShareDeleteMsgReq(); r.set_share_key_list([key, 'nope']); return r; },
    check: (rsp, key) => {
      assert.deepStrictEqual([0, 1].map((i) => [rsp.ret_item_list_at_index(i).share_key(), rsp.ret_item_list_at_index(i).ret()]), [[key, 0], ['nope', 1020]]);
      assert.strictEqual(shares.state.shares.size, 0);
    },
  },
  {
    method: 'fetchShareLinkList', command: 12008, Rsp: () => M.CirrolaShareListMsgRsp,
    req: () => msg(M.CirrolaShareListMsgReq, { offset: 0, size: 10 }),
    check: (rsp) => { assert.strictEqual(rsp.total(), 1); assert.strictEqual(rsp.item_at_index(0).share_name(), 'holiday'); },
  },
  {
    method: 'addSharePassword', command: 12012, Rsp: () => M.CirrolaSharePwdCreateMsgRsp,
    req: (key) => msg(M.CirrolaSharePwdCreateMsgReq, { share_key: key, share_pwd: 'p1' }),
    check: (rsp, key) => assert.strictEqual(shares.state.shares.get(key).pwd, 'p1'),
  },
  {
    method: 'modifySharePassword', command: 12013, Rsp: () => M.CirrolaSharePwdModifyMsgRsp,
    req: (key) => msg(M.CirrolaSharePwdModifyMsgReq, { share_key: key, share_new_pwd: 'p2' }),
    check: (rsp, key) => assert.strictEqual(shares.state.shares.get(key).pwd, 'p2'),
  },
  {
    method: 'deleteSharePassword', command: 12014, Rsp: () => M.CirrolaSharePwdDeleteMsgRsp,
    req: (key) => msg(M.CirrolaSharePwdDeleteMsgReq, { share_key: key }),
    check: (rsp, key) => assert.strictEqual(shares.state.shares.get(key).pwd, ''),
  },
];

for (const row of requestRows) {
  test(`${row.method} sends its request and gives the answer message`, { skip }, async () => {
    const key = (await newShare('old')).share_key();
    const [code, rsp] = await call(sdk, row.method, row.req(key));
    assert.strictEqual(code, 0);
    assert.ok(rsp instanceof row.Rsp());
    row.check(rsp, key);
    assert.strictEqual(sent(env.service, row.command).length, row.command === 12100 ? 2 : 1);
  });
  test(`${row.method}(null) and ${row.method}() return at once`, { skip }, async () => {
    let called = false;
    assert.strictEqual(sdk[row.method](null, () => { called = true; }), undefined);
    assert.strictEqual(sdk[row.method](), undefined);
    await call(sdk, 'fetchShareLinkCount');
    assert.strictEqual(called, false);
    assert.strictEqual(env.service.received.length, 1);
  });
}

test('a failed request gives the code alone', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'addSharePassword', msg(M.CirrolaSharePwdCreateMsgReq, { share_key: 'none' })), [1020]);
});

test('deleteSharePassword with a bad function still sends the request', { skip }, async () => {
  const key = (await newShare('x')).share_key();
  assert.throws(() => sdk.deleteSharePassword(msg(M.CirrolaSharePwdDeleteMsgReq, { share_key: key }), 5),
    { message: 'invalid param.param must be function' });
  await call(sdk, 'fetchShareLinkCount');
  assert.strictEqual(shares.state.shares.get(key).pwd, '');
});

test('fetchShareLinkCount gives the three counts', { skip }, async () => {
  await newShare('secret');
  await newShare();
  assert.deepStrictEqual(await call(sdk, 'fetchShareLinkCount'), [0, 2, 1, 0]);
  assert.strictEqual(bodyOf(12008).get_count_only, true);
});

test('fetchShareLinkInfo reads a share by key and password', { skip }, async () => {
  const key = (await newShare('pw')).share_key();
  const [code, rsp] = await call(sdk, 'fetchShareLinkInfo', key, 'pw');
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.CirrolaShareRenewalMsgRsp);
  assert.strictEqual(rsp.share_name(), 'holiday');
  assert.strictEqual(rsp.file_list_at_index(0).file_id(), 'f1');
  assert.deepStrictEqual(await call(sdk, 'fetchShareLinkInfo', key, 'wrong'), [1023]);
  assert.deepStrictEqual([bodyOf(12035).share_key, bodyOf(12035).pass_word], [key, 'wrong']);
});

test('checkDownloadShareFile checks one shared file', { skip }, async () => {
  const key = (await newShare()).share_key();
  const [code, rsp] = await call(sdk, 'checkDownloadShareFile', key, file('f1'));
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.CirrolaSharePartDownloadMsgRsp);
  assert.strictEqual(rsp.download_url(), `https://dl.loopback/${key}/f1`);
  assert.strictEqual(bodyOf(12023).file_list[0].file_id, 'f1');
  assert.deepStrictEqual(await call(sdk, 'checkDownloadShareFile', key, file('f2')), [1020]);
});

test('checkDownloadShareFile(7, null, fn) throws and returns without a request', { skip }, async () => {
  assert.throws(() => sdk.checkDownloadShareFile(7, null, () => assert.fail('never called')),
    { message: 'invalid param.param must be string' });
  await call(sdk, 'fetchShareLinkCount');
  assert.strictEqual(env.service.received.length, 1);
});

test('checkShareFile sends the items, texts and auth info and gives three texts', { skip }, async () => {
  const auth = msg(M.CirrolaShareAuthInfo, { auth_level: 2, expired_time: 3600 });
  const [code, url, pwd, key] = await call(sdk, 'checkShareFile', [dir('0b')], [file('f5')], [1, true], 'trip', auth);
  assert.strictEqual(code, 0);
  assert.strictEqual(url, `https://s.loopback/${key}`);
  assert.strictEqual(pwd, '');
  const body = bodyOf(12100);
  assert.deepStrictEqual(body.note_list, ['1', 'true'], 'elements take the string conversion');
  assert.strictEqual(hex(body.dir_list[0].dir_key), '0b');
  assert.strictEqual(body.file_list[0].file_id, 'f5');
  assert.strictEqual(body.share_name, 'trip');
  assert.strictEqual(body.cirrola_share_auth_info.expired_time, 3600);
});

test('checkShareFile argument errors', { skip }, async () => {
  const auth = new M.CirrolaShareAuthInfo();
  // undefined directories: an empty list, no error.
  await call(sdk, 'checkShareFile', undefined, [file('f5')], [], 'a', auth);
  assert.strictEqual(bodyOf(12100).dir_list, undefined);
  // a plain object: the array error and an empty list.
  const got = await callThrowing(sdk, 'checkShareFile', 'invalid param.param must be array', {}, [file('f6')], [], 'b', auth);
  assert.strictEqual(got[0], 0);
  assert.strictEqual(bodyOf(12100).file_list[0].file_id, 'f6');
  assert.strictEqual(bodyOf(12100).dir_list, undefined);
  // no auth info: returns at once after the earlier errors.
  env.service.received.length = 0;
  assert.throws(() => sdk.checkShareFile({}, [], [], 'c', undefined, () => assert.fail('never called')),
    { message: 'invalid param.param must be array' });
  await call(sdk, 'fetchShareLinkCount');
  assert.strictEqual(env.service.received.length, 1);
  // nothing to share: the service's code alone.
  assert.deepStrictEqual(await call(sdk, 'checkShareFile', [], [], [], 'd', auth), [1030]);
});

test('saveShareData sends the share key and the folder bytes', { skip }, async () => {
  const key = (await newShare()).share_key();
  assert.deepStrictEqual(await call(sdk, 'saveShareData', key, '0a0b'), [0]);
  assert.deepStrictEqual(shares.state.saves, [{ key, pdir: '0a0b' }]);
  assert.deepStrictEqual(await call(sdk, 'saveShareData', 'none', '0a'), [1020]);
  assert.deepStrictEqual(await call(sdk, 'saveShareData', key, undefined), [0]);
  assert.strictEqual(shares.state.saves[1].pdir, '', 'no folder: empty bytes');
});
