'use strict';
// Round trips of the transfer checks through the loopback drive service: the
// argument rules of each method, the shapes its function gets, and one
// failure code per family.
const test = require('node:test');
const assert = require('node:assert');
const { skip, call, callThrowing, driveSuite, sent, hex } = require('./drive_fixture');

const ID = 43;
const NOT_FOUND = 1020;
let env;
let sdk;
let M;
let drive;
driveSuite({
  id: ID,
  install: (service, memory) => require('../../testing/drive_service/handlers_transfer')(service, memory),
  ready: (s) => {
    ({ env, sdk, M } = s);
    drive = env.drive;
  },
  reset: () => drive.reset(),
});

const bodyOf = (command, field) => {
  const all = sent(env.service, command);
  return all.length ? all[all.length - 1][field] : undefined;
};
const fileItem = (id, set = {}) => {
  const f = new M.FileItem();
  const mine = drive.files.get(id);
  f.set_file_id(id);
  if (mine) {
    f.set_filename(mine.name);
    f.set_pdir_key(mine.parent);
    f.set_file_size(mine.size);
  }
  for (const [k, v] of Object.entries(set)) f[`set_${k}`](v);
  return f;
};
const newFile = (name = 'a.mp4', size = 100) => drive.addFile('01', name, size, 'abcd');

// Calls a method and shows that it returned at once: nothing thrown unless
// |text| is given, nothing sent for |command|, and the function never called.
async function returnsAtOnce(method, command, text, ...args) {
  let called = false;
  const run = () => sdk[method](...args, () => { called = true; });
  if (text) assert.throws(run, { message: text });
  else assert.strictEqual(run(), undefined);
  // A later round trip on the same instance has been answered after it.
  await call(sdk, 'getBackupTargetDir');
  assert.strictEqual(called, false, `${method}: the function is never called`);
  assert.strictEqual(sent(env.service, command).length, 0, `${method}: nothing is sent`);
}

// ---- argument rules ----

