'use strict';
// Round trips of the shared album methods through the loopback drive
// service: the albums, their files and folders, and their feeds, with what
// the SDK sent, what the service then holds and what the functions got.
const test = require('node:test');
const assert = require('node:assert');
const { hooks, skip, call, callThrowing, driveSuite, sent, lastBody, hex } = require('./drive_fixture');

const ID = 81;
const ME = 10001;
let env;
let album;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service, drive) => require('../../testing/drive_service/handlers_album')(service, drive),
  ready: (s) => ({ env, sdk, M, state: album } = s),
  reset: () => {
    album.reset();
    env.drive.reset();
  },
});

const msg = (name, fields = {}) => { const m = new M[name](); for (const [k, v] of Object.entries(fields)) m[`set_${k}`](v); return m; };
// The body of the last request of |command| (bytes as base64).
const bodyOf = (command) => lastBody(env.service, command);
const hexOf = hex;
const sentCount = () => env.service.received.length;
const dirItem = (key, name, parent = '') => msg('DirItem', { dir_key: key, dir_name: name, pdir_key: parent });
const fileItem = (id, name, parent = '') => msg('FileItem', { file_id: id, filename: name, pdir_key: parent });
const names = (list) => list.map((x) => (x.filename ? x.filename() : x.dir_name()));

// The method returns undefined at once for each argument list: nothing is
// sent and no function is ever called.
async function returnsAtOnce(method, ...argLists) {
  let called = false;
  for (const args of argLists) {
    // With no arguments at all the method gets no function either.
    const all = args.length ? [...args, () => { called = true; }] : [];
    assert.strictEqual(sdk[method](...all), undefined, method);
  }
  await call(sdk, 'fetchShareAlbumList');
  assert.strictEqual(called, false, `${method}: the function is never called`);
  assert.strictEqual(sentCount(), 1, `${method}: nothing sent`);
  env.service.received.length = 0;
}

// ======== albums ========

test('albums: the request methods return at once without a request message', { skip }, async () => {
  for (const method of ['joinShareAlbum', 'createShareAlbum', 'modifyShareAlbum', 'deleteShareAlbum',
    'fetchShareAlbumUserGroupName', 'setShareAlbumUserGroupName', 'inviteShareAlbum']) {
    await returnsAtOnce(method, [], [null], [undefined]);
  }
  let called = false;
  for (const method of ['createShareAlbum', 'inviteShareAlbum']) {
    assert.throws(() => sdk[method](new M.FileItem(), () => { called = true; }), { message: 'invalid param.param must be object' });
    assert.throws(() => sdk[method]({ dir_name: 'plain' }, () => { called = true; }), { message: 'invalid param.param must be object' });
  }
  await call(sdk, 'fetchShareAlbumList');
  assert.strictEqual(called, false);
  assert.strictEqual(sentCount(), 1);
});

test('albums: wrong scalar arguments throw, take their defaults and still send', { skip }, async () => {
  const k = album.addAlbum('Trip');
  // A function of the wrong type: the request still goes, nothing is called back.
  assert.throws(() => sdk.joinShareAlbum(msg('ShareDirDirJoinMsgReq', { dir_key: k, invite_nickname: 'bob' }), 5),
    { message: 'invalid param.param must be function' });
  await call(sdk, 'fetchShareAlbumList');
  assert.strictEqual(album.state.albums.get(k).members.get(String(ME)).nickname, 'bob');

  assert.deepStrictEqual(await callThrowing(sdk, 'fetchShareAlbum', 'invalid param.param must be string', 7, 1, k), [1020]);
  assert.strictEqual(hexOf(bodyOf(245206).dir_key), '');
  assert.strictEqual(hexOf(bodyOf(245206).owner.share_root_dir_key), k);

  assert.deepStrictEqual(await callThrowing(sdk, 'leaveShareAlbum', 'invalid param.param must be int64_t', k, '3'), [1022]);
  assert.strictEqual(String(bodyOf(245204).uin), '0');

  await callThrowing(sdk, 'fetchShareAlbumMessageList', 'invalid param.param must be int32', 1.5);
  assert.strictEqual(bodyOf(245250).load_type || 0, 0);
  const [code] = await call(sdk, 'fetchShareAlbumMessageList', undefined);
  assert.strictEqual(code, 0);
  assert.strictEqual(bodyOf(245250).load_type || 0, 0);
});

test('albums: the list, red-dot and friend methods take their function first and ignore the rest', { skip }, async () => {
  album.addAlbum('Trip');
  for (const method of ['fetchShareAlbumList', 'fetchShareAlbumRedDot', 'fetchMimoFriendsList']) {
    const got = await new Promise((resolve) => sdk[method]((...a) => resolve(a), 'ignored', 42));
    assert.strictEqual(got[0], 0, method);
  }
});

