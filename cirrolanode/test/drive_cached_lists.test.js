'use strict';
// The cached list methods (fetchFileList, fetchFileListRecursively,
// fetchRecentShareList) through the object's list cache, the SDK and the
// loopback service's incremental lists; and the two worker-thread methods
// callback and setTeamUin.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const { hooks, skip, call, driveSuite, sent } = require('./drive_fixture');

const ID = 47;
let env;
let lists;
let M;
let sdk;
driveSuite({
  install: (service) => require('../../testing/drive_service/handlers_category')(service),
  ready: (s) => {
    ({ env, M, state: lists } = s);
    hooks.useLoopback(ID, env.port);
  },
  reset: () => {
    lists.reset();
    sdk = new M.CirrolaSDKV8(ID);  // a new object: an empty cache
  },
});

const fileIds = (list) => list.map((f) => f.file_id());
const shareKeys = (list) => list.map((s) => s.share_key());
// The script arguments with the list as its keys.
const shape = (args, keys = fileIds) => args.map((v, i) => (i === 1 && Array.isArray(v) ? keys(v) : v));

// Calls obj[method](...args, fn); |got| collects every call of fn, and
// calls(n) resolves once there have been n.
function listen(obj, method, ...args) {
  const got = [];
  const waiting = [];
  const fn = (...a) => {
    got.push(a);
    for (let i = waiting.length - 1; i >= 0; --i) {
      if (got.length >= waiting[i].n) waiting.splice(i, 1)[0].resolve(got);
    }
  };
  const ret = obj[method](...args, fn);
  const calls = (n) => (got.length >= n ? Promise.resolve(got) : new Promise((resolve) => waiting.push({ n, resolve })));
  return { ret, got, calls };
}

// One more round trip through the same instance and the same results queue.
const settle = () => call(sdk, 'fetchShareLinkCount');
// Until the service has seen n requests of |command|.
async function untilSent(command, n = 1) {
  for (let i = 0; i < 500 && sent(env.service, command).length < n; ++i) await settle();
  assert.ok(sent(env.service, command).length >= n, `request ${command} not sent`);
}
// Until the instance's door is open again (a team switch has ended).
async function untilOpen() {
  for (let i = 0; i < 500; ++i) if ((await settle())[0] === 0) return;
  assert.fail('the door stays closed');
}

const fileBody = (i = -1) => { const b = sent(env.service, 26113); return b[i < 0 ? b.length + i : i].libinfolistgetmsgreq_body; };
const shareBody = (i = -1) => {
  const b = sent(env.service, 12008).filter((r) => r.cirrolasharelistmsgreq_body.load_type);
  return b[i < 0 ? b.length + i : i].cirrolasharelistmsgreq_body;
};

// The three methods: their arguments, the request they make and how a first
// and a repeated call answer.
const rows = [
  {
    method: 'fetchFileList', args: [7, true], keys: fileIds,
    put: (k) => lists.putFile(7, k), body: fileBody, count: (b) => b.count,
    check: (b) => { assert.strictEqual(b.lib_id, 7); assert.strictEqual(b.load_type, 1); },
    answer: (ids, first) => [0, ids, first, true, 0], immediate: (ids) => [0, ids, true, false, 0],
  },
  {
    method: 'fetchFileListRecursively', args: [7, true], keys: fileIds,
    put: (k) => lists.putFile(7, k), body: fileBody, count: (b) => b.count,
    check: (b) => { assert.strictEqual(b.lib_id, 7); assert.strictEqual(b.load_type, 0, 'its flag is not used'); },
    answer: (ids) => [0, ids, true, 0], immediate: (ids) => [0, ids, false, 0],
  },
  {
    method: 'fetchRecentShareList', args: [false], keys: shareKeys,
    put: (k) => lists.putShare(k), body: shareBody, count: (b) => b.offset,
    check: (b) => assert.strictEqual(b.load_type, 1),
    answer: (ids, first) => [0, ids, first, true, 0], immediate: (ids) => [0, ids, true, false, 0],
  },
];

