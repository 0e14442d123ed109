'use strict';
// Round trips of the safe box content methods through the loopback service:
// listing once and recursively, searching, single items, creating, deleting,
// moving and renaming, the upload and download checks, pending directory keys
// and counts. The searches, single items, counts and pending keys come from
// what the listings brought back, kept in memory and forgotten on a lock.
const test = require('node:test');
const assert = require('node:assert');
const F = require('./drive_safebox_fixture');

const { skip, call, callThrowing, msg, lastBody, openBox, dirItem, fileItem, b64, hexOf } = F;
const ID = 72;
const ROOT = '5afe0001';
let env;
let sdk;
let M;
let token;
let photos;   // a folder in the box
let beach;    // a file in it
let notes;    // a file in the box's own folder

F.safeBoxSuite(ID, (e) => {
  env = e;
  sdk = env.sdk;
  M = F.hooks;
}, async () => {
  // Whatever the last test left in memory goes with a lock.
  token = await openBox(env, 'a1b2c3');
  await call(sdk, 'safeBoxLock', msg('SafeBoxLockMsgReq', { safe_token: token }));
  const [, opened] = await call(sdk, 'verifySafeBoxPassword', msg('SafeBoxPasswordVerifyMsgReq', { safe_key: 'a1b2c3' }));
  token = opened.safe_token();
  const box = env.safe.box;
  photos = box.addDir(ROOT, 'Photos');
  beach = box.addFile(photos, 'Beach.jpg', 5, 'aa');
  notes = box.addFile(ROOT, 'notes.txt', 7);
  env.service.received.length = 0;
});

const names = (list) => list.map((x) => (x instanceof M.FileItem ? x.filename() : x.dir_name()));

test('fetchSafeBoxList gives (0, folders, files, flag, data source, token) and sends key and token as bytes', { skip }, async () => {
  const got = await call(sdk, 'fetchSafeBoxList', ROOT, token);
  assert.strictEqual(got.length, 6);
  const [code, dirs, files, complete, from, answerToken] = got;
  assert.deepStrictEqual([code, names(dirs), names(files), complete, from, answerToken], [0, ['Photos'], ['notes.txt'], true, 0, token]);
  assert.ok(dirs[0] instanceof M.DirItem && files[0] instanceof M.FileItem);
  const body = lastBody(env, 28410);
  assert.deepStrictEqual([body.safe_req.dir_key, hexOf(body.safe_token)], [b64(ROOT), token]);
});

test('fetchSafeBoxList with an empty token sends empty bytes and gets the code alone', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxList', ROOT, ''), [1031]);
  assert.strictEqual(hexOf(lastBody(env, 28410).safe_token), '');
  assert.throws(() => sdk.fetchSafeBoxList(ROOT, 5, () => {}), { message: 'invalid param.param must be string' });
});

test('fetchSafeBoxListRecursively gives the root key and the whole record as an array of eight', { skip }, async () => {
  const got = await call(sdk, 'fetchSafeBoxListRecursively', ROOT, token);
  assert.strictEqual(got.length, 5);
  const [code, root, record, flag, from] = got;
  assert.deepStrictEqual([code, root, flag, from], [0, ROOT, true, 0]);
  assert.strictEqual(record.length, 8);
  assert.ok(record[0] instanceof M.DirItem);
  assert.strictEqual(record[0].dir_key(), ROOT);
  assert.deepStrictEqual(names(record[1]), ['Photos']);
  assert.deepStrictEqual(record[2], []);
  assert.deepStrictEqual(names(record[3]).sort(), ['Beach.jpg', 'notes.txt']);
  assert.deepStrictEqual(record[4], []);
  assert.deepStrictEqual([record[5], record[6]], [false, true]);
  assert.match(record[7], /^v\d+$/);
  assert.deepStrictEqual(F.sent(env.service, 28410).map((b) => hexOf(b.safeboxdirfileinfolistmsgreq_body.safe_req.dir_key)), [ROOT, photos]);
});

test('fetchSafeBoxListRecursively: an absent item is null, the flags stand reversed, the text keeps its zero byte', { skip }, async () => {
  F.hooks.scriptAnswer(ID, 'fetchSafeBoxListRecursively', 0);
  const [code, root, record, flag, from] = await call(sdk, 'fetchSafeBoxListRecursively', ROOT, token);
  assert.deepStrictEqual([code, root, flag, from], [0, '0a0b', true, 2]);
  assert.strictEqual(record[0], null);
  assert.deepStrictEqual([record[1], record[2], record[3]], [[], [], []]);
  assert.strictEqual(record[4].length, 2);
  assert.strictEqual(record[4][0].file_id(), 'gone');
  assert.strictEqual(record[4][1], null);
  assert.deepStrictEqual([record[5], record[6], record[7]], [true, false, 'v\0w']);
  F.hooks.scriptAnswer(ID, 'fetchSafeBoxListRecursively', 7);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxListRecursively', ROOT, token), [7]);
});