// Method, arguments (made from the album's key), command sent, check of what
// the function got and what the service holds.
const albumRows = [
  ['createShareAlbum', (k) => [msg('ShareDirDirCreateMsgReq', { dir_name: 'Summer', dir_desc: 'beach' })], 245200, (got) => {
    assert.strictEqual(got.length, 2);
    assert.ok(got[1] instanceof M.ShareDirDirCreateMsgRsp);
    assert.strictEqual(got[1].dir().dir_item().dir_name(), 'Summer');
    assert.strictEqual(got[1].dir().dir_desc(), 'beach');
    assert.ok([...album.state.albums.values()].some((a) => a.name === 'Summer'));
  }],
  ['modifyShareAlbum', (k) => [msg('ShareDirDirModifyMsgReq', { dir_key: k, dir_name: 'Renamed', top_flag: 1 })], 245201, (got, k) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.get(k).name, 'Renamed');
    assert.strictEqual(album.state.albums.get(k).top, true);
  }],
  ['deleteShareAlbum', (k) => [msg('ShareDirDirDeleteMsgReq', { dir_key: k })], 245202, (got, k) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.has(k), false);
  }],
  ['joinShareAlbum', (k) => [msg('ShareDirDirJoinMsgReq', { dir_key: k, invite_nickname: 'joiner' })], 245203, (got, k) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.get(k).members.get(String(ME)).nickname, 'joiner');
  }],
  ['leaveShareAlbum', (k) => [k, ME], 245204, (got, k) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.get(k).members.has(String(ME)), false);
    assert.strictEqual(hexOf(bodyOf(245204).dir_key), k);
  }],
  ['inviteShareAlbum', (k) => [dirItem(k, 'Trip'), 77], 245203, (got, k) => {
    assert.deepStrictEqual(got, [0, `cirrola://sharealbum/join?dir_key=${k}&owner=77`]);
    const body = bodyOf(245203);
    assert.strictEqual(body.only_query, true);
    assert.strictEqual(String(body.owner.share_root_dir_uin), '77');
    assert.strictEqual(album.state.albums.get(k).members.size, 1, 'an invitation adds nobody');
  }],
  ['fetchShareAlbumList', () => [], 245205, (got, k) => {
    assert.strictEqual(got.length, 3);
    assert.deepStrictEqual(got[1].map((a) => a.dir_item().dir_name()), ['Trip', 'Other']);
    assert.ok(got[1][0] instanceof M.ShareDirDir);
    assert.strictEqual(got[2], true, 'one album carries a red dot');
  }, (k, other) => { album.state.albums.get(other).redDot = true; }],
  ['fetchShareAlbumRedDot', () => [], 245205, (got) => {
    assert.strictEqual(got.length, 2);
    assert.deepStrictEqual(got[1].map((a) => a.dir_item().dir_name()), ['Other']);
  }, (k, other) => { album.state.albums.get(other).redDot = true; }],
  ['fetchShareAlbum', (k) => [k, ME, k], 245206, (got, k) => {
    assert.strictEqual(got.length, 3);
    assert.ok(got[1] instanceof M.ShareDirDir);
    assert.strictEqual(got[1].dir_item().dir_key(), k);
    assert.strictEqual(got[1].create_user().uin(), ME);
    assert.strictEqual(got[2], false);
    assert.strictEqual(String(bodyOf(245206).owner.share_root_dir_uin), String(ME));
  }],
  ['fetchShareAlbumDir', (k) => [k], 245206, (got, k) => {
    assert.strictEqual(got.length, 3);
    assert.ok(got[1] instanceof M.DirItem);
    assert.strictEqual(got[1].dir_name(), 'Trip');
    assert.strictEqual(got[2], true);
  }, (k) => { album.state.albums.get(k).redDot = true; }],
  ['fetchMimoFriendsList', () => [], 245255, (got) => {
    assert.ok(got[1] instanceof M.ShareDirFriendListMsgRsp);
    const group = got[1].friends_group_info_list_at_index(0);
    assert.deepStrictEqual(group.friend_list().map((f) => f.nick_name()), ['pal', 'mate']);
  }],
  ['fetchShareAlbumUserGroupName', (k) => [msg('ShareDirUserInfoGetMsgReq', { owner: msg('ShareDirOwner', { share_root_dir_key: k }) })], 245257, (got) => {
    assert.ok(got[1] instanceof M.ShareDirUserInfoGetMsgRsp);
    assert.strictEqual(got[1].share_dir_user().group_name(), 'family');
  }, (k) => { album.state.albums.get(k).members.get(String(ME)).group_name = 'family'; }],
  ['setShareAlbumUserGroupName', (k) => [msg('ShareDirUserInfoSetMsgReq', {
    share_dir_user: msg('ShareDirUser', { group_name: 'cousins' }), owner: msg('ShareDirOwner', { share_root_dir_key: k }),
  })], 245256, (got, k) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.get(k).members.get(String(ME)).group_name, 'cousins');
  }],
];

