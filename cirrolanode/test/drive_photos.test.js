'use strict';
// Round trips of the photo library methods through the loopback drive service
// and its sample library: picture groups, pictures, places, tags, image
// search, faces and the album summary; the argument rules of the family, one
// failure per kind of method, and what is shared with the SDK and what is
// copied.
const test = require('node:test');
const assert = require('node:assert');
const { hooks, skip, call, callThrowing, driveSuite, sent, lastBody } = require('./drive_fixture');

let env;
let photos;
let M;
let sdk;
let nextId = 170;
driveSuite({
  install: (service) => require('../../testing/drive_service/handlers_photo')(service),
  ready: (s) => {
    ({ env, M, state: photos } = s);
    sdk = freshSdk();
  },
  reset: () => photos.reset(),
});

// An instance of its own (an empty place cache).
function freshSdk() {
  const id = nextId++;
  hooks.useLoopback(id, env.port);
  return new M.CirrolaSDKV8(id);
}
const msg = (name, fields = {}) => new M[name](fields);
const file = (id, dir = '0a0b') => msg('FileItem', { file_id: id, pdir_key: dir });
const place = (id, name) => msg('AddrMsg', { poi_id: id, name });
const bodyOf = (command) => lastBody(env.service, command);
const ids = (list) => list.map((f) => f.file_id());
// Requests of |command| the service has answered. A call without a function
// gives no sign of its answer; the test waits for the service's side of it.
const answered = (command) => env.service.received.filter((e) => e.command === command && e.outcome !== 'pending').length;
async function waitFor(done) {
  for (let i = 0; i < 1000 && !done(); i++) await new Promise((r) => setTimeout(r, 5));
  assert.ok(done(), 'the service saw the request');
}
// Awaits a method that must end at once: nothing is sent and fn is never
// called; a later round trip shows the service saw nothing meanwhile.
async function endsAtOnce(method, text, ...args) {
  let called = false;
  const run = () => sdk[method](...args, () => { called = true; });
  if (text) assert.throws(run, { message: text });
  else assert.strictEqual(run(), undefined);
  await call(sdk, 'fetchTagList');
  assert.strictEqual(called, false, method);
  assert.deepStrictEqual(env.service.received.map((e) => e.command), [243403], method);
  env.service.received.length = 0;
}

// ---- round trips: method, arguments, command, check of the results, check of what was sent

const groups = [
  ['fetchPicVideoInfo', () => [], 26114, ([items]) => {
    assert.strictEqual(items.length, 3);
    assert.ok(items.every((i) => i instanceof M.PicVideoItem));
    assert.deepStrictEqual(items.map((i) => Number(i.take_time())), [1690000000, 1690000100, 1690000200]);
    assert.strictEqual(Number(items[2].file_size()), 9000);
  }],
  ['fetchGroupList', () => [], 26121, ([list, from]) => {
    assert.strictEqual(list.length, 1);
    assert.ok(list[0] instanceof M.LibPicGroupItem);
    assert.strictEqual(list[0].group_name(), 'Holidays');
    assert.strictEqual(list[0].total_count(), 1);
    assert.strictEqual(list[0].file_item().file_id(), 'p1');
    assert.strictEqual(from, 0);
  }],
  ['fetchGroupImage', () => [1], 26113, ([files]) => {
    assert.deepStrictEqual(ids(files), ['p1']);
    assert.ok(files[0] instanceof M.FileItem);
    assert.strictEqual(files[0].pdir_key(), '0a0b');
  }, (body) => assert.strictEqual(body.group_id, 1)],
  ['createGroup', () => ['Pets'], 26122, (results) => {
    assert.deepStrictEqual(results, [2, 'Pets']);
    assert.strictEqual(photos.state.groups.get(2).name, 'Pets');
  }, (body) => assert.strictEqual(body.group_name, 'Pets')],
  ['modifyGroup', () => [1, 'Holidays', 'Trips'], 26123, (results) => {
    assert.deepStrictEqual(results, []);
    assert.strictEqual(photos.state.groups.get(1).name, 'Trips');
  }, (body) => assert.deepStrictEqual([body.group_id, body.src_group_name, body.dst_group_name], [1, 'Holidays', 'Trips'])],
  ['setGroupCover', () => [1, 'p1', '0a0b'], 26127, (results) => {
    assert.deepStrictEqual(results, []);
    assert.deepStrictEqual(photos.state.groups.get(1).cover, { id: 'p1', dir: '0a0b' });
  }, (body) => assert.deepStrictEqual([body.group_id, body.file_id, body.pdir_key], [1, 'p1', '\x0a\x0b'])],
  ['movePicToGroup', () => [msg('DiskPicGroupIDMoveMsgReq', { file: [{ file_id: 'p1' }], src_group_id: 1, dst_group_id: 0 })], 2624,
    (results) => {
      assert.deepStrictEqual(results, []);
      assert.strictEqual(photos.state.pictures.get('p1').group, 0);
    }, (body) => assert.strictEqual(body.file[0].file_id, 'p1')],
  ['deleteGroup', () => [1, 'Holidays'], 26124, (results) => {
    assert.deepStrictEqual(results, []);
    assert.strictEqual(photos.state.groups.size, 0);
    assert.strictEqual(photos.state.pictures.get('p1').group, 0);
  }, (body) => assert.deepStrictEqual([body.group_id, body.group_name], [1, 'Holidays'])],
  ['groupSetTop', () => [msg('LibSetTopGroupMsgReq', { group_id: 1 })], 26129, ([rsp]) => {
    assert.ok(rsp instanceof M.LibSetTopGroupMsgRsp);
    assert.strictEqual(photos.state.groups.get(1).top, true);
  }],
  ['getCirrolaAlbumInfo', () => [msg('LibGetCirrolaAlbumInfoMsgReq')], 26600, ([rsp]) => {
    assert.ok(rsp instanceof M.LibGetCirrolaAlbumInfoMsgRsp);
    assert.deepStrictEqual([rsp.pic_count(), rsp.video_count(), rsp.cover_file().file_id()], [2, 1, 'p2']);
  }],
];