test('searches find what the listings brought back, by name in any case, within the limit', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'searchSafeBoxFile', 'beach', 0), [0, []], 'nothing listed yet');
  await call(sdk, 'fetchSafeBoxListRecursively', ROOT, token);
  const [c1, files] = await call(sdk, 'searchSafeBoxFile', 'BEACH', 0);
  assert.deepStrictEqual([c1, names(files)], [0, ['Beach.jpg']]);
  const [c2, dirs] = await call(sdk, 'searchSafeBoxDir', 'phot', 0);
  assert.deepStrictEqual([c2, names(dirs)], [0, ['Photos']]);
  assert.deepStrictEqual(names((await call(sdk, 'searchSafeBoxFile', '.', 1))[1]), ['Beach.jpg']);
  assert.strictEqual((await call(sdk, 'searchSafeBoxFile', '.', 0))[1].length, 2);
  // A wrong limit throws and searches without one.
  const [c3, all] = await callThrowing(sdk, 'searchSafeBoxDir', 'invalid param.param must be uint32', 'hot', -1);
  assert.deepStrictEqual([c3, names(all)], [0, ['Photos']]);
  // The box's items never reach the ordinary local store.
  assert.deepStrictEqual(await call(sdk, 'searchFileFromDB', 'beach', 0), [0, []]);
  assert.strictEqual(env.service.received.filter((e) => e.command !== 28410).length, 0, 'searches ask no one');
});

test('fetchSafeBoxFile and fetchSafeBoxDir give the known item, or null', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxDir', photos), [0, null]);
  await call(sdk, 'fetchSafeBoxList', photos, token);
  await call(sdk, 'fetchSafeBoxList', ROOT, token);
  const [c1, dir] = await call(sdk, 'fetchSafeBoxDir', photos);
  assert.deepStrictEqual([c1, dir.dir_name(), dir.pdir_key()], [0, 'Photos', ROOT]);
  const [c2, file] = await call(sdk, 'fetchSafeBoxFile', photos, beach);
  assert.deepStrictEqual([c2, file.filename(), file.file_sha()], [0, 'Beach.jpg', 'aa']);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxFile', ROOT, beach), [0, null], 'not in that folder');
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxFile', photos, 'nope'), [0, null]);
});

test('createSafeBoxDir sends its name as text and gives (0, folder, token); the new key is pending', { skip }, async () => {
  const name = 'Dossier privé 秘密';
  const [code, dir, answerToken] = await call(sdk, 'createSafeBoxDir', ROOT, name, token);
  assert.deepStrictEqual([code, dir.dir_name(), dir.pdir_key(), answerToken], [0, name, ROOT, token]);
  const body = lastBody(env, 28431);
  assert.deepStrictEqual([body.safe_req.dir_name, body.safe_req.pdir_key, hexOf(body.safe_token)], [name, b64(ROOT), token]);
  assert.strictEqual(env.safe.box.dirs.get(dir.dir_key()).name, name);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxPendingDirkeyList'), [0, [dir.dir_key()]]);
  // A listing of the folder ends its pending state.
  await call(sdk, 'fetchSafeBoxList', dir.dir_key(), token);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxPendingDirkeyList'), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'createSafeBoxDir', ROOT, 'x', 'dead'), [1031]);
});

test('createSafeBoxDir answered without a folder gives null and the token as hexadecimal text', { skip }, async () => {
  F.hooks.scriptAnswer(ID, 'createSafeBoxDir', 0);
  assert.deepStrictEqual(await call(sdk, 'createSafeBoxDir', ROOT, 'x', token), [0, null, '4142']);
});

test('deleteSafeBoxDirFile gives (0, folders, files, token) as unsigned numbers', { skip }, async () => {
  const [code, d, f, t] = await call(sdk, 'deleteSafeBoxDirFile', [dirItem(photos, ROOT)], [fileItem(notes, ROOT)], token);
  assert.deepStrictEqual([code, d, f, t], [0, 1, 1, token]);
  assert.ok(!env.safe.box.dirs.has(photos) && !env.safe.box.files.has(notes));
  assert.deepStrictEqual(await call(sdk, 'deleteSafeBoxDirFile', [], [], token), [0, 0, 0, token]);
  const body = lastBody(env, 28425);
  assert.deepStrictEqual([F.len(body.safe_req.dir_list), F.len(body.safe_req.file_list), hexOf(body.safe_token)], [0, 0, token]);
  F.hooks.scriptAnswer(ID, 'deleteSafeBoxDirFile', 0, 4294967295, 2147483648);
  assert.deepStrictEqual(await call(sdk, 'deleteSafeBoxDirFile', [], [], token), [0, 4294967295, 2147483648, '00ff']);
  assert.deepStrictEqual(await call(sdk, 'deleteSafeBoxDirFile', null, null, 'dead'), [1031]);
});