for (const [method, args, command, check, prepare] of albumRows) {
  test(`albums: ${method} round trip`, { skip }, async () => {
    const k = album.addAlbum('Trip');
    const other = album.addAlbum('Other');
    if (prepare) prepare(k, other);
    const got = await call(sdk, method, ...args(k));
    check(got, k);
    assert.strictEqual(sent(env.service, command).length, 1);
  });
}

test('albums: a request is copied at the call; later changes do not reach it', { skip }, async () => {
  const req = msg('ShareDirDirCreateMsgReq', { dir_name: 'First' });
  const answer = call(sdk, 'createShareAlbum', req);
  req.set_dir_name('changed');
  const [code, rsp] = await answer;
  assert.strictEqual(code, 0);
  assert.strictEqual(rsp.dir().dir_item().dir_name(), 'First');
  assert.strictEqual(bodyOf(245200).dir_name, 'First');
});

test('albums: the message list pages on, the second page after the first', { skip }, async () => {
  const k = album.addAlbum('Trip');
  for (const nick of ['a', 'b', 'c']) await call(sdk, 'joinShareAlbum', msg('ShareDirDirJoinMsgReq', { dir_key: k, invite_nickname: nick }));
  const [c1, first, done1, fresh1] = await call(sdk, 'fetchShareAlbumMessageList', 0);
  assert.strictEqual(c1, 0);
  assert.strictEqual(first.length, 2);
  assert.ok(first[0] instanceof M.ShareDirMessage);
  assert.deepStrictEqual([done1, fresh1], [false, true]);
  const [, second, done2, fresh2] = await call(sdk, 'fetchShareAlbumMessageList', 1);
  assert.strictEqual(second.length, 1);
  assert.deepStrictEqual([done2, fresh2], [true, false]);
  assert.strictEqual(bodyOf(245250).local_version, '2');
  assert.notStrictEqual(second[0].message_id(), first[0].message_id());
});

test('albums: one failure code per family, the code alone', { skip }, async () => {
  const gone = 'deadbeef';
  // code only
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbum', msg('ShareDirDirDeleteMsgReq', { dir_key: gone })), [1020]);
  // message
  assert.deepStrictEqual(await call(sdk, 'createShareAlbum', msg('ShareDirDirCreateMsgReq')), [1030]);
  // text
  assert.deepStrictEqual(await call(sdk, 'inviteShareAlbum', dirItem(gone, 'x'), 1), [1020]);
  // album and flag, directory and flag
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbum', gone, 0, ''), [1020]);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumDir', gone), [1020]);
  // lists
  env.service.cases.push({ command: 245205, action: 'business', bizCode: 12, bizDesc: '12|busy', times: 2 });
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumList'), [12]);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumRedDot'), [12]);
  env.service.cases.push({ command: 245250, action: 'business', bizCode: 13, bizDesc: '13|busy' });
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumMessageList', 0), [13]);
});

test('albums: absent results reach the function as null and empty arrays', { skip }, async () => {
  hooks.scriptAnswer(ID, 'fetchShareAlbumList', 0, 1);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumList'), [0, [], true]);
  hooks.scriptAnswer(ID, 'fetchShareAlbum', 0, 0);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbum', 'aa', 1, 'bb'), [0, null, false]);
  hooks.scriptAnswer(ID, 'fetchShareAlbumMessageList', 0);
  const [code, list, done, fresh] = await call(sdk, 'fetchShareAlbumMessageList', 0);
  assert.strictEqual(code, 0);
  assert.strictEqual(list.length, 2);
  assert.strictEqual(list[0].message_id(), 'm');
  assert.strictEqual(list[1], null, 'an element without a message is null');
  assert.deepStrictEqual([done, fresh], [true, false]);
  // A failure drops what came with it.
  hooks.scriptAnswer(ID, 'fetchShareAlbumList', 510004, 1);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumList'), [510004]);
  assert.strictEqual(sentCount(), 0, 'scripted answers send nothing');
});

// ======== album files and folders ========

// An album with a folder, two files at its root and one in the folder.
function albumWithFiles() {
  const k = album.addAlbum('Trip');
  const sub = album.addFolder(k, 'Day 1');
  const f1 = album.addFile(k, 'a.jpg', 10);
  const f2 = album.addFile(k, 'b.jpg', 20);
  const f3 = album.addFile(sub, 'c.jpg', 30);
  return { k, sub, f1, f2, f3 };
}

