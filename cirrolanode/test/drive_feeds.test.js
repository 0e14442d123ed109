'use strict';
// Round trips of the feed, notice, record and activity methods through the
// loopback drive service, with what the SDK sent and what the functions got.
const test = require('node:test');
const assert = require('node:assert');
const { skip, call, callThrowing, driveSuite, sent, lastBody, hex } = require('./drive_fixture');

const ID = 46;
let env;
let feed;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service) => require('../../testing/drive_service/handlers_feed')(service),
  ready: (s) => ({ env, sdk, M, state: feed } = s),
  reset: () => feed.reset(),
});

const bodyOf = (command) => lastBody(env.service, command);

// Message methods: request class and command; each answers its response class.
const messageRows = [
  ['deleteNoticeItem', 'CirrolaDelNoticeItem', 254002],
  ['fetchDirRecordList', 'CirrolaPageGetDirRecordList', 254051],
  ['fetchFeedFileList', 'GetFeedFileList', 27015],
  ['fetchNoticeList', 'CirrolaPageGetNoticeList', 254004],
  ['fetchRecentFeedListIncr', 'IncrGetRecentFeedList', 27009],
  ['fetchRecordDetailList', 'CirrolaPageGetRecordDetailList', 254052],
  ['fetchRecordList', 'CirrolaPageGetRecordList', 254050],
  ['fetchUnreadNoticeCount', 'CirrolaGetUnreadNoticeCount', 254005],
  ['processNoticeItem', 'CirrolaProcessNoticeItem', 254003],
  ['updateReadNotice', 'CirrolaReadNotice', 254006],
];
for (const [method, base, command] of messageRows) {
  test(`${method} sends its request and gives the ${base}MsgRsp`, { skip }, async () => {
    const [code, rsp] = await call(sdk, method, new M[`${base}MsgReq`]());
    assert.strictEqual(code, 0);
    assert.ok(rsp instanceof M[`${base}MsgRsp`]);
    assert.strictEqual(sent(env.service, command).length, 1);
  });
  test(`${method}(null) returns at once`, { skip }, async () => {
    let called = false;
    assert.strictEqual(sdk[method](null, () => { called = true; }), undefined);
    await call(sdk, 'setActivityRedDot');
    assert.strictEqual(called, false);
    assert.strictEqual(env.service.received.length, 1);
  });
}

// Everything else: the call and what the function and the service got.
const rows = [
  ['checkFeedList', ['v1'], [0, true, 4294967295], 27010, (b) => assert.strictEqual(b.local_version, 'v1')],
  ['cleanExploreRedDot', [null], null, null],
  ['deleteFeedList', [['a', 7, null, 'x\u0000y']], [0], 27070, (b) => assert.deepStrictEqual(b.feed_id_list, ['a', '7', 'null', 'x'])],
  ['deleteItemInFeed', ['id', ['k'], ['00ff']], [0], 27072, (b) => {
    assert.strictEqual(b.feed_id, 'id');
    assert.deepStrictEqual(b.file_id_list, ['k']);
    assert.deepStrictEqual(b.dir_key_list.map(hex), ['00ff']);
  }],
  ['deleteNoticeList', [undefined], [0], 254002, (b) => assert.strictEqual(b.notice_id_list, undefined)],
  ['deleteRecentFeedList', [['f1', 'f2']], [0], 27070, (b) => assert.deepStrictEqual(b.feed_id_list, ['f1', 'f2'])],
  ['fetchActivityDailySignedIn', [], [0, true], 17005],
  ['fetchActivityRedDot', [], [0, true], 17010],
  ['processNotice', ['n1', 2], [0], 254003, (b) => assert.deepStrictEqual([b.notice_id, b.read_flag], ['n1', 2])],
  ['reportAdrixAdsStatus', [-3], [0], 249601, (b) => assert.strictEqual(b.adv_id, -3)],
  ['setActivityRedDot', [], [0], 17011],
  ['userFeedBack', ['slow'], [0, 'thanks: slow'], 17003, (b) => assert.strictEqual(b.feedback, 'slow')],
];
for (const [method, args, want, command, check] of rows) {
  if (!want) continue;
  test(`${method}(${args.map((a) => JSON.stringify(a)).join(', ')}) round trip`, { skip }, async () => {
    assert.deepStrictEqual(await call(sdk, method, ...args), want);
    assert.strictEqual(sent(env.service, command).length, 1);
    if (check) check(bodyOf(command));
  });
}