const places = [
  ['fetchPOI', () => [msg('GetPoiInfoByLongLatMsgReq', { long_lat_list: [{ longitude: 116.3, latitude: 39.8 }] })], 243600, ([rsp]) => {
    assert.ok(rsp instanceof M.GetPoiInfoByLongLatMsgRsp);
    assert.strictEqual(rsp.poi_info_list_at_index(0).addr_list_at_index(0).poi_id(), 'poi-park');
  }],
  ['searchPOI', () => ['sand'], 243602, ([rsp]) => {
    assert.ok(rsp instanceof M.PoiSearchByWordMsgRsp);
    assert.strictEqual(rsp.poi_info().addr_list_at_index(0).name(), 'Sand Bay');
  }, (body) => assert.strictEqual(body.key_word, 'sand')],
  ['modifyPOI', () => [msg('LibBatchModEventIDMsgReq', { event_id: 'trip-1', file_list: [{ file_id: 'p1' }, { file_id: 'p2' }] })], 26500,
    (results) => {
      assert.deepStrictEqual(results, []);
      assert.deepStrictEqual([...photos.state.pictures.values()].map((p) => p.event), ['trip-1', 'trip-1', '']);
    }],
  ['fetchEXIF', () => [[file('p2'), file('nope'), file('p1')]], 245810, ([details]) => {
    assert.ok(details.every((d) => d instanceof M.PictureDetailItem));
    assert.deepStrictEqual(ids(details), ['p2', 'p1']);
    assert.deepStrictEqual([details[1].take_poi(), details[1].poi_id(), details[1].dimension()], ['Sand Bay', 'poi-beach', '4000x3000']);
    assert.strictEqual(details[1].pdir_key(), '0a0b');
  }, (body) => assert.deepStrictEqual(body.file_list.map((f) => f.file_id), ['p2', 'nope', 'p1'])],
];

const search = [
  ['fetchTagList', () => [], 243403, ([rsp]) => {
    assert.ok(rsp instanceof M.GetTagListMsgRsp);
    const tags = rsp.assortment_list_at_index(0);
    assert.deepStrictEqual([0, 1].map((i) => [tags.tag_list_at_index(i).tag_name(), tags.tag_list_at_index(i).pic_count()]), [['sea', 2], ['tree', 1]]);
  }],
  ['searchImageByFeature', () => ['sea', 1], 243430, ([rsp]) => {
    assert.ok(rsp instanceof M.SearchMsgRsp);
    assert.strictEqual(rsp.file_items_by_tag_size(), 2);
    assert.strictEqual(rsp.file_items_by_name_size(), 0);
  }, (body) => assert.deepStrictEqual([body.query_word, body.search_type], ['sea', 1])],
  ['getSearchKey', () => [msg('GetSearchKeyMsgReq', { type: 2, file_item: { file_id: 'p2' } })], 247320, ([rsp]) => {
    assert.ok(rsp instanceof M.GetSearchKeyMsgRsp);
    assert.strictEqual(rsp.search_key(), 'sk1');
    assert.strictEqual(photos.state.searchKeys.get('sk1'), 'tree');
  }],
  ['getSearchPhotoResult', () => [msg('GetSearchResultMsgReq', { search_key: 'sk1', count: 1 })], 247321, ([rsp]) => {
    assert.ok(rsp instanceof M.GetSearchResultMsgRsp);
    assert.deepStrictEqual(ids([rsp.file_list_at_index(0)]), ['p1']);
    assert.strictEqual(rsp.file_list_size(), 1);
    assert.strictEqual(rsp.finish_flag(), false);
  }, null, () => photos.state.searchKeys.set('sk1', 'sea')],
];