for (const row of rows) {
  test(`${row.method}: the SDK's answer merged, then the held list at once and the next answer`, { skip }, async () => {
    row.put('b');
    row.put('a');
    const first = listen(sdk, row.method, ...row.args);
    assert.strictEqual(first.ret, undefined);
    assert.strictEqual(first.got.length, 0, 'nothing held: the first call comes from the SDK');
    const [got] = await first.calls(1);
    assert.deepStrictEqual(shape(got, row.keys), row.answer(['a', 'b'], true));
    assert.ok(got[1].every((m) => m instanceof (row.keys === fileIds ? M.FileItem : M.CirrolaShareListItem)));
    assert.strictEqual(row.count(row.body()), 0);
    row.check(row.body());

    row.put('c');
    const second = listen(sdk, row.method, ...row.args);
    assert.strictEqual(second.got.length, 0, 'even the held list comes later, never inside the call');
    const [held, merged] = await second.calls(2);
    assert.deepStrictEqual(shape(held, row.keys), row.immediate(['a', 'b']));
    assert.deepStrictEqual(shape(merged, row.keys), row.answer(['a', 'b', 'c'], true));
    assert.strictEqual(row.count(row.body()), 2, 'the number of held items');
    await settle();
    assert.strictEqual(first.got.length, 1);
    assert.strictEqual(second.got.length, 2);
  });

  test(`${row.method}: a failed answer gives the code alone and keeps the list`, { skip }, async () => {
    row.put('a');
    await listen(sdk, row.method, ...row.args).calls(1);
    env.service.cases.push({ times: 1, action: 'business', bizCode: 510003, bizDesc: '510003|busy' });
    const failed = listen(sdk, row.method, ...row.args);
    const [held, code] = await failed.calls(2);
    assert.deepStrictEqual(shape(held, row.keys), row.immediate(['a']));
    assert.deepStrictEqual(code, [510003]);
    const after = listen(sdk, row.method, ...row.args);
    assert.deepStrictEqual(shape((await after.calls(1))[0], row.keys), row.immediate(['a']));
    await after.calls(2);
  });

  // The service cannot tell the changes any more: the SDK answers with the
  // clear flag and asks again from the start. The caller hears of both.
  test(`${row.method}: a clear answer empties the cache and the caller still hears`, { skip }, async () => {
    row.put('a');
    await listen(sdk, row.method, ...row.args).calls(1);
    lists.forget();
    row.put('b');
    const again = listen(sdk, row.method, ...row.args);
    const [held, cleared, full] = await again.calls(3);
    assert.deepStrictEqual(shape(held, row.keys), row.immediate(['a']));
    assert.deepStrictEqual(shape(cleared, row.keys).slice(0, 2), [0, []], 'the list after the clear');
    assert.deepStrictEqual(shape(full, row.keys).slice(0, 2), [0, ['a', 'b']]);
    assert.strictEqual(full[full.length - 2], true, 'the last answer is complete');
  });
}

test('file_id order is byte order, and items carry their fields', { skip }, async () => {
  for (const id of ['b', 'ab', 'a', 'Z', 'B', 'ba']) lists.putFile(3, id, { file_size: 7 });
  const [got] = await listen(sdk, 'fetchFileList', 3, false).calls(1);
  assert.deepStrictEqual(fileIds(got[1]), ['B', 'Z', 'a', 'ab', 'b', 'ba']);
  assert.strictEqual(got[1][0].filename(), 'B.jpg');
  assert.strictEqual(Number(got[1][0].file_size()), 7);
});

test('categories 2 and 4 share the set of 24', { skip }, async () => {
  lists.putFile(2, 'a');
  lists.putFile(4, 'b');
  const two = listen(sdk, 'fetchFileList', 2, false);
  assert.deepStrictEqual(shape((await two.calls(1))[0]), [0, ['a'], true, true, 0]);
  assert.strictEqual(fileBody().lib_id, 24);
  const four = listen(sdk, 'fetchFileList', 4, false);
  const [held, answered] = await four.calls(2);
  assert.deepStrictEqual(shape(held), [0, ['b'], true, false, 0]);
  assert.deepStrictEqual(shape(answered), [0, ['b'], true, true, 0]);
  assert.deepStrictEqual([fileBody().lib_id, fileBody().count], [24, 2], 'the count of the whole set');
  // An item of another category that the service puts into 24 is kept there.
  env.service.cases.push({ times: 1, command: 26113, action: 'answer',
    rsp: { finish_flag: 1, server_version: String(lists.state.version), fileitem_items: [{ file_id: 'c', lib_id: 9 }] } });
  const all = listen(sdk, 'fetchFileList', 24, false);
  const [held24, answered24] = await all.calls(2);
  assert.deepStrictEqual(fileIds(held24[1]), ['a', 'b']);
  assert.deepStrictEqual(fileIds(answered24[1]), ['a', 'b', 'c']);
  const [only2] = await listen(sdk, 'fetchFileList', 2, false).calls(2);
  assert.deepStrictEqual(only2[1].map((f) => f.lib_id()), [2]);
  // Only items of 4 (and 9) left: category 2 has no immediate answer.
  lists.deleteFile('a');
  await listen(sdk, 'fetchFileList', 4, false).calls(2);
  const none = listen(sdk, 'fetchFileList', 2, false);
  const [only] = await none.calls(1);
  assert.deepStrictEqual(shape(only), [0, [], true, true, 0], 'the SDK answer, not a held list');
  assert.strictEqual(fileBody().count, 2);
});