test('album files: request methods and two-message methods return at once', { skip }, async () => {
  for (const method of ['uploadShareAlbumFile', 'downloadShareAlbumFile', 'previewShareAlbumFile']) {
    await returnsAtOnce(method, [], [null], [undefined]);
  }
  const d = dirItem('aa', 'x');
  const f = fileItem('id', 'x');
  await returnsAtOnce('modifyShareAlbumDir', [d, undefined, 1, 'aa'], [undefined, d, 1, 'aa'], [d, null]);
  await returnsAtOnce('modifyShareDirDir', [d, undefined, 1, 'aa'], [null, d, 1, 'aa']);
  await returnsAtOnce('modifyShareAlbumFile', [f, undefined, 1, 'aa'], [null, f, 1, 'aa']);
  let called = false;
  assert.throws(() => sdk.modifyShareAlbumFile(f, d, 1, 'aa', () => { called = true; }), { message: 'invalid param.param must be object' });
  await call(sdk, 'fetchShareAlbumList');
  assert.strictEqual(called, false);
  assert.strictEqual(sentCount(), 1);
});

test('album files: batch lists: missing or wrong arrays are sent empty', { skip }, async () => {
  const { k, sub, f1 } = albumWithFiles();
  // null folders, one file: sent, nothing thrown.
  assert.deepStrictEqual(await call(sdk, 'moveShareAlbumDirFile', null, [fileItem(f1, 'a.jpg', k)], '', sub, ME, k), [0]);
  let body = bodyOf(245229);
  assert.strictEqual((body.dir_list || []).length, 0);
  assert.deepStrictEqual(body.file_list.map((x) => x.file_id), [f1]);
  assert.strictEqual(album.state.files.get(f1).parent, sub);
  // 42 for the folders: the array error, an empty folder list, still sent.
  assert.deepStrictEqual(await callThrowing(sdk, 'moveShareAlbumDirFile', 'invalid param.param must be array', 42, [], '', k, ME, k), [0]);
  body = bodyOf(245229);
  assert.strictEqual((body.dir_list || []).length, 0);
  assert.strictEqual(sent(env.service, 245229).length, 2);
  // Empty lists on delete: the function gets the code and two counts.
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbumDirFile', [], [], k, 0, k), [0, 0, 0]);
  // An element of another class ends the method with the array error.
  let called = false;
  assert.throws(() => sdk.deleteShareAlbumDirFile([fileItem(f1, 'x')], [], k, 0, k, () => { called = true; }),
    { message: 'invalid param.param must be array' });
  await call(sdk, 'fetchShareAlbumList');
  assert.strictEqual(called, false);
  assert.strictEqual(sent(env.service, 245221).length, 1);
});

test('album files: a batch carries the script\'s own folders, in array order', { skip }, async () => {
  const { k, sub } = albumWithFiles();
  const s2 = album.addFolder(k, 'Day 2');
  const s3 = album.addFolder(k, 'Day 3');
  const dirs = [dirItem(sub, 'Day 1', k), dirItem(s2, 'Day 2', k), dirItem(s3, 'Day 3', k)];
  const answer = call(sdk, 'deleteShareAlbumDirFile', dirs, [], k, ME, k);
  dirs[0].set_dir_name('changed after the call');
  assert.deepStrictEqual(await answer, [0, 3, 0]);
  const body = bodyOf(245221);
  assert.deepStrictEqual(body.dir_list.map((d) => hexOf(d.dir_key)), [sub, s2, s3]);
  assert.strictEqual(body.dir_list[0].dir_name, 'Day 1', 'the request was built at the call');
  assert.strictEqual(hexOf(body.pdir_key), k);
  assert.strictEqual(hexOf(body.owner.share_root_dir_key), k);
  assert.deepStrictEqual([...album.state.folders.keys()], [k]);
});

test('album files: likeShareAlbumFile with a non-boolean throws and passes false', { skip }, async () => {
  const { k, f1 } = albumWithFiles();
  album.state.files.get(f1).likes.add(String(ME));
  assert.deepStrictEqual(await callThrowing(sdk, 'likeShareAlbumFile', 'invalid param.param must be bool', f1, k, 1, 'yes'), [0]);
  assert.strictEqual(bodyOf(245226).like || false, false);
  assert.strictEqual(album.state.files.get(f1).likes.size, 0);
});