const faceFile = (id, group) => ({ file_item: { file_id: id }, face_item: { group_id: group } });
const faces = [
  ['getFaceGroup', () => [], 248600, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceGroupGetMsgRsp);
    assert.deepStrictEqual([0, 1].map((i) => rsp.group_item_list_at_index(i).group_name()), ['Ann', 'Bob']);
    assert.strictEqual(rsp.group_item_list_at_index(0).cover_pic().file_item().file_id(), 'p1');
  }],
  ['modifyFaceGroup', () => [msg('FaceGroupModifyMsgReq', { group_id: 7, src_group_name: 'Ann', dst_group_name: 'Anna' })], 248601, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceGroupModifyMsgRsp);
    assert.strictEqual(rsp.group_item().group_name(), 'Anna');
    assert.strictEqual(photos.state.faces.get(7).name, 'Anna');
  }],
  ['getFaceFileList', () => [msg('FaceListGetMsgReq', { group_id: 7, offset: 1, count: 5 })], 248603, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceListGetMsgRsp);
    assert.deepStrictEqual([rsp.total_count(), rsp.finish_flag(), rsp.file_face_item_list_size()], [2, 1, 1]);
    assert.strictEqual(rsp.file_face_item_list_at_index(0).file_item().file_id(), 'p2');
  }],
  ['moveFaceFileList', () => [msg('FaceBatchMoveMsgReq', { file_face_item_list: [faceFile('p1', 7), faceFile('p9', 7)], dst_group_id: 8 })], 248604,
    ([rsp]) => {
      assert.ok(rsp instanceof M.FaceBatchMoveMsgRsp);
      assert.deepStrictEqual([rsp.ret_msg_at_index(0).retcode(), rsp.ret_msg_at_index(1).retcode()], [0, 1020]);
      assert.deepStrictEqual(photos.state.faces.get(8).files, ['p2', 'p1']);
      assert.strictEqual(rsp.dst_group_item().pic_count(), 2);
    }],
  ['deleteFaceFileList', () => [msg('FaceBatchDeleteMsgReq', { file_face_item_list: [faceFile('p2', 8)] })], 248605, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceBatchDeleteMsgRsp);
    assert.strictEqual(rsp.ret_msg_at_index(0).retcode(), 0);
    assert.deepStrictEqual(photos.state.faces.get(8).files, []);
  }],
  ['moveFaceGroup', () => [msg('FaceGroupMoveMsgReq', { scr_group_id: [8], dst_group_id: 7 })], 248606, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceGroupMoveMsgRsp);
    assert.strictEqual(rsp.dst_group_item().group_name(), 'Ann');
    assert.ok(!photos.state.faces.has(8));
  }],
  ['setFaceGroupCover', () => [msg('FaceGroupCoverSetMsgReq', { group_id: 7, file_id: 'p2' })], 248607, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceGroupCoverSetMsgRsp);
    assert.strictEqual(rsp.group_item().cover_pic().file_item().file_id(), 'p2');
  }],
  ['setFaceGroupflag', () => [msg('FaceGroupFlagSetMsgReq', { group_item_list: [{ group_id: 8, flag: 3 }, { group_id: 99 }] })], 248608, ([rsp]) => {
    assert.ok(rsp instanceof M.FaceGroupFlagSetMsgRsp);
    assert.deepStrictEqual([rsp.ret_msg_at_index(0).retcode(), rsp.ret_msg_at_index(1).retcode()], [0, 1020]);
    assert.strictEqual(photos.state.faces.get(8).flag, 3);
  }],
];

