'use strict';
// Round trips of the local database and search methods: the records go into
// the SDK stand-in's local store and are read back from it; the keyword
// searches and tips go through the loopback drive service.
const test = require('node:test');
const assert = require('node:assert');
const { hooks, skip, call, callThrowing, startService, sent } = require('./drive_fixture');

let env;
let M;
let drive;
let nextId = 60;

test.before(async () => {
  if (skip) return;
  env = await startService();
  drive = env.drive;
  require('../../testing/drive_service/handlers_search')(env.service, drive);
  M = hooks;
});
test.after(async () => {
  if (env) await env.service.stop();
});

// Every test gets an instance of its own, with an empty local store.
const idOf = new WeakMap();
function freshSdk() {
  const id = nextId++;
  hooks.useLoopback(id, env.port);
  const sdk = new M.CirrolaSDKV8(id);
  idOf.set(sdk, id);
  return sdk;
}
const dir = (key, parent, name) => {
  const d = new M.DirItem();
  d.set_dir_key(key);
  d.set_pdir_key(parent);
  d.set_dir_name(name);
  return d;
};
const file = (id, parent, name, size = 1) => {
  const f = new M.FileItem();
  f.set_file_id(id);
  f.set_pdir_key(parent);
  f.set_filename(name);
  f.set_file_size(size);
  return f;
};
const names = (list) => list.map((x) => (x.filename ? x.filename() : x.dir_name()));

// Store: root 01 with folders a0 (holding b0) and c0, and three files.
async function filled(sdk) {
  for (const d of [dir('a0', '01', 'Alpha'), dir('b0', 'a0', 'beta'), dir('c0', '01', 'gamma')]) {
    assert.deepStrictEqual(await call(sdk, 'updateCirrolaDirToDB', d), [0]);
  }
  const files = [file('f1', '01', 'photo.jpg', 10), file('f2', '01', 'notes.txt', 0), file('f3', 'a0', 'alpha.JPG', 5)];
  assert.deepStrictEqual(await call(sdk, 'updateFileListToDatbase', files), [0]);
  return sdk;
}

async function returnsAtOnce(sdk, method, text, ...args) {
  let called = false;
  const run = () => sdk[method](...args, () => { called = true; });
  if (text) assert.throws(run, { message: text });
  else assert.strictEqual(run(), undefined);
  await call(sdk, 'checkDatabaseAndReportStatus');
  assert.strictEqual(called, false, `${method}: the function is never called`);
}

// ---- argument rules ----