const argumentCases = [
  {
    name: 'checkUploadFile asks with file_exist_option 6 when the file has none',
    run: async () => {
      const f = fileItem('new.txt', { pdir_key: '01', filename: 'new.txt' });
      const [code] = await call(sdk, 'checkUploadFile', f);
      assert.strictEqual(code, 0);
      assert.strictEqual(bodyOf(2301, 'diskfileuploadmsgreq_body').file_exist_option, 6);
    },
  },
  {
    name: 'checkUploadFile keeps the file\'s own file_exist_option and leaves the script\'s message alone',
    run: async () => {
      const f = fileItem('new.txt', { pdir_key: '01', filename: 'new.txt', file_exist_option: 1 });
      await call(sdk, 'checkUploadFile', f);
      assert.strictEqual(bodyOf(2301, 'diskfileuploadmsgreq_body').file_exist_option, 1);
      assert.strictEqual(f.file_exist_option(), 1);
    },
  },
  {
    name: 'checkUploadFile(null) and checkReUploadFile(undefined) return at once',
    run: async () => {
      await returnsAtOnce('checkUploadFile', 2301, null, null);
      await returnsAtOnce('checkReUploadFile', 2303, null, undefined);
    },
  },
  {
    name: 'a message argument of another class throws the object error and returns',
    run: async () => {
      await returnsAtOnce('checkPreviewFile', 2414, 'invalid param.param must be object', 'not a file');
      await returnsAtOnce('checkPackageDownloadFiles', 2403, 'invalid param.param must be object', new M.FileItem());
    },
  },
  {
    name: 'checkDownloadFile(undefined, file) passes 0 without an error',
    run: async () => {
      const [code] = await call(sdk, 'checkDownloadFile', undefined, fileItem(newFile()));
      assert.strictEqual(code, 0);
      assert.strictEqual(Number(bodyOf(2402, 'diskfilebatchdownloadmsgreq_body').download_type), 0);
    },
  },
  {
    name: 'checkDownloadFile(-1, file) throws the uint32 error and passes 4294967295; 2.5 passes 2',
    run: async () => {
      const id = newFile();
      const [code] = await callThrowing(sdk, 'checkDownloadFile', 'invalid param.param must be uint32', -1, fileItem(id));
      assert.strictEqual(code, 0);
      assert.strictEqual(Number(bodyOf(2402, 'diskfilebatchdownloadmsgreq_body').download_type), 4294967295);
      await callThrowing(sdk, 'checkDownloadFile', 'invalid param.param must be uint32', 2.5, fileItem(id));
      assert.strictEqual(Number(bodyOf(2402, 'diskfilebatchdownloadmsgreq_body').download_type), 2);
    },
  },
  {
    name: 'checkDownloadFile(-1, null) throws the uint32 error, then returns at once',
    run: () => returnsAtOnce('checkDownloadFile', 2402, 'invalid param.param must be uint32', -1, null),
  },
  {
    name: 'checkBackupFile(file, 1, 0) throws the bool error and passes true and false',
    run: async () => {
      const [code] = await callThrowing(sdk, 'checkBackupFile', 'invalid param.param must be bool',
        fileItem('p.jpg', { filename: 'p.jpg' }), 1, 0);
      assert.strictEqual(code, 0);
      const req = bodyOf(2803, 'diskpicbackupreq_body');
      assert.strictEqual(req.auto_create_user, true);
      assert.strictEqual(req.auto_flag, false);
    },
  },
  {
    name: 'checkBackupFile(file, undefined, true) passes false and true without an error',
    run: async () => {
      const [code] = await call(sdk, 'checkBackupFile', fileItem('p.jpg', { filename: 'p.jpg' }), undefined, true);
      assert.strictEqual(code, 0);
      const req = bodyOf(2803, 'diskpicbackupreq_body');
      assert.strictEqual(req.auto_create_user, false);
      assert.strictEqual(req.auto_flag, true);
    },
  },
  {
    name: 'checkCloudPlayFile(file, undefined) passes 0; a text throws the int64 error',
    run: async () => {
      const id = newFile();
      await call(sdk, 'checkCloudPlayFile', fileItem(id), undefined);
      assert.strictEqual(Number(bodyOf(246800, 'cloudplayapplymsgreq_body').file_owner), 0);
      await call(sdk, 'checkCloudPlayFile', fileItem(id), 77);
      assert.strictEqual(Number(bodyOf(246800, 'cloudplayapplymsgreq_body').file_owner), 77);
      await callThrowing(sdk, 'checkCloudPlayFile', 'invalid param.param must be int64_t', fileItem(id), 'x');
      assert.strictEqual(Number(bodyOf(246800, 'cloudplayapplymsgreq_body').file_owner || 0), 0);
    },
  },
  {
    name: 'cancelUploadingFile([]) and cancelUploadingFile(undefined) send an empty list',
    run: async () => {
      assert.deepStrictEqual(await call(sdk, 'cancelUploadingFile', []), [0]);
      assert.deepStrictEqual(await call(sdk, 'cancelUploadingFile', undefined), [0]);
      const all = sent(env.service, 2508);
      assert.strictEqual(all.length, 2);
      for (const r of all) assert.deepStrictEqual(r.disktempfilebatchdeletemsgreq_body.file_list || [], []);
    },
  },
  {
    name: 'cancelUploadingFile with an element of another class throws the array error and returns',
    run: () => returnsAtOnce('cancelUploadingFile', 2508, 'invalid param.param must be array', [new M.FileItem()]),
  },
  {
    name: 'setBackupTargetDir("", "") passes two empty byte strings',
    run: async () => {
      assert.deepStrictEqual(await call(sdk, 'setBackupTargetDir', '', ''), [NOT_FOUND]);
      const req = bodyOf(2806, 'diskpicbackupdirsetreq_body');
      assert.strictEqual(hex(req.pdir_key), '');
      assert.strictEqual(hex(req.dir_key), '');
    },
  },
  {
    name: 'setBackupTargetDir with a number throws the string error and passes an empty key',
    run: async () => {
      const got = await callThrowing(sdk, 'setBackupTargetDir', 'invalid param.param must be string', '01', 5);
      assert.deepStrictEqual(got, [NOT_FOUND]);
      assert.strictEqual(hex(bodyOf(2806, 'diskpicbackupdirsetreq_body').pdir_key), '01');
    },
  },
];

for (const c of argumentCases) test(`argument rules: ${c.name}`, { skip }, c.run);

// ---- success results ----

test('upload checks: a new file and an overwrite, then their uploads cancelled', { skip }, async () => {
  const photos = drive.addDir('01', 'photos');
  const f = fileItem('x.bin', { pdir_key: photos, filename: 'x.bin', file_size: 10 });
  const [code, rsp] = await call(sdk, 'checkUploadFile', f);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.DiskFileUploadMsgRsp);
  assert.strictEqual(rsp.filename(), 'x.bin');
  assert.strictEqual(rsp.file_exist(), false);
  assert.strictEqual(rsp.server_port(), env.port);
  const uploadId = rsp.file_id();
  assert.ok(drive.transfers.uploads.has(uploadId));

  const existing = drive.addFile(photos, 'old.bin', 4);
  const [c2, over] = await call(sdk, 'checkReUploadFile', fileItem(existing, { file_size: 9, file_version: 2 }));
  assert.strictEqual(c2, 0);
  assert.ok(over instanceof M.DiskFileOverWriteMsgRsp);
  assert.strictEqual(over.file_id(), existing);
  assert.strictEqual(over.new_version(), 3);
  assert.strictEqual(Number(over.space_change()), 5);

  const temp = new M.DiskTempFileItem();
  temp.set_file_id(uploadId);
  temp.set_pdir_key(photos);
  temp.set_ppdir_key('01');
  assert.deepStrictEqual(await call(sdk, 'cancelUploadingFile', [temp]), [0]);
  assert.strictEqual(drive.transfers.uploads.has(uploadId), false);
  const req = bodyOf(2508, 'disktempfilebatchdeletemsgreq_body');
  assert.deepStrictEqual(req.file_list.map((x) => x.file_id), [uploadId]);
});