test('moveSafeBoxDirFile moves within the box and gives (0, folders, files, token) as signed numbers', { skip }, async () => {
  const other = env.safe.box.addDir(ROOT, 'Other');
  const [code, d, f, t] = await call(sdk, 'moveSafeBoxDirFile', null, [fileItem(notes, ROOT)], ROOT, other, token);
  assert.deepStrictEqual([code, d, f, t], [0, 0, 1, token]);
  assert.strictEqual(env.safe.box.files.get(notes).parent, other);
  const body = lastBody(env, 28433);
  assert.deepStrictEqual([body.safe_req.src_pdir_key, body.safe_req.dst_pdir_key, body.safe_req.dst_ppdir_key, F.len(body.safe_req.dir_list)],
    [b64(ROOT), b64(other), b64(ROOT), 0]);
  F.hooks.scriptAnswer(ID, 'moveSafeBoxDirFile', 0, 4294967295, 2147483648);
  assert.deepStrictEqual(await call(sdk, 'moveSafeBoxDirFile', [], [], '', '', token), [0, -1, -2147483648, '00ff']);
});

test('modifySafeBoxDir and modifySafeBoxFile rename and give (0, token); a missing item returns at once', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'modifySafeBoxDir', dirItem(photos, ROOT, 'Photos'), dirItem(photos, ROOT, 'Pics'), token), [0, token]);
  assert.strictEqual(env.safe.box.dirs.get(photos).name, 'Pics');
  const before = fileItem(notes, ROOT, 'notes.txt');
  assert.deepStrictEqual(await call(sdk, 'modifySafeBoxFile', before, fileItem(notes, ROOT, 'todo.txt'), token), [0, token]);
  assert.strictEqual(env.safe.box.files.get(notes).name, 'todo.txt');
  const body = lastBody(env, 28430);
  assert.deepStrictEqual([body.safe_req.file_id, body.safe_req.src_filename, body.safe_req.filename], [notes, 'notes.txt', 'todo.txt']);
  assert.deepStrictEqual(await call(sdk, 'modifySafeBoxFile', fileItem('nope', ROOT, 'x'), before, token), [1020]);
  env.service.received.length = 0;
  let called = false;
  assert.strictEqual(sdk.modifySafeBoxDir(dirItem(photos), undefined, token, () => { called = true; }), undefined);
  assert.strictEqual(sdk.modifySafeBoxFile(null, before, token, () => { called = true; }), undefined);
  assert.throws(() => sdk.modifySafeBoxFile(before, new M.DirItem(), token, () => { called = true; }), { message: 'invalid param.param must be object' });
  await call(sdk, 'fetchSafeBoxDirkey');
  assert.deepStrictEqual([called, env.service.received.length], [false, 1]);
});

test('the listing index follows renames, moves and deletions, and is forgotten on a lock', { skip }, async () => {
  await call(sdk, 'fetchSafeBoxListRecursively', ROOT, token);
  await call(sdk, 'modifySafeBoxFile', fileItem(beach, photos, 'Beach.jpg'), fileItem(beach, photos, 'Shore.jpg'), token);
  assert.deepStrictEqual(names((await call(sdk, 'searchSafeBoxFile', 'shore', 0))[1]), ['Shore.jpg']);
  await call(sdk, 'moveSafeBoxDirFile', [], [fileItem(notes, ROOT)], ROOT, photos, token);
  assert.deepStrictEqual(await call(sdk, 'subSafeBoxDirFileCounts', photos), [0, true, photos, 0, 2]);
  await call(sdk, 'deleteSafeBoxDirFile', [], [fileItem(beach, photos)], token);
  assert.deepStrictEqual((await call(sdk, 'searchSafeBoxFile', 'shore', 0))[1], []);
  assert.deepStrictEqual((await call(sdk, 'safeBoxLock', msg('SafeBoxLockMsgReq', { safe_token: token })))[0], 0);
  assert.deepStrictEqual(await call(sdk, 'searchSafeBoxDir', 'photos', 0), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'subSafeBoxDirFileCounts', ROOT), [0, false, ROOT, 0, 0]);
});