const fileRows = [
  ['uploadShareAlbumFile', ({ k }) => [msg('ShareDirFileUploadMsgReq', { pdir_key: k, filename: 'new.jpg', file_size: 5 })], 245220, (got, { k }) => {
    assert.ok(got[1] instanceof M.ShareDirFileUploadMsgRsp);
    assert.strictEqual(got[1].filename(), 'new.jpg');
    assert.strictEqual(got[1].file_exist(), false);
    assert.strictEqual(album.state.files.get(got[1].file_id()).parent, k);
  }],
  ['downloadShareAlbumFile', ({ f1 }) => [msg('ShareDirFileBatchDownloadMsgReq', { file_list: [msg('ShareDirSimpleFileItem', { file_id: f1 }), msg('ShareDirSimpleFileItem', { file_id: 'nope' })] })], 245227, (got, { f1 }) => {
    assert.ok(got[1] instanceof M.ShareDirFileBatchDownloadMsgRsp);
    assert.deepStrictEqual(got[1].file_list().map((x) => [x.file_id(), x.retcode()]), [[f1, 0], ['nope', 1020]]);
    assert.strictEqual(got[1].file_list_at_index(0).download_url(), `http://127.0.0.1/album/${f1}`);
  }],
  ['previewShareAlbumFile', ({ k, f1 }) => [msg('ShareDirFileAbsMsgReq', { pdir_key: k, file_id: f1 })], 245232, (got, { f1 }) => {
    assert.ok(got[1] instanceof M.ShareDirFileAbsMsgRsp);
    assert.strictEqual(got[1].download_url(), `http://127.0.0.1/album/preview/${f1}`);
  }],
  ['fetchShareAlbumFileList', ({ k }) => [k, ME, k], 245222, (got) => {
    // Files before folders.
    assert.strictEqual(got.length, 4);
    assert.deepStrictEqual(names(got[1]), ['a.jpg', 'b.jpg']);
    assert.ok(got[1][0] instanceof M.FileItem);
    assert.deepStrictEqual(names(got[2]), ['Day 1']);
    assert.ok(got[2][0] instanceof M.DirItem);
    assert.strictEqual(got[3], true);
  }],
  ['fetchShareAlbumFile', ({ k, f1 }) => [f1, k, ME, k], 245223, (got, { f1 }) => {
    assert.strictEqual(got.length, 4);
    assert.ok(got[1] instanceof M.FileItem);
    assert.strictEqual(got[1].file_id(), f1);
    assert.ok(got[2] instanceof M.ShareDirFileMsgRsp);
    assert.strictEqual(got[2].comment_list_size(), 1);
    assert.strictEqual(got[2].like_list_size(), 1);
    assert.strictEqual(got[3], true);
  }, ({ f1 }) => {
    const f = album.state.files.get(f1);
    f.likes.add(String(ME));
    f.comments.push({ id: 'c0', uin: String(ME), text: 'nice', time: 1 });
  }],
  ['fetchShareAlbumFileEXIF', ({ k, f1 }) => [f1, k, ME, k], 245236, (got, { f1 }) => {
    assert.ok(got[1] instanceof M.ShareDirFileDetailMsgRsp);
    const d = got[1].picture_detail_list_at_index(0);
    assert.strictEqual(d.file_id(), f1);
    assert.strictEqual(d.take_device(), 'loopback camera');
  }],
  ['fetchShareAlbumFileComment', ({ k, f1 }) => [f1, k, ME, k], 245223, (got) => {
    assert.strictEqual(got.length, 3);
    assert.deepStrictEqual(got[1].map((c) => c.comment()), ['first', 'second']);
    assert.ok(got[1][0] instanceof M.ShareDirComment);
    assert.strictEqual(got[2], true);
  }, ({ f1 }) => {
    const f = album.state.files.get(f1);
    f.comments.push({ id: 'c0', uin: String(ME), text: 'first', time: 1 }, { id: 'c1', uin: String(ME), text: 'second', time: 2 });
  }],
  ['addShareAlbumFileComment', ({ k, f1 }) => [f1, k, ME, 'lovely', 'c0', 20002, 'pal'], 245224, (got, { f1 }) => {
    assert.strictEqual(got.length, 2);
    const c = album.state.files.get(f1).comments;
    assert.deepStrictEqual(got, [0, c[0].id]);
    assert.strictEqual(c[0].text, 'lovely');
    const body = bodyOf(245224);
    assert.strictEqual(body.reply.comment_id, 'c0');
    assert.strictEqual(body.reply.reply_user.nickname, 'pal');
    assert.strictEqual(String(body.owner_uin), String(ME));
  }],
  ['deleteShareAlbumFileComment', ({ k, f1 }) => [f1, k, ME, 'c0'], 245225, (got, { f1 }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.files.get(f1).comments.length, 0);
  }, ({ f1 }) => { album.state.files.get(f1).comments.push({ id: 'c0', uin: String(ME), text: 'x', time: 1 }); }],
  ['likeShareAlbumFile', ({ k, f1 }) => [f1, k, ME, true], 245226, (got, { f1 }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.files.get(f1).likes.has(String(ME)), true);
  }],
  ['deleteShareAlbumDirFile', ({ k, sub, f1, f2 }) => [[dirItem(sub, 'Day 1', k)], [fileItem(f1, 'a.jpg', k), fileItem(f2, 'b.jpg', k)], k, ME, k], 245221, (got, { f3 }) => {
    assert.deepStrictEqual(got, [0, 1, 2]);
    assert.strictEqual(album.state.files.size, 0, 'the folder went with its file');
    assert.strictEqual(album.state.files.has(f3), false);
  }],
  ['moveShareAlbumDirFile', ({ k, sub, f1 }) => [[], [fileItem(f1, 'a.jpg', k)], k, sub, ME, k], 245229, (got, { k, sub, f1 }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.files.get(f1).parent, sub);
    const body = bodyOf(245229);
    assert.strictEqual(hexOf(body.dst_pdir_key), sub);
    assert.strictEqual(hexOf(body.src_pdir_key), k);
  }],
  ['modifyShareAlbumDir', ({ k, sub }) => [dirItem(sub, 'Day 1', k), dirItem(sub, 'Arrival', k), ME, k], 245228, (got, { sub }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.folders.get(sub).name, 'Arrival');
    assert.strictEqual(bodyOf(245228).modify_type, 2);
  }],
  ['modifyShareAlbumFile', ({ k, f1 }) => [fileItem(f1, 'a.jpg', k), fileItem(f1, 'sea.jpg', k), ME, k], 245228, (got, { f1 }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.files.get(f1).name, 'sea.jpg');
    const body = bodyOf(245228);
    assert.deepStrictEqual([body.modify_type, body.src_filename, body.dst_filename], [1, 'a.jpg', 'sea.jpg']);
  }],
  ['modifyShareDirDir', ({ k }) => [dirItem(k, 'Trip'), dirItem(k, 'Holiday'), ME, k], 245201, (got, { k }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.albums.get(k).name, 'Holiday');
  }],
  ['copyShareAlbumDirFileToCirrola', ({ k, sub, f1 }) => [[dirItem(sub, 'Day 1', k)], [fileItem(f1, 'a.jpg', k)], '', '01', ME, k], 245231, (got) => {
    assert.deepStrictEqual(got, [0]);
    const names = [...env.drive.dirs.values()].map((d) => d.name).concat([...env.drive.files.values()].map((f) => f.name));
    assert.deepStrictEqual(names.sort(), ['Day 1', 'a.jpg', 'c.jpg', 'root']);
    assert.strictEqual(String(bodyOf(245231).src_owner_uin), String(ME));
  }],
  ['copyShareAlbumDirFileFromCirrola', ({ k }) => {
    const photos = env.drive.addDir('01', 'Photos');
    const id = env.drive.addFile(photos, 'p.jpg', 3);
    return [[dirItem(photos, 'Photos', '01')], [fileItem(id, 'p.jpg', photos)], '', k, ME, k, 'batch-1', 'two items'];
  }, 245230, (got, { k }) => {
    assert.deepStrictEqual(got, [0]);
    assert.deepStrictEqual([...album.state.files.values()].filter((f) => f.name === 'p.jpg').length, 2);
    assert.deepStrictEqual(album.state.albums.get(k).batches, [{ id: 'batch-1', desc: 'two items' }]);
  }],
];