for (const [family, rows] of [['picture groups', groups], ['places and details', places], ['tags and image search', search], ['faces', faces]]) {
  for (const [method, args, command, check, checkSent, prepare] of rows) {
    test(`${family}: ${method} round trip`, { skip }, async () => {
      if (prepare) prepare();
      const [code, ...results] = await call(sdk, method, ...args());
      assert.strictEqual(code, 0, method);
      check(results);
      assert.strictEqual(sent(env.service, command).length, 1);
      if (checkSent) checkSent(bodyOf(command));
    });
  }
}

// ---- one failure per kind of method: the function gets the code alone

const failures = [
  ['a list answer', 'fetchGroupList', () => [], { command: 26121, action: 'business', bizCode: 5, bizDesc: '5|busy' }, [5]],
  ['a lent list answer', 'fetchEXIF', () => [[file('p1')]], { command: 245810, action: 'business', bizCode: 6, bizDesc: '6|busy' }, [6]],
  ['the new group', 'createGroup', () => ['Holidays'], null, [1021]],
  ['a code-only answer', 'modifyGroup', () => [1, 'Wrong', 'Trips'], null, [1041]],
  ['an unknown group', 'fetchGroupImage', () => [42], null, [1020]],
  ['a place answer', 'searchPOI', () => [''], null, [1040]],
  ['a search answer', 'getSearchPhotoResult', () => [msg('GetSearchResultMsgReq', { search_key: 'unknown' })], null, [1020]],
  ['a face answer', 'modifyFaceGroup', () => [msg('FaceGroupModifyMsgReq', { group_id: 99 })], null, [1020]],
  ['an album answer', 'getCirrolaAlbumInfo', () => [msg('LibGetCirrolaAlbumInfoMsgReq')], { command: 26600, action: 'kls', klsCode: -3, klsDesc: 'down' }, null],
];

for (const [what, method, args, scripted, expected] of failures) {
  test(`failure of ${what}: ${method} gets the code alone`, { skip }, async () => {
    if (scripted) env.service.cases.push({ times: 1, ...scripted });
    const got = await call(sdk, method, ...args());
    if (expected) assert.deepStrictEqual(got, expected);
    else {
      assert.strictEqual(got.length, 1);
      assert.notStrictEqual(got[0], 0);
    }
  });
}

test('searchImageByFeature with a kind of search the service does not know sends nothing', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'searchImageByFeature', 'sea', 77), [510008]);
  assert.strictEqual(sent(env.service, 243430).length, 0);
});

test('a code-only answer gives exactly one argument also on success', { skip }, async () => {
  for (const [method, args] of [['modifyGroup', [1, 'Holidays', 'X']], ['setGroupCover', [1, 'p1', '0a0b']], ['deleteGroup', [1, 'X']]]) {
    assert.deepStrictEqual(await call(sdk, method, ...args), [0], method);
  }
});

// ---- argument rules

const messageMethods = [
  ['movePicToGroup', 'DiskPicGroupIDMoveMsgReq'], ['fetchPOI', 'GetPoiInfoByLongLatMsgReq'],
  ['getSearchKey', 'GetSearchKeyMsgReq'], ['getSearchPhotoResult', 'GetSearchResultMsgReq'],
  ['modifyPOI', 'LibBatchModEventIDMsgReq'], ['modifyFaceGroup', 'FaceGroupModifyMsgReq'],
  ['getFaceFileList', 'FaceListGetMsgReq'], ['moveFaceFileList', 'FaceBatchMoveMsgReq'],
  ['deleteFaceFileList', 'FaceBatchDeleteMsgReq'], ['moveFaceGroup', 'FaceGroupMoveMsgReq'],
  ['setFaceGroupCover', 'FaceGroupCoverSetMsgReq'], ['setFaceGroupflag', 'FaceGroupFlagSetMsgReq'],
  ['getCirrolaAlbumInfo', 'LibGetCirrolaAlbumInfoMsgReq'], ['groupSetTop', 'LibSetTopGroupMsgReq'],
];

test('a missing request ends the method at once: nothing sent, the function never called', { skip }, async () => {
  for (const [method] of messageMethods) {
    await endsAtOnce(method, null, undefined);
    await endsAtOnce(method, null, null);
  }
});

test('a request of another class throws and ends the method at once', { skip }, async () => {
  for (const [method] of messageMethods) {
    await endsAtOnce(method, 'invalid param.param must be object', new M.FileItem());
    await endsAtOnce(method, 'invalid param.param must be object', {});
  }
});