test('subSafeBoxDirFileCounts gives (0, listed, key, folders, files)', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'subSafeBoxDirFileCounts', photos), [0, false, photos, 0, 0]);
  await call(sdk, 'fetchSafeBoxList', ROOT, token);
  assert.deepStrictEqual(await call(sdk, 'subSafeBoxDirFileCounts', ROOT), [0, true, ROOT, 1, 1]);
  await call(sdk, 'fetchSafeBoxList', photos, token);
  assert.deepStrictEqual(await call(sdk, 'subSafeBoxDirFileCounts', photos), [0, true, photos, 0, 1]);
});

test('checkSafeBoxUploadFile gives (0, DiskFileUploadMsgRsp); no file returns at once', { skip }, async () => {
  const file = msg('FileItem', { pdir_key: photos, filename: 'new.bin', file_size: 3, file_sha: '0102' });
  const [code, rsp] = await call(sdk, 'checkSafeBoxUploadFile', file);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.DiskFileUploadMsgRsp);
  assert.deepStrictEqual([rsp.file_id(), rsp.filename(), rsp.file_exist()], ['su1', 'new.bin', false]);
  const body = lastBody(env, 28415);
  assert.deepStrictEqual([body.safe_req.pdir_key, body.safe_req.filename, body.safe_req.file_sha], [b64(photos), 'new.bin', b64('0102')]);
  assert.deepStrictEqual(await call(sdk, 'checkSafeBoxUploadFile', msg('FileItem', { pdir_key: '99', filename: 'x' })), [1020]);
  env.service.received.length = 0;
  assert.strictEqual(sdk.checkSafeBoxUploadFile(null, () => assert.fail('never called')), undefined);
  assert.strictEqual(env.service.received.length, 0);
});

test('checkSafeBoxDownloadFile passes the number as unsigned 32 bits', { skip }, async () => {
  const file = fileItem(beach, photos, 'Beach.jpg');
  const [code, rsp] = await call(sdk, 'checkSafeBoxDownloadFile', -1, file);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.DiskFileBatchDownloadMsgRsp);
  assert.ok(rsp.file_list_at_index(0).download_url().endsWith(`/download/${beach}?type=4294967295`));
  assert.strictEqual(lastBody(env, 28420).safe_req.download_type, 4294967295);
  const [c2] = await callThrowing(sdk, 'checkSafeBoxDownloadFile', 'invalid param.param must be int32', '7', file);
  assert.strictEqual(c2, 0);
  assert.strictEqual(lastBody(env, 28420).safe_req.download_type, 0);
  assert.deepStrictEqual(await call(sdk, 'checkSafeBoxDownloadFile', 1, fileItem('nope')), [1020]);
  env.service.received.length = 0;
  assert.throws(() => sdk.checkSafeBoxDownloadFile('x', null, () => assert.fail('never called')), { message: 'invalid param.param must be int32' });
  assert.strictEqual(env.service.received.length, 0);
});

test('pending keys: listed as hexadecimal text in byte order; deleteSafeBoxPendingDirkey is synchronous', { skip }, async () => {
  const [, a] = await call(sdk, 'createSafeBoxDir', ROOT, 'a', token);
  const [, b] = await call(sdk, 'createSafeBoxDir', ROOT, 'b', token);
  const keys = [a.dir_key(), b.dir_key()].sort();
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxPendingDirkeyList'), [0, keys]);
  assert.strictEqual(sdk.deleteSafeBoxPendingDirkey(keys[0].toUpperCase()), undefined);
  assert.strictEqual(sdk.deleteSafeBoxPendingDirkey(), undefined);
  assert.throws(() => sdk.deleteSafeBoxPendingDirkey(5), { message: 'invalid param.param must be string' });
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxPendingDirkeyList'), [0, [keys[1]]]);
  F.hooks.scriptAnswer(ID, 'fetchSafeBoxPendingDirkeyList', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxPendingDirkeyList'), [0, ['61', '62']]);
});

test('the listing index is forgotten when the account changes', { skip }, async () => {
  await call(sdk, 'fetchSafeBoxList', ROOT, token);
  assert.strictEqual((await call(sdk, 'searchSafeBoxFile', 'notes', 0))[1].length, 1);
  sdk.setUin(Number(F.hooks.contextValues(ID).uin) + 1);
  assert.deepStrictEqual(await call(sdk, 'searchSafeBoxFile', 'notes', 0), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'fetchSafeBoxDir', ROOT), [0, null]);
});