const argumentCases = [
  ['fetchDirListFromDatabaseRecusively(null) and (undefined) return at once', async (sdk) => {
    await returnsAtOnce(sdk, 'fetchDirListFromDatabaseRecusively', null, null);
    await returnsAtOnce(sdk, 'fetchDirListFromDatabaseRecusively', null, undefined);
  }],
  ['fetchDirListFromDatabaseRecusively with a non-array throws the object error and passes an empty list', async (sdk) => {
    const got = await callThrowing(sdk, 'fetchDirListFromDatabaseRecusively', 'invalid param.param must be object', 'a0');
    assert.deepStrictEqual(got, [0, {}, true]);
  }],
  ['fetchDirListFromDatabaseRecusively([]) passes an empty list; [10] passes the byte 0x10', async (sdk) => {
    assert.deepStrictEqual(await call(sdk, 'fetchDirListFromDatabaseRecusively', []), [0, {}, true]);
    assert.deepStrictEqual(await call(sdk, 'fetchDirListFromDatabaseRecusively', [10]), [0, { 10: [] }, false]);
  }],
  ['updateCirrolaFileToDB(undefined) and updateCirrolaDirToDB(null) return at once', async (sdk) => {
    await returnsAtOnce(sdk, 'updateCirrolaFileToDB', null, undefined);
    await returnsAtOnce(sdk, 'updateCirrolaDirToDB', null, null);
    await returnsAtOnce(sdk, 'updateCirrolaDirToDB', 'invalid param.param must be object', new M.FileItem());
  }],
  ['updateFileListToDatbase(undefined) and fetchFileInfoFromDB(undefined) pass an empty list', async (sdk) => {
    assert.deepStrictEqual(await call(sdk, 'updateFileListToDatbase', undefined), [0]);
    assert.deepStrictEqual(await call(sdk, 'fetchFileInfoFromDB', undefined), [0, []]);
  }],
  ['searchFileFromDB(text, -1) throws the uint32 error and passes 0 (no limit)', async (sdk) => {
    await filled(sdk);
    const [code, found] = await callThrowing(sdk, 'searchFileFromDB', 'invalid param.param must be uint32', 'o', -1);
    assert.strictEqual(code, 0);
    assert.deepStrictEqual(names(found), ['notes.txt', 'photo.jpg']);
  }],
  ['searchDirFromDB(5, 1) throws the string error and searches the empty text', async (sdk) => {
    await filled(sdk);
    const [code, found] = await callThrowing(sdk, 'searchDirFromDB', 'invalid param.param must be string', 5, 1);
    assert.strictEqual(code, 0);
    assert.deepStrictEqual(names(found), ['Alpha']);
  }],
  ['fileSearchbyKeyWord with 2147483648 as argument 2 throws the int32 error and passes 0', async (sdk) => {
    env.service.received.length = 0;
    const [code] = await callThrowing(sdk, 'fileSearchbyKeyWord', 'invalid param.param must be int32', 'x', 'ctx', 2147483648, 3, 4);
    assert.strictEqual(code, 0);
    const req = sent(env.service, 247251)[0].filesearchbykeywordmsgreq_body;
    assert.strictEqual(req.type || 0, 0);
    assert.strictEqual(req.location, 3);
    assert.strictEqual(req.suffix, 4);
    assert.strictEqual(req.local_context, 'ctx');
  }],
  ['fileSearchbyKeyBatch(null) and searchTips(undefined) return at once', async (sdk) => {
    await returnsAtOnce(sdk, 'fileSearchbyKeyBatch', null, null);
    await returnsAtOnce(sdk, 'searchTips', null, undefined);
  }],
  ['deletePendingDirkey() calls the SDK with an empty key and returns undefined', async (sdk) => {
    assert.strictEqual(sdk.deletePendingDirkey(), undefined);
    assert.throws(() => sdk.deletePendingDirkey(7), { message: 'invalid param.param must be string' });
    assert.deepStrictEqual(await call(sdk, 'fetchPendingDirkeyList'), [0, []]);
  }],
];
for (const [name, run] of argumentCases) test(`argument rules: ${name}`, { skip }, () => run(freshSdk()));

// ---- success results ----

test('pending folder keys: written folders are pending until dropped, as text in byte order', { skip }, async () => {
  const sdk = freshSdk();
  await call(sdk, 'updateCirrolaDirToDB', dir('62', '01', 'b'));
  await call(sdk, 'updateCirrolaDirToDB', dir('61', '01', 'a'));
  assert.deepStrictEqual(await call(sdk, 'fetchPendingDirkeyList'), [0, ['a', 'b']]);
  sdk.deletePendingDirkey('61');
  assert.deepStrictEqual(await call(sdk, 'fetchPendingDirkeyList'), [0, ['b']]);
  assert.deepStrictEqual(await call(sdk, 'checkDatabaseAndReportStatus'), [0]);
});

test('folder trees, pages and stored records read from the local store', { skip }, async () => {
  const sdk = await filled(freshSdk());
  assert.deepStrictEqual(await call(sdk, 'fetchDirListFromDatabaseRecusively', ['a0', 'c0']),
    [0, { a0: ['b0'], c0: [] }, true]);
  const [c1, dirs, files] = await call(sdk, 'fetchDirFileListFromDBByPage', '01', 0, 3);
  assert.strictEqual(c1, 0);
  assert.deepStrictEqual(names(dirs), ['Alpha', 'gamma']);
  assert.deepStrictEqual(names(files), ['notes.txt']);
  const [, dirs2, files2] = await call(sdk, 'fetchDirFileListFromDBByPage', '01', 1, 3);
  assert.deepStrictEqual([names(dirs2), names(files2)], [[], ['photo.jpg']]);
  const [, all] = await call(sdk, 'fetchDirFileListFromDBByPage', '01', 0, 0);
  assert.deepStrictEqual(names(all), ['Alpha', 'gamma']);
  assert.deepStrictEqual((await call(sdk, 'fetchDirsFromDBByPage', 0)).slice(0, 1), [0]);
  assert.deepStrictEqual(names((await call(sdk, 'fetchDirsFromDBByPage', 0))[1]), ['Alpha', 'beta', 'gamma']);
  assert.deepStrictEqual(await call(sdk, 'fetchDirsFromDBByPage', 1), [0, []]);
  assert.deepStrictEqual(names((await call(sdk, 'fetchFileListFromDBByPage', 0))[1]), ['photo.jpg', 'notes.txt', 'alpha.JPG']);
  const [c2, stored] = await call(sdk, 'fetchFileInfoFromDB', [file('f3', '', ''), file('nope', '', '')]);
  assert.strictEqual(c2, 0);
  assert.deepStrictEqual(names(stored), ['alpha.JPG']);
  assert.strictEqual(Number(stored[0].file_size()), 5);

  const changed = file('f1', '01', 'renamed.jpg', 10);
  assert.deepStrictEqual(await call(sdk, 'updateCirrolaFileToDB', changed), [0]);
  assert.deepStrictEqual(names((await call(sdk, 'fetchFileInfoFromDB', [changed]))[1]), ['renamed.jpg']);
});