for (const [method, args, command, check, prepare] of fileRows) {
  test(`album files: ${method} round trip`, { skip }, async () => {
    const a = albumWithFiles();
    if (prepare) prepare(a);
    const got = await call(sdk, method, ...args(a));
    check(got, a);
    assert.strictEqual(sent(env.service, command).length, 1);
  });
}

test('album files: one failure code per family, the code alone', { skip }, async () => {
  const { k, f1 } = albumWithFiles();
  // message
  assert.deepStrictEqual(await call(sdk, 'previewShareAlbumFile', msg('ShareDirFileAbsMsgReq', { file_id: 'nope' })), [1020]);
  // lists and flag
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFileList', 'beef', 0, ''), [1020]);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFileComment', 'nope', k, 0, ''), [1020]);
  // file, answer and flag
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFile', 'nope', k, 0, ''), [1020]);
  // text
  assert.deepStrictEqual(await call(sdk, 'addShareAlbumFileComment', f1, k, ME, '', '', 0, ''), [1030]);
  // counts: all or nothing
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbumDirFile', [], [fileItem(f1, 'a'), fileItem('nope', 'b')], k, ME, k), [1020]);
  assert.ok(album.state.files.has(f1));
  // code only, an item of the batch failing fails the batch
  assert.deepStrictEqual(await call(sdk, 'moveShareAlbumDirFile', [], [fileItem(f1, 'a', k)], '', 'beef', ME, k), [1020]);
  assert.deepStrictEqual(await call(sdk, 'modifyShareAlbumFile', fileItem(f1, 'a.jpg'), fileItem(f1, 'b.jpg'), ME, k), [1021]);
});