test('recursive listing: every page, and calls under way share one request', { skip }, async () => {
  lists.state.pageSize = 2;
  for (const id of ['e', 'd', 'c', 'b', 'a']) lists.putFile(5, id);
  const one = listen(sdk, 'fetchFileListRecursively', 5, false);
  const two = listen(sdk, 'fetchFileListRecursively', 5, true);
  await one.calls(3);
  await two.calls(3);
  const pages = [[0, ['d', 'e'], false, 0], [0, ['b', 'c', 'd', 'e'], false, 0], [0, ['a', 'b', 'c', 'd', 'e'], true, 0]];
  assert.deepStrictEqual(one.got.map((a) => shape(a)), pages);
  assert.deepStrictEqual(two.got.map((a) => shape(a)), pages);
  const bodies = sent(env.service, 26113).map((b) => b.libinfolistgetmsgreq_body);
  assert.strictEqual(bodies.length, 3, 'one request, three pages');
  assert.deepStrictEqual(bodies.map((b) => b.local_version), ['', '2', '4']);
  // Released: the next call asks again, with the count it holds.
  lists.deleteFile('a');
  const three = listen(sdk, 'fetchFileListRecursively', 5, false);
  const [held, last] = await three.calls(2);
  assert.deepStrictEqual(shape(held), [0, ['a', 'b', 'c', 'd', 'e'], false, 0]);
  assert.deepStrictEqual(shape(last), [0, ['b', 'c', 'd', 'e'], true, 0]);
  assert.strictEqual(fileBody().count, 5);
  await settle();
  assert.strictEqual(one.got.length, 3);
});

test('recursive listings of 2 and 4 at once are two requests for 24', { skip }, async () => {
  lists.putFile(2, 'a');
  lists.putFile(4, 'b');
  const two = listen(sdk, 'fetchFileListRecursively', 2, false);
  const four = listen(sdk, 'fetchFileListRecursively', 4, false);
  assert.deepStrictEqual(shape((await two.calls(1))[0]), [0, ['a'], true, 0]);
  assert.deepStrictEqual(shape((await four.calls(1))[0]).slice(0, 2), [0, ['b']]);
  assert.deepStrictEqual(sent(env.service, 26113).map((b) => b.libinfolistgetmsgreq_body.lib_id), [24, 24]);
});

// The service overflows for good: every answer carries the clear flag. The
// callers hear the (empty) list after each clear, the last answer releases
// the recursive callers, and a later call asks the SDK again.
test('answers that only clear leave no caller waiting', { skip }, async () => {
  lists.putFile(5, 'a');
  await listen(sdk, 'fetchFileListRecursively', 5, false).calls(1);
  env.service.cases.push({ times: 0, command: 26113, action: 'answer', rsp: { overflow_flag: true } });
  const one = listen(sdk, 'fetchFileListRecursively', 5, false);
  const two = listen(sdk, 'fetchFileListRecursively', 5, false);
  for (const c of [one, two]) {
    const got = await c.calls(3);
    assert.deepStrictEqual(got.map((a) => shape(a)), [[0, ['a'], false, 0], [0, [], false, 0], [0, [], true, 0]]);
  }
  const plain = listen(sdk, 'fetchFileList', 5, false);
  assert.deepStrictEqual((await plain.calls(2)).map((a) => shape(a)), [[0, [], true, false, 0], [0, [], false, true, 0]]);
  const before = sent(env.service, 26113).length;
  env.service.cases.length = 0;
  const three = listen(sdk, 'fetchFileListRecursively', 5, false);
  assert.deepStrictEqual(shape((await three.calls(1))[0]), [0, ['a'], true, 0]);
  assert.ok(sent(env.service, 26113).length > before, 'a new request');
  assert.strictEqual(fileBody().count, 0, 'after a clear the count is 0');
});

