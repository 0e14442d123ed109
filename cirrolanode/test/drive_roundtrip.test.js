'use strict';
// Round trips of the file, folder and listing methods through the loopback
// drive service and its in-memory drive, with the shapes their functions get.
const test = require('node:test');
const assert = require('node:assert');
const { skip, call, driveSuite, sent, hex } = require('./drive_fixture');

const ID = 41;
let env;
let sdk;
let M;
let drive;
driveSuite({
  id: ID,
  ready: (s) => {
    ({ env, sdk, M } = s);
    drive = env.drive;
  },
  reset: () => drive.reset(),
});

const fileItem = (id) => {
  const f = new M.FileItem();
  const mine = drive.files.get(id);
  f.set_file_id(id);
  f.set_filename(mine.name);
  f.set_pdir_key(mine.parent);
  return f;
};
const dirItem = (key) => {
  const d = new M.DirItem();
  const mine = drive.dirs.get(key);
  d.set_dir_key(key);
  d.set_dir_name(mine.name);
  d.set_pdir_key(mine.parent);
  return d;
};
const names = (list) => list.map((x) => (x.filename ? x.filename() : x.dir_name()));

test('createDir, fetchDir, fetchDirFileList and the counts of a folder', { skip }, async () => {
  const [code, dir] = await call(sdk, 'createDir', '01', 'photos');
  assert.strictEqual(code, 0);
  assert.ok(dir instanceof M.DirItem);
  assert.strictEqual(dir.dir_name(), 'photos');
  assert.strictEqual(dir.pdir_key(), '01');
  const key = dir.dir_key();
  drive.addFile(key, 'a.jpg', 10);
  drive.addDir(key, 'inner');
  assert.deepStrictEqual(await call(sdk, 'createDir', '01', 'photos'), [1021], 'a name in use fails with the code alone');

  const [c1, fetched] = await call(sdk, 'fetchDir', key);
  assert.strictEqual(c1, 0);
  assert.strictEqual(fetched.dir_name(), 'photos');
  const [c2, dirs, files, finished, from] = await call(sdk, 'fetchDirFileList', key);
  assert.strictEqual(c2, 0);
  assert.deepStrictEqual(names(dirs), ['inner']);
  assert.deepStrictEqual(names(files), ['a.jpg']);
  assert.strictEqual(finished, true);
  assert.strictEqual(from, 0);
  assert.deepStrictEqual(await call(sdk, 'fetchDirSubItemCount', key), [0, 2]);
  assert.deepStrictEqual(await call(sdk, 'subDirFileCounts', key), [0, true, key, 1, 1]);
  assert.deepStrictEqual(await call(sdk, 'fetchDir', 'ffff'), [1020]);
});

test('createDirReqRsp sends the request and gives the answer message', { skip }, async () => {
  const req = new M.DiskDirCreateMsgReq();
  req.set_ppdir_key('');
  req.set_pdir_key('01');
  req.set_dir_name('by request');
  const [code, rsp] = await call(sdk, 'createDirReqRsp', req);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.DiskDirCreateMsgRsp);
  assert.strictEqual(rsp.dir_name(), 'by request');
  assert.strictEqual(rsp.cirrola_team_dir_info().auth_level(), 2);
  // A request lacking its required fields is not sent: a code instead.
  const [bad] = await call(sdk, 'createDirReqRsp', new M.DiskDirCreateMsgReq());
  assert.strictEqual(bad, 510008);
  assert.strictEqual(sent(env.service, 2614).length, 1);
});

test('fetchDirFileListFullFromNetwork and fetchDirFileListRecursively give the folder part', { skip }, async () => {
  const a = drive.addDir('01', 'a');
  const b = drive.addDir(a, 'b');
  drive.addFile(b, 'deep.txt', 3);
  const full = await call(sdk, 'fetchDirFileListFullFromNetwork', '01');
  assert.strictEqual(full.length, 6);
  assert.strictEqual(full[0], 0);
  assert.deepStrictEqual(names(full[1]), ['a']);
  assert.deepStrictEqual(full[2], []);
  assert.strictEqual(full[3].dir_name(), 'root');
  assert.strictEqual(full[4], '01');
  assert.strictEqual(full[5], true);
  const rec = await call(sdk, 'fetchDirFileListRecursively', '01');
  assert.strictEqual(rec.length, 7);
  assert.deepStrictEqual([rec[0], rec[1]], [0, '01']);
  assert.deepStrictEqual(names(rec[2]), ['a', 'b']);
  assert.deepStrictEqual(rec[3], []);
  assert.strictEqual(rec[4].dir_name(), 'root');
  assert.deepStrictEqual([rec[5], rec[6]], [true, 0]);
  assert.deepStrictEqual(await call(sdk, 'fetchAllSubDirkeyList', '01'), [0, [a, b]]);
});