test('album files: absent results and counts beyond 2^31', { skip }, async () => {
  hooks.scriptAnswer(ID, 'fetchShareAlbumFile', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFile', 'x', 'aa', 1, 'bb'), [0, null, null, true]);
  hooks.scriptAnswer(ID, 'deleteShareAlbumDirFile', 0, 4294967295, 2147483648);
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbumDirFile', [], [], '', 0, ''), [0, 4294967295, 2147483648]);
  hooks.scriptAnswer(ID, 'deleteShareAlbumDirFile', -1, 3, 4);
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbumDirFile', [], [], '', 0, ''), [-1]);
  assert.strictEqual(sentCount(), 0);
});

// ======== album feeds ========

function albumWithFeed() {
  const { k, sub, f1, f2 } = albumWithFiles();
  const feed = album.addFeed(k, 'two photos', [f1, f2], [sub]);
  return { k, sub, f1, f2, feed };
}

test('album feeds: wrong scalar arguments throw, take their defaults and still send', { skip }, async () => {
  const { k, feed } = albumWithFeed();
  // No key of these goes through the hex conversion: the text arrives as it is.
  const [code] = await call(sdk, 'fetchShareAlbumFeed', undefined);
  assert.strictEqual(code, 1020);
  assert.strictEqual(bodyOf(245241).feed_id || '', '');

  const got = await callThrowing(sdk, 'addShareAlbumFeedComment', 'invalid param.param must be int64_t', feed, 'hi', 'c9', 'x', 'pal', 2, k);
  assert.strictEqual(got[0], 0);
  const body = bodyOf(245242);
  assert.strictEqual(String(body.reply.reply_user.uin), '0');
  assert.strictEqual(body.reply.reply_user.nickname, 'pal');
  assert.strictEqual(String(body.owner.share_root_dir_uin), '2');
  assert.strictEqual(hexOf(body.owner.share_root_dir_key), k);

  album.state.feeds.get(feed).likes.add(String(ME));
  assert.deepStrictEqual(await callThrowing(sdk, 'likeShareAlbumFeed', 'invalid param.param must be bool', feed, 1), [0]);
  assert.strictEqual(album.state.feeds.get(feed).likes.size, 0);

  assert.deepStrictEqual((await callThrowing(sdk, 'fetchShareAlbumFeedList', 'invalid param.param must be int32', 'x', '', k, 0, k, ME))[0], 0);
  assert.strictEqual(bodyOf(245240).load_type || 0, 0);
});

const feedRows = [
  ['fetchShareAlbumFeedList', ({ k }) => [0, '', k, 0, k, ME], 245240, (got) => {
    assert.strictEqual(got.length, 2);
    assert.ok(got[1] instanceof M.ShareDirFeedListMsgRsp);
    assert.deepStrictEqual(got[1].feed_list().map((f) => f.feed_desc()), ['two photos', 'later']);
    assert.strictEqual(got[1].finish_flag(), false);
    assert.strictEqual(got[1].server_version(), '2');
    assert.strictEqual(bodyOf(245240).support_pages, true);
  }, ({ k }) => { album.addFeed(k, 'later'); album.addFeed(k, 'latest'); }],
  ['fetchShareAlbumFeed', ({ feed }) => [feed], 245241, (got, { feed }) => {
    assert.strictEqual(got.length, 4);
    assert.ok(got[1] instanceof M.ShareDirFeed);
    assert.strictEqual(got[1].feed_id(), feed);
    assert.strictEqual(got[1].file_list_size(), 2);
    assert.ok(got[2] instanceof M.ShareDirFeedMsgRsp);
    assert.strictEqual(got[2].feed().feed_desc(), 'two photos');
    assert.strictEqual(got[3], true);
  }],
  ['fetchShareAlbumFeedFileList', ({ feed }) => [feed, 'v0'], 245247, (got, { feed }) => {
    // Folders before files, then the version text and the flag.
    assert.strictEqual(got.length, 5);
    assert.deepStrictEqual(names(got[1]), ['Day 1']);
    assert.deepStrictEqual(names(got[2]), ['a.jpg', 'b.jpg']);
    assert.strictEqual(got[3], `v${album.state.feeds.get(feed).time}`);
    assert.strictEqual(got[4], true);
    assert.strictEqual(bodyOf(245247).local_version, 'v0');
  }],
  ['deleteShareAlbumFeed', ({ k, feed }) => [feed, ME, k], 245246, (got, { feed }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.feeds.has(feed), false);
  }],
  ['copyShareAlbumFeedToCirrola', ({ k, feed }) => [feed, '01', ME, k], 245248, (got) => {
    assert.deepStrictEqual(got, [0]);
    const names = [...env.drive.files.values()].map((f) => f.name).sort();
    assert.deepStrictEqual(names, ['a.jpg', 'b.jpg', 'c.jpg']);
    assert.strictEqual(hexOf(bodyOf(245248).dst_pdir_key), '01');
  }],
  ['fetchShareAlbumFeedComment', ({ feed }) => [feed], 245241, (got) => {
    assert.strictEqual(got.length, 3);
    assert.deepStrictEqual(got[1].map((c) => c.comment()), ['wow']);
    assert.strictEqual(got[1][0].user().uin(), ME);
    assert.strictEqual(got[2], true);
  }, ({ feed }) => { album.state.feeds.get(feed).comments.push({ id: 'c0', uin: String(ME), text: 'wow', time: 1 }); }],
  ['addShareAlbumFeedComment', ({ k, feed }) => [feed, 'great', '', 0, '', ME, k], 245242, (got, { feed }) => {
    const c = album.state.feeds.get(feed).comments;
    assert.deepStrictEqual(got, [0, c[0].id]);
    assert.strictEqual(c[0].text, 'great');
    assert.strictEqual(bodyOf(245242).reply, undefined, 'no reply without a comment to answer');
  }],
  ['deleteShareAlbumFeedComment', ({ k, feed }) => [feed, 'c0', ME, k], 245243, (got, { feed }) => {
    assert.deepStrictEqual(got, [0]);
    assert.strictEqual(album.state.feeds.get(feed).comments.length, 0);
  }, ({ feed }) => { album.state.feeds.get(feed).comments.push({ id: 'c0', uin: String(ME), text: 'x', time: 1 }); }],
  ['likeShareAlbumFeed', ({ feed }) => [feed, true], 245244, (got, { feed }) => {
    assert.deepStrictEqual(got, [0]);
    assert.ok(album.state.feeds.get(feed).likes.has(String(ME)));
  }],
];