test('every request goes to the SDK as a copy: changes after the call do not reach it', { skip }, async () => {
  const req = msg('FaceGroupModifyMsgReq', { group_id: 7, src_group_name: 'Ann', dst_group_name: 'Anna' });
  const answer = call(sdk, 'modifyFaceGroup', req);
  req.set_dst_group_name('changed');
  assert.strictEqual((await answer)[0], 0);
  assert.strictEqual(bodyOf(248601).dst_group_name, 'Anna');
});

test('movePicToGroup hands over a copy and leaves the script request unchanged', { skip }, async () => {
  const req = msg('DiskPicGroupIDMoveMsgReq', { file: [{ file_id: 'p1' }, { file_id: 'p2' }], src_group_id: 1, dst_group_id: 0 });
  const before = JSON.stringify(req.toJsObject());
  assert.deepStrictEqual(await call(sdk, 'movePicToGroup', req), [0]);
  assert.strictEqual(JSON.stringify(req.toJsObject()), before);
  // Sending it again sends the same request: only p2 is not in group 1.
  assert.deepStrictEqual(await call(sdk, 'movePicToGroup', req), [0]);
  assert.deepStrictEqual(sent(env.service, 2624).map((b) => b.diskpicgroupidmovemsgreq_body.file.length), [2, 2]);
});

test('fetchGroupImage with a text for the group throws and asks for group 0', { skip }, async () => {
  photos.state.groups.set(0, { id: 0, name: 'none', ctime: 0, mtime: 0, top: false, topTime: 0, cover: null });
  const got = await callThrowing(sdk, 'fetchGroupImage', 'invalid param.param must be int64_t', 'one');
  assert.deepStrictEqual([got[0], ids(got[1])], [0, ['p2', 'v1']]);
  assert.strictEqual(bodyOf(26113).group_id, 0);
});

test('createGroup with the function in the name place throws and creates "" with no one to tell', { skip }, async () => {
  let called = false;
  assert.throws(() => sdk.createGroup(() => { called = true; }), { message: 'invalid param.param must be string' });
  await waitFor(() => answered(26122) === 1);
  assert.strictEqual(bodyOf(26122).group_name, '');
  await call(sdk, 'fetchTagList');
  assert.strictEqual(called, false);
});

test('setGroupCover: hex text becomes bytes; undefined gives an empty key without an error', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'setGroupCover', 1, 'p1', undefined), [0]);
  assert.strictEqual(bodyOf(26127).pdir_key, '');
  assert.deepStrictEqual(await call(sdk, 'setGroupCover', 7.9, 'p1', 'c3a9'), [1020]);
  const raw = env.service.received[env.service.received.length - 1];
  assert.ok(raw.hex.includes('1a02c3a9'), 'the two bytes travel as they are');
  assert.strictEqual(bodyOf(26127).group_id, 7);
  await callThrowing(sdk, 'setGroupCover', 'invalid param.param must be string', 1, 'p1', 12);
  assert.strictEqual(bodyOf(26127).pdir_key, '');
});

test('searchImageByFeature with a text for the kind throws and searches with kind 0', { skip }, async () => {
  const [code, rsp] = await callThrowing(sdk, 'searchImageByFeature', 'invalid param.param must be int32', 'beach', 'one');
  assert.strictEqual(code, 0);
  assert.strictEqual(rsp.file_items_by_name_size(), 1);
  assert.strictEqual(bodyOf(243430).search_type, 0);
});

test('fetchEXIF: a missing array sends an empty list; a wrong one throws and sends an empty list', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'fetchEXIF', undefined), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'fetchEXIF', null), [0, []]);
  assert.deepStrictEqual(await callThrowing(sdk, 'fetchEXIF', 'invalid param.param must be array', {}), [0, []]);
  assert.deepStrictEqual(sent(env.service, 245810).map((b) => (b.filedetailpicturemsgreq_body.file_list || []).length), [0, 0, 0]);
});

test('fetchEXIF with an element of another class throws and sends nothing', { skip }, async () => {
  await endsAtOnce('fetchEXIF', 'invalid param.param must be array', [file('p1'), new M.DirItem()]);
});

test('a function of the wrong type throws, the operation still runs, and nothing is called', { skip }, async () => {
  assert.throws(() => sdk.createGroup('Pets', 5), { message: 'invalid param.param must be function' });
  await waitFor(() => answered(26122) === 1);
  assert.strictEqual(photos.state.groups.get(2).name, 'Pets');
});