test('fetchDirPathFromNetwork gives the path message; a null request starts nothing', { skip }, async () => {
  const a = drive.addDir('01', 'a');
  const b = drive.addDir(a, 'b');
  const req = new M.LibDirPathGetMsgReq();
  req.set_dir_key(b);
  const [code, rsp] = await call(sdk, 'fetchDirPathFromNetwork', req);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.LibDirPathGetMsgRsp);
  assert.deepStrictEqual(rsp.items().map((d) => d.dir_name()), ['root', 'a', 'b']);
  assert.strictEqual(sdk.fetchDirPathFromNetwork(null, () => assert.fail('called')), undefined);
});

test('fetchFile, fetchFileInfo and fetchStarInfo', { skip }, async () => {
  const f1 = drive.addFile('01', 'one.txt', 1);
  const f2 = drive.addFile('01', 'two.txt', 2);
  const [c1, file] = await call(sdk, 'fetchFile', '01', f1);
  assert.strictEqual(c1, 0);
  assert.strictEqual(file.filename(), 'one.txt');
  assert.deepStrictEqual(await call(sdk, 'fetchFile', '01', 'nope'), [0, null]);
  const [c2, info] = await call(sdk, 'fetchFileInfo', [fileItem(f2), fileItem(f1)]);
  assert.strictEqual(c2, 0);
  assert.ok(info instanceof M.DiskFileBatchQueryMsgRsp);
  assert.deepStrictEqual(names(info.file_list()), ['two.txt', 'one.txt']);
  await call(sdk, 'starFile', [fileItem(f2)], true);
  const [c3, stars] = await call(sdk, 'fetchStarInfo', [fileItem(f1), fileItem(f2)]);
  assert.strictEqual(c3, 0);
  assert.deepStrictEqual(stars.map((f) => f.star_flag()), [0, 1]);
});

test('starFile and fetchStarFileList from the local store', { skip }, async () => {
  const f1 = drive.addFile('01', 'fav.txt', 1);
  drive.addFile('01', 'plain.txt', 1);
  assert.deepStrictEqual(await call(sdk, 'starFile', [fileItem(f1)], true), [0]);
  const star = sent(env.service, 2625)[0].diskfilestarsetmsgreq_body;
  assert.strictEqual(star.add_star, true);
  await call(sdk, 'fetchDirFileList', '01');
  const [code, record, first, second, from] = await call(sdk, 'fetchStarFileList');
  assert.strictEqual(code, 0);
  assert.strictEqual(record.length, 5);
  assert.deepStrictEqual(names(record[0]), ['fav.txt']);
  assert.deepStrictEqual(record.slice(1), [[], false, true, '']);
  assert.deepStrictEqual([first, second, from], [true, false, 1]);
});

test('copyDirFile, moveDirFile and deleteDirFile change the drive and count what succeeded', { skip }, async () => {
  const src = drive.addDir('01', 'src');
  const dst = drive.addDir('01', 'dst');
  const sub = drive.addDir(src, 'sub');
  const f = drive.addFile(src, 'f.txt', 4);
  assert.deepStrictEqual(await call(sdk, 'copyDirFile', [dirItem(sub)], [fileItem(f)], '01', dst), [0, 1, 1, false]);
  assert.deepStrictEqual(names((await call(sdk, 'fetchDirFileList', dst))[2]), ['f.txt']);
  const sentCopy = sent(env.service, 2631)[0].diskdirfilebatchcopymsgreq_body;
  assert.strictEqual(hex(sentCopy.dst_pdir_key), dst);
  assert.strictEqual(hex(sentCopy.dst_ppdir_key), '01');
  assert.deepStrictEqual(await call(sdk, 'moveDirFile', [dirItem(sub)], [], '01', dst), [0, 1, 0]);
  assert.strictEqual(drive.dirs.get(sub).parent, dst);
  const [code, dirs, files] = await call(sdk, 'deleteDirFile', [dirItem(src)], [fileItem(f)]);
  assert.deepStrictEqual([code, dirs, files], [0, 1, 0], 'the file went with its folder');
  assert.ok(!drive.dirs.has(src));
});

test('copyFileListToDir and copyFileToDir give the copies', { skip }, async () => {
  const dst = drive.addDir('01', 'dst');
  const a = drive.addFile('01', 'a.txt', 1);
  const b = drive.addFile('01', 'b.txt', 2);
  const [c1, copies] = await call(sdk, 'copyFileListToDir', [fileItem(a), fileItem(b)], dst);
  assert.strictEqual(c1, 0);
  assert.deepStrictEqual(names(copies), ['a.txt', 'b.txt']);
  assert.ok(copies.every((c) => c.pdir_key() === dst));
  const [c2, one] = await call(sdk, 'copyFileToDir', fileItem(a), dst);
  assert.strictEqual(c2, 0);
  assert.ok(one instanceof M.FileItem);
  assert.strictEqual(one.filename(), 'a.txt');
  assert.deepStrictEqual(await call(sdk, 'copyFileToDir', fileItem(a), 'ffff'), [1020]);
});