test('a clear answer empties every category', { skip }, async () => {
  lists.putFile(7, 'a');
  lists.putFile(9, 'n');
  await listen(sdk, 'fetchFileList', 7, false).calls(1);
  await listen(sdk, 'fetchFileList', 9, false).calls(1);
  lists.forget();
  await listen(sdk, 'fetchFileList', 7, false).calls(3);
  const nine = listen(sdk, 'fetchFileList', 9, false);
  assert.deepStrictEqual(shape((await nine.calls(1))[0]), [0, ['n'], true, true, 0], 'no held list: it was cleared');
  assert.strictEqual(fileBody().count, 0);
});

test('recent shares: del_flag removes, new keys go in share_key order', { skip }, async () => {
  lists.putShare('s2');
  lists.putShare('s1');
  await listen(sdk, 'fetchRecentShareList', false).calls(1);
  const version = shareBody().local_ver;
  lists.deleteShare('s1');
  lists.putShare('s0');
  lists.putShare('S9');
  const next = listen(sdk, 'fetchRecentShareList', true);
  const [held, merged] = await next.calls(2);
  assert.deepStrictEqual(shape(held, shareKeys), [0, ['s1', 's2'], true, false, 0]);
  assert.deepStrictEqual(shape(merged, shareKeys), [0, ['S9', 's0', 's2'], true, true, 0]);
  const body = shareBody();
  assert.deepStrictEqual([body.load_type, body.offset], [2, 2]);
  assert.notStrictEqual(body.local_ver, version);
  assert.ok(Number(body.local_ver) > 0);
});

// The scripts get the cached items themselves; changing their keys changes
// what they see, never the cache's order or which entry an answer replaces.
test('changing keys of delivered items does not disturb the cache', { skip }, async () => {
  for (const id of ['a', 'b', 'c']) lists.putFile(7, id);
  const [[, items]] = await listen(sdk, 'fetchFileList', 7, false).calls(1);
  items[1].set_file_id('a');
  items[2].set_file_id('0');
  lists.deleteFile('b');
  lists.putFile(7, 'b2');
  const next = listen(sdk, 'fetchFileList', 7, false);
  const [held, merged] = await next.calls(2);
  assert.deepStrictEqual(fileIds(held[1]), ['a', 'a', '0'], 'the same objects, in the order they came in');
  assert.strictEqual(held[1][1].filename(), 'b.jpg');
  assert.deepStrictEqual(fileIds(merged[1]), ['a', 'b2', '0'], 'b went, though its item now says a');
  lists.putFile(7, 'c', { filename: 'new c' });
  const [, last] = await listen(sdk, 'fetchFileList', 7, false).calls(2);
  assert.deepStrictEqual(fileIds(last[1]), ['a', 'b2', 'c']);
  assert.strictEqual(last[1][2].filename(), 'new c');

  lists.putShare('s1');
  lists.putShare('s2');
  const [[, shares]] = await listen(sdk, 'fetchRecentShareList', false).calls(1);
  shares[0].set_share_key('s3');
  shares[1].set_del_flag(1);
  lists.deleteShare('s1');
  const [, after] = await listen(sdk, 'fetchRecentShareList', false).calls(2);
  assert.deepStrictEqual(shareKeys(after[1]), ['s2']);
});

// Arguments: tested and reported, but the raw conversions are what the
// cache gets.
const argRows = [
  { args: [], error: null, lib: 0, load: 0 },
  { args: ['3', 1], error: 'invalid param.param must be bool', lib: 3, load: 1 },
  { args: [2.9, 'yes'], error: 'invalid param.param must be bool', lib: 24, load: 1 },
  { args: [{}, false], error: 'invalid param.param must be int32', lib: 0, load: 0 },
];
for (const row of argRows) {
  test(`fetchFileList(${JSON.stringify(row.args)}) asks for ${row.lib} with load_type ${row.load}`, { skip }, async () => {
    const run = () => (row.args.length ? sdk.fetchFileList(...row.args, () => {}) : sdk.fetchFileList());
    if (row.error) assert.throws(run, { message: row.error });
    else assert.strictEqual(run(), undefined);
    await untilSent(26113);
    const body = fileBody();
    assert.deepStrictEqual([body.lib_id || 0, body.load_type || 0], [row.lib, row.load]);
  });
}