for (const [method, args, command, check, prepare] of feedRows) {
  test(`album feeds: ${method} round trip`, { skip }, async () => {
    const a = albumWithFeed();
    if (prepare) prepare(a);
    const got = await call(sdk, method, ...args(a));
    check(got, a);
    assert.strictEqual(sent(env.service, command).length, 1);
  });
}

test('album feeds: the feed list pages by the version the script gives', { skip }, async () => {
  const { k } = albumWithFeed();
  album.addFeed(k, 'later');
  album.addFeed(k, 'latest');
  const [, rsp] = await call(sdk, 'fetchShareAlbumFeedList', 1, '2', k, 0, k, ME);
  assert.deepStrictEqual(rsp.feed_list().map((f) => f.feed_desc()), ['latest']);
  assert.strictEqual(rsp.finish_flag(), true);
});

test('album feeds: one failure code per family, the code alone', { skip }, async () => {
  const { k, feed } = albumWithFeed();
  // message
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeedList', 0, '', 'beef', 0, '', 0), [1020]);
  // feed, answer and flag; lists, text and flag; comments and flag
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeed', 'nope'), [1020]);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeedFileList', 'nope', ''), [1020]);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeedComment', 'nope'), [1020]);
  // text
  assert.deepStrictEqual(await call(sdk, 'addShareAlbumFeedComment', feed, '', '', 0, '', ME, k), [1030]);
  // code only
  assert.deepStrictEqual(await call(sdk, 'deleteShareAlbumFeed', 'nope', ME, k), [1020]);
  assert.deepStrictEqual(await call(sdk, 'copyShareAlbumFeedToCirrola', feed, 'beef', ME, k), [1020]);
});

test('album feeds: absent results reach the function as null, empty arrays and the whole text', { skip }, async () => {
  hooks.scriptAnswer(ID, 'fetchShareAlbumFeed', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeed', 'x'), [0, null, null, true]);
  hooks.scriptAnswer(ID, 'fetchShareAlbumFeedFileList', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeedFileList', 'x', ''), [0, [], [], 'v\0w', true]);
  hooks.scriptAnswer(ID, 'fetchShareAlbumFeedFileList', 7);
  assert.deepStrictEqual(await call(sdk, 'fetchShareAlbumFeedFileList', 'x', ''), [7]);
  assert.strictEqual(sentCount(), 0);
});