test('modifyDir and modifyFile rename; decompressFile and queryDecompress', { skip }, async () => {
  const d = drive.addDir('01', 'old');
  const f = drive.addFile('01', 'old.txt', 1);
  const renamed = dirItem(d);
  renamed.set_dir_name('new');
  assert.deepStrictEqual(await call(sdk, 'modifyDir', dirItem(d), renamed), [0]);
  assert.strictEqual(drive.dirs.get(d).name, 'new');
  const after = fileItem(f);
  after.set_filename('new.txt');
  assert.deepStrictEqual(await call(sdk, 'modifyFile', fileItem(f), after), [0]);
  assert.strictEqual(drive.files.get(f).name, 'new.txt');
  assert.deepStrictEqual(await call(sdk, 'decompressFile', fileItem(f), dirItem(d), 'task-1'), [0, 'task-1']);
  const q = new M.DiskFileDecompressQueryExMsgReq();
  q.set_task_id('task-1');
  const [code, rsp] = await call(sdk, 'queryDecompress', q);
  assert.strictEqual(code, 0);
  assert.strictEqual(rsp.decompress_progress(), 100);
  assert.strictEqual(rsp.cur_dir_file_path(), 'task-1');
});

test('notifyUserOperate, copyFromOtherCloud and copyToOtherCloud', { skip }, async () => {
  const f = drive.addFile('01', 'n.txt', 1);
  assert.deepStrictEqual(await call(sdk, 'notifyUserOperate', 3, [fileItem(f)]), [0]);
  assert.deepStrictEqual(drive.lastNotify, { op: 3, files: [f] });
  const from = new M.DiskFileCopyFromOtherBidMsgReq();
  from.set_src_uin(1); from.set_src_appid(2); from.set_src_full_path('aa'); from.set_file_size(9);
  from.set_dst_ppdir_key(''); from.set_dst_pdir_key('01'); from.set_dst_filename('other.bin');
  const [c1, r1] = await call(sdk, 'copyFromOtherCloud', from);
  assert.strictEqual(c1, 0);
  assert.strictEqual(r1.filename(), 'other.bin');
  const to = new M.DiskFileCopyToOtherBidMsgReq();
  to.set_src_pdir_key('01'); to.set_src_file_id(f); to.set_dst_appid(2); to.set_dst_uin(3);
  to.set_dst_full_path('bbcc'); to.set_app_blob('');
  const [c2, r2] = await call(sdk, 'copyToOtherCloud', to);
  assert.strictEqual(c2, 0);
  assert.strictEqual(r2.dst_path(), 'bbcc');
});

test('recycle bin: list, count, restore and clear', { skip }, async () => {
  const a = drive.addFile('01', 'a.txt', 1);
  const b = drive.addFile('01', 'b.txt', 1);
  await call(sdk, 'deleteDirFile', [], [fileItem(a), fileItem(b)]);
  const [c1, list] = await call(sdk, 'fetchRecycleList', new M.DiskRecycleListMsgReq());
  assert.strictEqual(c1, 0);
  assert.deepStrictEqual(list.file_list().map((x) => x.filename()).sort(), ['a.txt', 'b.txt']);
  const [c2, num] = await call(sdk, 'fetchRecycleNum');
  assert.strictEqual(c2, 0);
  assert.strictEqual(num.total_file_count(), 2);
  const restore = new M.DiskRecycleDirFileBatchRestoreMsgReq();
  const item = new M.DiskRecycleFileRestoreReqItem();
  item.set_recycle_file_id(a);
  restore.set_file_list([item]);
  const [c3, restored] = await call(sdk, 'restoreRecycleItem', restore);
  assert.strictEqual(c3, 0);
  assert.strictEqual(restored.file_count_change(), 1);
  assert.ok(drive.files.has(a));
  const clear = new M.DiskRecycleDirFileClearMsgReq();
  const gone = new M.DiskRecycleFileItem();
  gone.set_file_id(b);
  clear.set_file_list([gone]);
  const [c4, cleared] = await call(sdk, 'clearRecycleItem', clear);
  assert.strictEqual(c4, 0);
  assert.deepStrictEqual(cleared.file_list().map((r) => r.retcode()), [0]);
  assert.strictEqual(drive.recycle.files.size, 0);
});

test('large, duplicate and empty files come from the local store that listings fill', { skip }, async () => {
  drive.addFile('01', 'big.iso', 5000, 'aa');
  drive.addFile('01', 'copy.iso', 10, 'aa');
  drive.addFile('01', 'empty.txt', 0);
  await call(sdk, 'fetchDirFileList', '01');
  const [c1, large] = await call(sdk, 'fetchLargeFiles', 100);
  assert.strictEqual(c1, 0);
  assert.deepStrictEqual(names(large), ['big.iso']);
  assert.deepStrictEqual(names((await call(sdk, 'fetchDuplicateFile'))[1]), ['big.iso', 'copy.iso']);
  assert.deepStrictEqual(names((await call(sdk, 'fetchAllZeroSizeFiles'))[1]), ['empty.txt']);
});