test('download checks: one file, a package, a preview and a cloud play', { skip }, async () => {
  const id = newFile('movie.mp4', 2048);
  const [code, rsp] = await call(sdk, 'checkDownloadFile', 1, fileItem(id));
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.DiskFileBatchDownloadMsgRsp);
  const items = rsp.file_list();
  assert.strictEqual(items.length, 1);
  assert.strictEqual(items[0].file_id(), id);
  assert.strictEqual(Number(items[0].file_size()), 2048);
  assert.match(items[0].download_url(), /\/download\/f\d+$/);

  const pkg = new M.DiskFilePackageDownloadMsgReq();
  pkg.set_zip_filename('all.zip');
  const dir = new M.DiskFilePackageDownloadPDirItem();
  dir.set_pdir_key('01');
  pkg.set_pdir_list([dir]);
  const [c2, archive] = await call(sdk, 'checkPackageDownloadFiles', pkg);
  assert.strictEqual(c2, 0);
  assert.ok(archive instanceof M.DiskFilePackageDownloadMsgRsp);
  assert.strictEqual(archive.cookie_value(), 'all.zip');
  assert.strictEqual(bodyOf(2403, 'diskfilepackagedownloadmsgreq_body').zip_filename, 'all.zip');

  const [c3, preview] = await call(sdk, 'checkPreviewFile', fileItem(id));
  assert.strictEqual(c3, 0);
  assert.ok(preview instanceof M.DiskFileDocDownloadAbsMsgRsp);
  assert.match(preview.download_url(), /\/preview\//);

  const [c4, play] = await call(sdk, 'checkCloudPlayFile', fileItem(id), 0);
  assert.strictEqual(c4, 0);
  assert.ok(play instanceof M.CloudPlayApplyMsgRsp);
  assert.strictEqual(play.hd_video_exists(), false);
  assert.strictEqual(play.origin_video_play_info().file_id(), id);
});

test('backup folder: unset, set, read back, and a backup into it', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'getBackupTargetDir'), [0, null, ''], 'no folder gives null and an empty path');
  const photos = drive.addDir('01', 'photos');
  assert.deepStrictEqual(await call(sdk, 'setBackupTargetDir', '01', photos), [0, '/root/photos']);
  const [code, dir, path] = await call(sdk, 'getBackupTargetDir');
  assert.strictEqual(code, 0);
  assert.ok(dir instanceof M.DirItem);
  assert.strictEqual(dir.dir_key(), photos);
  assert.strictEqual(dir.dir_name(), 'photos');
  assert.strictEqual(path, '/root/photos');

  const [c2, backup] = await call(sdk, 'checkBackupFile', fileItem('p.jpg', { filename: 'p.jpg' }), true, true);
  assert.strictEqual(c2, 0);
  assert.ok(backup instanceof M.DiskPicBackupRsp);
  assert.strictEqual(backup.backup_path(), '/root/photos/p.jpg');
  assert.strictEqual(backup.file_backup(), true);
  assert.strictEqual(backup.pdir_key(), photos);
});

// ---- one failure code per family: the function gets the code alone ----

const failureCases = [
  ['checkUploadFile', () => [fileItem('x', { pdir_key: 'ffff', filename: 'x' })]],
  ['checkReUploadFile', () => [fileItem('nope')]],
  ['checkDownloadFile', () => [0, fileItem('nope')]],
  ['checkPackageDownloadFiles', () => {
    const pkg = new M.DiskFilePackageDownloadMsgReq();
    const dir = new M.DiskFilePackageDownloadPDirItem();
    dir.set_pdir_key('ffff');
    pkg.set_pdir_list([dir]);
    return [pkg];
  }],
  ['checkPreviewFile', () => [fileItem('nope')]],
  ['checkCloudPlayFile', () => [fileItem('nope'), 0]],
  ['cancelUploadingFile', () => {
    const temp = new M.DiskTempFileItem();
    temp.set_file_id('u999');
    temp.set_pdir_key('01');
    temp.set_ppdir_key('');
    return [[temp]];
  }],
  ['setBackupTargetDir', () => ['01', 'ffff']],
];

for (const [method, args] of failureCases) {
  test(`failure: ${method} gets the service's code alone`, { skip }, async () => {
    assert.deepStrictEqual(await call(sdk, method, ...args()), [NOT_FOUND]);
  });
}

test('failure: checkBackupFile and getBackupTargetDir get a business failure code alone', { skip }, async () => {
  const photos = drive.addDir('01', 'photos');
  await call(sdk, 'setBackupTargetDir', '01', photos);
  drive.dirs.delete(photos);
  assert.deepStrictEqual(await call(sdk, 'checkBackupFile', fileItem('p.jpg', { filename: 'p.jpg' }), false, false), [NOT_FOUND]);
  env.service.cases.push({ times: 1, action: 'business', bizCode: 1030, bizDesc: '1030|busy' });
  assert.deepStrictEqual(await call(sdk, 'getBackupTargetDir'), [1030]);
});