test('cleanExploreRedDot gives the code alone; null returns at once', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'cleanExploreRedDot', new M.RedDotSetMsgReq()), [0]);
  let called = false;
  sdk.cleanExploreRedDot(null, () => { called = true; });
  await call(sdk, 'setActivityRedDot');
  assert.strictEqual(called, false);
  assert.strictEqual(sent(env.service, 248202).length, 1);
});

test('deleteNoticeList(5, f) throws and still asks with an empty list', { skip }, async () => {
  assert.deepStrictEqual(await callThrowing(sdk, 'deleteNoticeList', 'invalid param.param must be array', 5), [0]);
  assert.strictEqual(bodyOf(254002).notice_id_list, undefined);
});

test('fetchActivity and fetchAdrixAdsConfig give their message and array', { skip }, async () => {
  const [c1, act] = await call(sdk, 'fetchActivity');
  assert.strictEqual(c1, 0);
  assert.ok(act instanceof M.CirrolaActGetActivityMsgRsp);
  const [c2, ads] = await call(sdk, 'fetchAdrixAdsConfig');
  assert.strictEqual(c2, 0);
  assert.strictEqual(ads.length, 2);
  assert.ok(ads.every((a) => a instanceof M.AdrixAdvInfo));
});

test('fetchFeedListEx takes the truth value of argument 0 at the call', { skip }, async () => {
  const cases = [[1, 1, true], [undefined, 0, false], ['', 0, true], [true, 1, false]];
  for (const [flag, loadType, throws] of cases) {
    const got = throws
      ? await callThrowing(sdk, 'fetchFeedListEx', 'invalid param.param must be bool', flag, 'd')
      : await call(sdk, 'fetchFeedListEx', flag, 'd');
    assert.strictEqual(got[0], 0);
    assert.ok(got[1] instanceof M.GetRecentFeedDayListMsgRsp);
    assert.strictEqual(bodyOf(27004).load_type || 0, loadType, String(flag));
  }
});

test('fetchFeedDayDetailList sends both texts', { skip }, async () => {
  const [code, rsp] = await call(sdk, 'fetchFeedDayDetailList', 'v2', 'day7');
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.GetRecentFeedDayDetailMsgRsp);
  assert.deepStrictEqual([bodyOf(27005).local_version, bodyOf(27005).day_feed_id], ['v2', 'day7']);
});

test('fetchFeedDetail gives a copy of the detail, three flags and the data source', { skip }, async () => {
  const [code, detail, f1, f2, f3, from] = await call(sdk, 'fetchFeedDetail', 'feed1', true, 20);
  assert.strictEqual(code, 0);
  assert.ok(detail instanceof M.RecentFeedDetail);
  assert.strictEqual(detail.file_list_at_index(0).file_id(), 'feed1');
  assert.deepStrictEqual([f1, f2, f3, from], [false, true, false, 0]);
  assert.deepStrictEqual([bodyOf(27002).load_type, bodyOf(27002).count], [1, 20]);
  const [, empty] = await call(sdk, 'fetchFeedDetail', '', false, 0);
  assert.strictEqual(empty, null, 'no detail gives null');
});

test('fetchRecentFeedList gives six arguments, fetchRecentNoticeList five', { skip }, async () => {
  const feeds = await call(sdk, 'fetchRecentFeedList', false, 10);
  assert.strictEqual(feeds.length, 6);
  assert.ok(feeds[1].every((f) => f instanceof M.RecentFeedItem));
  assert.deepStrictEqual(feeds[1].map((f) => f.feed_id()), ['feed1', 'feed2']);
  assert.deepStrictEqual(feeds.slice(2), [true, false, false, 0]);
  const notices = await call(sdk, 'fetchRecentNoticeList', true, 5);
  assert.strictEqual(notices.length, 5);
  assert.deepStrictEqual(notices[1].map((n) => n.notice_id()), ['n1', 'n2']);
  assert.deepStrictEqual(notices.slice(2), [true, false, 0]);
});