test('local searches: folders, files and a name suffix', { skip }, async () => {
  const sdk = await filled(freshSdk());
  assert.deepStrictEqual(names((await call(sdk, 'searchDirFromDB', 'A', 0))[1]), ['Alpha', 'beta', 'gamma']);
  assert.deepStrictEqual(names((await call(sdk, 'searchDirFromDB', 'A', 2))[1]), ['Alpha', 'beta']);
  assert.deepStrictEqual(names((await call(sdk, 'searchFileFromDB', 'ALPHA', 0))[1]), ['alpha.JPG']);
  assert.deepStrictEqual(names((await call(sdk, 'searchOCRContentFromDB', 'p', 'jpg', 0))[1]), ['alpha.JPG', 'photo.jpg']);
  assert.deepStrictEqual(await call(sdk, 'searchFileFromDB', 'none such', 0), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'searchFileFromDB', "' OR 1=1 --", 0), [0, []], 'the text is bound, not SQL');
});

test('keyword searches and tips through the service', { skip }, async () => {
  const sdk = freshSdk();
  drive.reset();
  const photos = drive.addDir('01', 'Photos');
  drive.addFile(photos, 'photo1.jpg', 3);
  const [code, rsp] = await call(sdk, 'fileSearchbyKeyWord', 'photo', 'next', 0, 0, 0);
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.FileSearchbyKeyWordMsgRsp);
  assert.strictEqual(rsp.total_number(), 2);
  assert.strictEqual(rsp.server_context(), 'next');

  const batch = new M.FileSearchbyKeyWordBatchMsgReq();
  batch.set_key_word('photo');
  const t = new M.FileSearchReqType();
  t.set_type(1);
  batch.set_file_search_req_type([t]);
  const [c2, brsp] = await call(sdk, 'fileSearchbyKeyBatch', batch);
  assert.strictEqual(c2, 0);
  assert.ok(brsp instanceof M.FileSearchbyKeyWordBatchMsgRsp);
  const lists = brsp.search_result_list_list();
  assert.strictEqual(lists.length, 1);
  assert.strictEqual(lists[0].search_result_list()[0].file_item().filename(), 'photo1.jpg');

  const [c3, tips] = await call(sdk, 'searchTips', new M.FileSearchTipsListMsgReq());
  assert.strictEqual(c3, 0);
  assert.ok(tips instanceof M.FileSearchTipsListMsgRsp);
  assert.deepStrictEqual(tips.tips_word_list(), ['Photos']);
});

// ---- one failure code per family ----

test('failure: a service search gets the service\'s code alone', { skip }, async () => {
  const sdk = freshSdk();
  assert.deepStrictEqual(await call(sdk, 'fileSearchbyKeyWord', '', '', 0, 0, 0), [1040]);
  assert.deepStrictEqual(await call(sdk, 'fileSearchbyKeyBatch', new M.FileSearchbyKeyWordBatchMsgReq()), [1040]);
  env.service.cases.push({ times: 1, action: 'business', bizCode: 1030, bizDesc: '1030|busy' });
  assert.deepStrictEqual(await call(sdk, 'searchTips', new M.FileSearchTipsListMsgReq()), [1030]);
});