test('fetchRecentShareList argument errors', { skip }, async () => {
  assert.throws(() => sdk.fetchRecentShareList('yes', () => {}), { message: 'invalid param.param must be bool' });
  assert.throws(() => sdk.fetchFileListRecursively(1, false, 5), { message: 'invalid param.param must be function' });
  await untilSent(26113);
  for (let i = 0; i < 500 && !sent(env.service, 12008).some((r) => r.cirrolasharelistmsgreq_body.load_type); ++i) await settle();
  assert.strictEqual(shareBody().load_type, 1, 'a failed flag is false');
  assert.strictEqual(fileBody().lib_id, 1, 'without a function the request is still made');
});

// ---- worker-thread methods ----

const workerRows = [
  { name: 'callback(fn)', run: (fn) => sdk.callback(fn), want: [[5]] },
  { name: 'callback(3)', run: () => sdk.callback(3), want: [] },
  { name: 'callback()', run: () => sdk.callback(), want: [] },
  { name: 'setTeamUin(42, fn)', run: (fn) => sdk.setTeamUin(42, fn), want: [[0]], team: 42 },
  { name: 'setTeamUin(43, 7)', run: () => sdk.setTeamUin(43, 7), want: [], team: 43, error: 'invalid param.param must be function' },
  { name: 'setTeamUin(44, null)', run: () => sdk.setTeamUin(44, null), want: [], team: 44 },
];
for (const row of workerRows) {
  test(`${row.name} answers on a later turn`, { skip }, async () => {
    const got = [];
    const fn = (...a) => got.push(a);
    if (row.error) assert.throws(() => row.run(fn), { message: row.error });
    else assert.strictEqual(row.run(fn), undefined);
    assert.deepStrictEqual(got, [], 'never inside the call');
    // The worker has posted once its switch is done; wait for it by the team.
    if (row.team !== undefined) {
      for (let i = 0; i < 2000 && hooks.contextValues(ID).team !== row.team; ++i) await new Promise((r) => setTimeout(r, 5));
      assert.strictEqual(hooks.contextValues(ID).team, row.team);
    }
    await untilOpen();
    // The answer is posted from the worker: wait for it (bounded by time, not by turns, so a busy machine does not fail it).
    for (const end = Date.now() + 10000; got.length < row.want.length && Date.now() < end;) await settle();
    await settle();
    assert.deepStrictEqual(got, row.want);
    // The door is open again: requests go through.
    lists.putFile(8, 'x');
    assert.deepStrictEqual(shape((await listen(sdk, 'fetchFileList', 8, false).calls(1))[0]), [0, ['x'], true, true, 0]);
  });
}

test('setTeamUin(45) switches on the script thread and returns 0', { skip }, () => {
  assert.strictEqual(sdk.setTeamUin(45), 0);
  assert.strictEqual(hooks.contextValues(ID).team, 45);
});

// Switches that overlap run one after the other: the lines of one switch are
// never split by another's, and each finds the door closed by itself.
test('overlapping team switches do not interleave', { skip }, () => {
  const child = `
const h = require(${JSON.stringify(addonPath('drive_testhooks'))});
const o = new h.CirrolaSDKV8(61);
let n = 0;
const done = (code) => { if (code === 0 && ++n === 6) console.log('all answered'); };
for (let i = 1; i <= 6; ++i) o.setTeamUin(i, done);
console.log('sync', o.setTeamUin(7));
`;
  const out = execFileSync(process.execPath, ['-e', child], { encoding: 'utf8', timeout: 60000 });
  const lines = out.split('\n').filter((l) => l.startsWith('CirrolaSDKV8::setTeamUin') && !/at last$|before return$/.test(l));
  assert.strictEqual(lines.length, 21, out);
  for (let i = 0; i < lines.length; i += 3) {
    assert.strictEqual(lines[i], 'CirrolaSDKV8::setTeamUin before door close', out);
    assert.ok(['CirrolaSDKV8::setTeamUin isDoorClose:1before reset', 'CirrolaSDKV8::setTeamUin before reset'].includes(lines[i + 1]), out);
    assert.strictEqual(lines[i + 2], 'CirrolaSDKV8::setTeamUin before set team uin', out);
  }
  assert.ok(out.includes('all answered'), out);
  assert.ok(out.includes('sync 0'), out);
});