test('an answer without a function is dropped and later answers go on', { skip }, async () => {
  assert.strictEqual(sdk.groupSetTop(msg('LibSetTopGroupMsgReq', { group_id: 1 })), undefined);
  await waitFor(() => answered(26129) === 1);
  const [code, rsp] = await call(sdk, 'fetchTagList');
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.GetTagListMsgRsp);
  assert.strictEqual(photos.state.groups.get(1).top, true);
});

// ---- the place cache: addPOICache (synchronous, never calls) and fetchAllPoiList

test('addPOICache keeps places that fetchAllPoiList gives back, shared with the script', { skip }, async () => {
  const own = freshSdk();
  assert.deepStrictEqual(await call(own, 'fetchAllPoiList'), [0, []]);
  const a = place('pa', 'Harbour');
  const b = place('pb', 'Hill');
  let called = false;
  assert.strictEqual(own.addPOICache([a, b], () => { called = true; }), undefined);
  const [code, list] = await call(own, 'fetchAllPoiList');
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(list.map((p) => p.name()), ['Harbour', 'Hill']);
  assert.ok(list[0] instanceof M.AddrMsg);
  // The very messages: a change through either side is seen by the other.
  list[0].set_name('Harbour East');
  assert.strictEqual(a.name(), 'Harbour East');
  b.set_city_name('Uplands');
  assert.strictEqual((await call(own, 'fetchAllPoiList'))[1][1].city_name(), 'Uplands');
  assert.strictEqual(called, false);
  assert.strictEqual(env.service.received.length, 0, 'the place cache is local');
});

test('addPOICache: a place with a cached poi_id replaces it; no function, empty and missing lists', { skip }, async () => {
  const own = freshSdk();
  own.addPOICache([place('pa', 'Old')]);
  own.addPOICache([], () => assert.fail('never called'));
  own.addPOICache(null, () => assert.fail('never called'));
  own.addPOICache(undefined);
  own.addPOICache([place('pa', 'New'), place('', 'no id'), place('', 'no id')]);
  const [, list] = await call(own, 'fetchAllPoiList');
  assert.deepStrictEqual(list.map((p) => p.name()), ['New', 'no id', 'no id']);
});

test('addPOICache with a function of the wrong type throws and still caches; a non-array throws', { skip }, async () => {
  const own = freshSdk();
  assert.throws(() => own.addPOICache([place('pa', 'Kept')], 5), { message: 'invalid param.param must be function' });
  assert.throws(() => own.addPOICache({}, () => assert.fail('never called')), { message: 'invalid param.param must be array' });
  assert.throws(() => own.addPOICache([new M.FileItem()]), { message: 'invalid param.param must be array' });
  const [, list] = await call(own, 'fetchAllPoiList');
  assert.deepStrictEqual(list.map((p) => p.name()), ['Kept']);
});

test('the place caches of two instances are apart', { skip }, async () => {
  const one = freshSdk();
  const two = freshSdk();
  one.addPOICache([place('x', 'One')]);
  assert.deepStrictEqual(await call(two, 'fetchAllPoiList'), [0, []]);
  assert.strictEqual((await call(one, 'fetchAllPoiList'))[1].length, 1);
});

// ---- lent answers are copied; shared answers are shared

test('fetchEXIF and fetchGroupList give copies that outlive the answer the SDK lent them from', { skip }, async () => {
  // The SDK empties and drops the answer once the completion has returned:
  // the delivered objects still hold every value.
  const [, details] = await call(sdk, 'fetchEXIF', [file('p1'), file('p2')]);
  assert.deepStrictEqual(details.map((d) => [d.file_id(), d.filename(), d.take_device()]), [['p1', 'beach.jpg', 'Cam A'], ['p2', 'forest.jpg', 'Cam B']]);
  const [, groupsGot, from] = await call(sdk, 'fetchGroupList');
  assert.deepStrictEqual([groupsGot[0].group_id(), groupsGot[0].group_name(), from], [1, 'Holidays', 0]);
  // Each copy is the script's own.
  details[0].set_filename('mine.jpg');
  const [, again] = await call(sdk, 'fetchEXIF', [file('p1')]);
  assert.strictEqual(again[0].filename(), 'beach.jpg');
});

test('fetchGroupList with no groups gives an empty array and the data source', { skip }, async () => {
  photos.state.groups.clear();
  assert.deepStrictEqual(await call(sdk, 'fetchGroupList'), [0, [], 0]);
  photos.state.pictures.clear();
  assert.deepStrictEqual(await call(sdk, 'fetchPicVideoInfo'), [0, []]);
  assert.deepStrictEqual(await call(sdk, 'fetchEXIF', [file('p1')]), [0, []]);
});