// The SDK's test switch answers a local-store operation in place of the
// store: each family gets its code alone, and nothing is written.
const localFailures = [
  ['checkDatabaseAndReportStatus', 'checkDatabaseAndReportStatus', () => []],
  ['updateFileListToDatbase', 'updateFileListToDatbase', () => [[file('f9', '01', 'x.jpg')]]],
  ['updateCirrolaDirToDB', 'updateCirrolaDirToDB', () => [dir('d9', '01', 'x')]],
  ['updateCirrolaFileToDB', 'updateCirrolaFileToDB', () => [file('f9', '01', 'x.jpg')]],
  ['fetchPendingDirkeyList', 'fetchPendingDirkeyList', () => []],
  ['fetchDirListFromDatabaseRecusively', 'fetchDirListFromDatabaseRecusively2', () => [['a0']]],
  ['fetchDirFileListFromDBByPage', 'fetchDirFileListFromDBByPage', () => ['01', 0, 0]],
  ['fetchDirsFromDBByPage', 'fetchDirsFromDBByPage', () => [0]],
  ['searchDirFromDB', 'searchDirFromDB', () => ['a', 0]],
  ['fetchFileListFromDBByPage', 'fetchFileListFromDBByPage', () => [0]],
  ['fetchFileInfoFromDB', 'fetchFileInfoFromDB', () => [[file('f1', '', '')]]],
  ['searchFileFromDB', 'searchFileFromDB', () => ['o', 0]],
  ['searchOCRContentFromDB', 'searchOCRContentFromDB', () => ['o', 'jpg', 0]],
];
for (const [method, operation, args] of localFailures) {
  test(`failure: ${method} gets the scripted code alone`, { skip }, async () => {
    const sdk = await filled(freshSdk());
    hooks.scriptAnswer(idOf.get(sdk), operation, 510011);
    assert.deepStrictEqual(await call(sdk, method, ...args()), [510011]);
    // The next call reads the store again.
    assert.strictEqual((await call(sdk, method, ...args()))[0], 0);
  });
}

test('failure: a scripted answer reaches only the operation of its name', { skip }, async () => {
  const sdk = await filled(freshSdk());
  hooks.scriptAnswer(idOf.get(sdk), 'searchOCRContentFromDB', 7);
  hooks.scriptAnswer(idOf.get(sdk), 'updateCirrolaDirToDB', 8);
  // The file search without a suffix is not the suffix search's answer.
  assert.deepStrictEqual(names((await call(sdk, 'searchFileFromDB', 'notes', 0))[1]), ['notes.txt']);
  assert.deepStrictEqual(await call(sdk, 'searchOCRContentFromDB', 'notes', '', 0), [7]);
  // A folder answered by the switch is not written, nor made pending.
  assert.deepStrictEqual(await call(sdk, 'updateCirrolaDirToDB', dir('e0', '01', 'echo')), [8]);
  const [code, pending] = await call(sdk, 'fetchPendingDirkeyList');
  assert.strictEqual(code, 0);
  assert.strictEqual(pending.length, 3, 'only the three folders written before');
});

test('success with absent values: an absent map, page and list give {} and []', { skip }, async () => {
  const sdk = freshSdk();
  hooks.scriptAnswer(idOf.get(sdk), 'fetchDirListFromDatabaseRecusively2', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchDirListFromDatabaseRecusively', ['a0']), [0, {}, true]);
  hooks.scriptAnswer(idOf.get(sdk), 'fetchDirFileListFromDBByPage', 0);
  assert.deepStrictEqual(await call(sdk, 'fetchDirFileListFromDBByPage', '01', 0, 0), [0, [], []]);
  hooks.scriptAnswer(idOf.get(sdk), 'searchFileFromDB', 0);
  assert.deepStrictEqual(await call(sdk, 'searchFileFromDB', 'x', 0), [0, []]);
});

test('a call made from a listing\'s completion finds that listing\'s files in the local store', { skip }, async () => {
  const sdk = freshSdk();
  for (let round = 0; round < 25; round++) {
    const name = `fresh-${round}`;
    env.drive.addFile('01', name, 7);
    const [code, listed, stored] = await new Promise((resolve) => {
      sdk.fetchDirFileList('01', (c, dirs, files) => {
        const mine = (files || []).filter((f) => f.filename() === name);
        // Straight from the completion: the answer's store writes come first.
        sdk.fetchFileInfoFromDB(mine, (c2, found) => resolve([c, mine.length, [c2, names(found || [])]]));
      });
    });
    assert.strictEqual(code, 0);
    assert.strictEqual(listed, 1, name);
    assert.deepStrictEqual(stored, [0, [name]], name);
  }
});
