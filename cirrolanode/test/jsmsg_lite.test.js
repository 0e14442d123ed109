'use strict';
// The 704 script classes of the lite schema on the cirrolanode exports.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { load, top } = require('../../testing/addons');
const support = require('../jsmsg/testschema/test_support');

const cz = load('cirrolanode');
const protoFile = path.join(top, 'proto', 'cirrola_lite_message.proto');
const schema = support.schemaMessages(protoFile);
const messageNames = new Set(schema.messages.map((x) => x.name));

const throwsText = (fn, text) => assert.throws(fn, (e) => e instanceof Error && e.message === text);

test('the exports hold the 704 message classes in declaration order', () => {
  const exported = Object.keys(cz).filter((k) => messageNames.has(k));
  assert.equal(schema.messages.length, 704);
  assert.deepEqual(exported, schema.messages.map((x) => x.name));
  // The message classes form one run (other classes come before or after it).
  const keys = Object.keys(cz);
  const first = keys.indexOf('MsgHead');
  assert.deepEqual(keys.slice(first, first + 704), exported);
  assert.deepEqual(exported.slice(0, 10), ['MsgHead', 'MsgBody', 'CirrolaLanguageInfo', 'ExtReqHead', 'ReqMsgBody',
    'RspMsgBody', 'OpUserInfo', 'OpTeamInfo', 'OpGroupInfo', 'NoticeItem']);
  assert.deepEqual(exported.slice(-6), ['SecurityDelAppealListMsgReq', 'SecurityDelAppealListMsgRsp',
    'SensitiveFile', 'SensitiveInfo', 'AppealItem', 'AppealList']);
});

test('every class offers its methods in order; the totals match the schema', () => {
  let fields = 0;
  let repeated = 0;
  let methods = 0;
  let fieldless = 0;
  let withLists = 0;
  for (const msg of schema.messages) {
    const names = support.prototypeMethods(cz[msg.name]);
    assert.deepEqual(names, support.expectedMethods(msg.fields), msg.name);
    const r = msg.fields.filter((f) => f.repeated).length;
    fields += msg.fields.length;
    repeated += r;
    methods += names.length;
    if (msg.fields.length === 0) fieldless++;
    if (r > 0) withLists++;
  }
  assert.deepEqual({ fields, repeated, methods, fieldless, withLists },
    { fields: 3311, repeated: 286, methods: 8470, fieldless: 74, withLists: 212 });
  const counts = { DirChainInfoItem: 17, ExtReqHead: 31, FaceGroupDeleteMsgReq: 7, FileItem: 61, MsgBody: 5,
    MsgHead: 51, ReqMsgBody: 523, RetMsg: 5, RspMsgBody: 521, CirrolaShareAddV2MsgReq: 35 };
  for (const [name, n] of Object.entries(counts)) assert.equal(support.prototypeMethods(cz[name]).length, n, name);
  assert.deepEqual(support.prototypeMethods(cz.FaceGroupDeleteMsgReq), ['toJsObject', 'set_group_id_list',
    'group_id_list', 'set_group_id_list_at_index', 'group_id_list_at_index', 'add_group_id_list', 'group_id_list_size']);
  assert.deepEqual(support.prototypeMethods(cz.DirChainInfoItem), ['toJsObject', 'dir_key', 'set_dir_key',
    'set_path_dir_key_list', 'path_dir_key_list', 'set_path_dir_key_list_at_index', 'path_dir_key_list_at_index',
    'add_path_dir_key_list', 'path_dir_key_list_size', 'set_path_dir_name_list', 'path_dir_name_list',
    'set_path_dir_name_list_at_index', 'path_dir_name_list_at_index', 'add_path_dir_name_list',
    'path_dir_name_list_size', 'ret', 'set_ret']);
});

test('every class constructs, converts and round-trips its empty message', () => {
  for (const msg of schema.messages) {
    const o = new cz[msg.name]();
    const plain = o.toJsObject();
    assert.deepEqual(Object.keys(plain), msg.fields.map((f) => f.name), msg.name);
    for (const f of msg.fields) assert.deepEqual(plain[f.name], f.repeated ? [] : null);
    assert.deepEqual(new cz[msg.name](plain).toJsObject(), plain);
    assert.ok(cz[msg.name]() instanceof cz[msg.name]);
  }
});

test('FileItem: defaults, conversions and errors of scalar fields', () => {
  const f = new cz.FileItem();
  assert.equal(f.file_id(), '');
  assert.equal(f.file_size(), 0);
  assert.equal(f.has_been_deleted(), false);
  assert.equal(f.file_exist_option(), 6);
  const plain = f.toJsObject();
  assert.equal(Object.keys(plain).length, 30);
  assert.equal(Object.keys(plain)[29], 'file_exist_option');
  assert.ok(Object.values(plain).every((v) => v === null));
  f.set_file_size(12.9);
  assert.equal(f.file_size(), 12);
  throwsText(() => f.set_file_size('12'), 'the argument type must be a number');
  assert.equal(f.file_size(), 12);
  f.set_file_attr(-1);
  assert.equal(f.file_attr(), 2 ** 64);
  f.set_file_version(4294967295);
  assert.equal(f.toJsObject().file_version, 4294967295);
  f.set_file_sha('0a0b');
  assert.equal(f.file_sha(), '0a0b');
  throwsText(() => f.set_file_sha(123), 'the argument type must be a hex string');
  throwsText(() => f.set_has_been_deleted(1), 'the argument type must be a boolean');
  f.set_has_been_deleted(false);
  assert.equal(f.toJsObject().has_been_deleted, false);
  throwsText(() => f.set_file_id(123), 'the argument type must be a string');
  f.set_file_id('a\u0000b');
  assert.equal(f.file_id(), 'a');
  const ext = new cz.ExtReqHead();
  ext.set_channel_id(2 ** 63);
  assert.equal(ext.channel_id(), 2 ** 63);
  const face = new cz.FaceItem();
  face.set_confidence(0.1);
  assert.equal(face.confidence(), 0.10000000149011612);
  const ll = new cz.LongLatMsg({ longitude: 116.4, latitude: '39.9' });
  assert.deepEqual([ll.longitude(), ll.latitude()], [116.4, 39.9]);
});

test('MsgHead: the enumeration field', () => {
  const h = new cz.MsgHead();
  assert.equal(h.type(), 1);
  assert.equal(h.toJsObject().type, null);
  h.set_type(2);
  assert.equal(h.type(), 2);
  h.set_type(4294967297);
  assert.equal(h.type(), 1);
  throwsText(() => h.set_type('2'), 'the argument type must be an number');
  assert.throws(() => h.set_type(3), Error);
  assert.equal(h.type(), 1);
  assert.equal(new cz.MsgHead({ type: '2' }).type(), 2);
  assert.throws(() => new cz.MsgHead({ type: 3 }), Error);
  h.set_seq(-1);
  assert.equal(h.seq(), 4294967295);
  h.set_uin(-1);
  assert.equal(h.toJsObject().uin, -1);
});

test('lists of the lite schema', () => {
  const g = new cz.FaceGroupDeleteMsgReq();
  assert.deepEqual(g.toJsObject(), { group_id_list: [] });
  g.add_group_id_list([1, '2', null, 2.9, -1]);
  assert.deepEqual(g.group_id_list(), [1, 2, 0, 2, 2 ** 64]);
  throwsText(() => g.group_id_list_at_index(5), 'required index is out of range');
  throwsText(() => g.set_group_id_list(null), 'the argument type must be an array');
  assert.equal(g.group_id_list_size(), 5);
  const d = new cz.DirChainInfoItem();
  d.add_path_dir_key_list(['0a0b']);
  assert.deepEqual(d.path_dir_key_list(), ['0a0b']);
  throwsText(() => d.set_path_dir_key_list_at_index(0, 10), 'the argument type must be a string');
  const r = new cz.RedDotSetMsgReq();
  r.add_red_dot_id_list([-1, 4294967296]);
  assert.deepEqual(r.red_dot_id_list(), [4294967295, 0]);
  const o = new cz.FileSearchResultOrderInfo();
  o.add_search_result_order_list([2.9, -2.9]);
  assert.deepEqual(o.search_result_order_list(), [2, -2]);
  const fr = new cz.FriendInfo({ group_id_list: [-3, 4] });
  assert.deepEqual(fr.group_id_list(), [-3, 4]);
  const s = new cz.CirrolaShareAddV2MsgReq();
  s.add_note_list(['a', 5, null]);
  assert.deepEqual(s.note_list(), ['a', '5', 'null']);
  throwsText(() => s.set_note_list_at_index(0, 5), 'the argument type must be a string');
  const a = new cz.ShareDirItem();
  const b = new cz.ShareDirItem();
  s.add_dir_list([a, b]);
  assert.equal(s.dir_list_size(), 2);
  throwsText(() => s.set_dir_list_at_index('0', a), 'the argument type must be an object');
  throwsText(() => s.add_file_list([a]), 'the argument type must be an object');
  const v0 = s.dir_list_at_index(0);
  s.set_dir_list([]);
  assert.equal(s.dir_list_size(), 0);
  assert.deepEqual(Object.values(v0.toJsObject()).filter((v) => v !== null && !(Array.isArray(v) && !v.length)), []);
});

test('message fields of the lite schema: views, presence and copies', async () => {
  let item = new cz.FileItem({ file_id: 'f1' });
  assert.equal(item.toJsObject().ext_info, null);
  const e1 = item.ext_info();
  const e2 = item.ext_info();
  assert.notEqual(e1, e2);
  assert.equal(item.toJsObject().ext_info, null); // a read alone adds nothing
  const names = Object.keys(e1.toJsObject());
  const firstScalar = schema.messages.find((x) => x.name === 'FileExtInfo').fields.find((f) => !f.repeated);
  assert.ok(names.length > 0 && firstScalar);
  throwsText(() => item.set_ext_info(new cz.FileExtData()), 'the argument type must be an object');
  throwsText(() => item.set_ext_info({}), 'the argument type must be an object');
  const mine = new cz.FileExtInfo();
  item.set_ext_info(mine);
  assert.notEqual(item.toJsObject().ext_info, null);
  // The envelope: reading a body does not add it; setting one does.
  const body = new cz.MsgBody();
  body.rspmsg_body();
  assert.deepEqual(body.toJsObject(), { reqmsg_body: null, rspmsg_body: null });
  body.set_reqmsg_body(new cz.ReqMsgBody({ ext_req_head: { device_id: 'dev' } }));
  const req = body.toJsObject().reqmsg_body;
  assert.equal(Object.keys(req).length, 261);
  assert.equal(req.ext_req_head.device_id, 'dev');
  assert.equal(Object.values(req).filter((v) => v === null).length, 260);
  // A view outlives its parent's script object.
  const view = item.ext_info();
  item = null;
  await support.collectUntil(() => false);
  assert.equal(typeof view.toJsObject(), 'object');
});

test('round trips of filled messages through plain objects', () => {
  const item = {
    file_id: 'id', filename: 'name.txt', file_size: 123456789, file_cursize: -1, file_sha: '00ff', file_md5: '',
    file_ctime: 1700000000000, file_mtime: 2 ** 53, file_attr: 2 ** 63, file_version: 4294967295,
    file_attr_mtime: 0, appid: 7, app_name: 'app', file_status: 1, ppdir_key: 'aa', pdir_key: 'bb', star_flag: -5,
    diff_version: 3, star_time: 4, has_been_deleted: true, ext_info: {}, lib_id: 2, video_transcode_state: 9,
    app_data: '0102', pdir_name: 'dir', op_retcode: 0, batch_id: 'b', ext_data: {}, auth_level: 1,
    file_exist_option: 6,
  };
  const once = new cz.FileItem(item).toJsObject();
  assert.deepEqual(new cz.FileItem(once).toJsObject(), once);
  for (const [k, v] of Object.entries(item)) {
    if (typeof v !== 'object') assert.equal(once[k], v, k);
  }
  const share = new cz.CirrolaShareAddV2MsgReq({ share_name: 's', is_editable: false, note_list: ['n'],
    dir_list: [{}, {}], file_list: [{}], cirrola_share_auth_info: {} }).toJsObject();
  assert.deepEqual(new cz.CirrolaShareAddV2MsgReq(share).toJsObject(), share);
  assert.equal(share.dir_list.length, 2);
  const tree = { dir_list: [{ dir_list: [{ dir_list: [] }] }] };
  const t = new cz.CirrolaShareDirInfo(tree).toJsObject();
  assert.deepEqual(new cz.CirrolaShareDirInfo(t).toJsObject(), t);
  const cyclic = {};
  cyclic.dir_list = [cyclic];
  throwsText(() => new cz.CirrolaShareDirInfo(cyclic), 'the object contains itself');
});

test('CirrolaShareDirInfo chained through dir_list stops at the nesting bound', async () => {
  const DEEP = 'the message is nested too deeply';
  const top = new cz.CirrolaShareDirInfo({ dir_name: 'top' });
  let v = top;
  let levels = 0;
  throwsText(() => {
    for (; levels < 60000; levels++) {
      v.add_dir_list([new cz.CirrolaShareDirInfo({ dir_name: `d${levels + 1}` })]);
      v = v.dir_list_at_index(0);
    }
  }, DEEP);
  assert.equal(levels, 100);
  assert.equal(v.dir_name(), 'd100');
  // The chain at the bound converts both ways and copies where it fits.
  const plain = top.toJsObject();
  assert.deepEqual(new cz.CirrolaShareDirInfo(plain).toJsObject(), plain);
  const other = new cz.CirrolaShareDirInfo();
  throwsText(() => other.add_dir_list([top]), DEEP);
  other.add_dir_list([top.dir_list_at_index(0)]);
  assert.equal(other.toJsObject().dir_list[0].dir_name, 'd1');
  // And is collected without harm.
  let collected = false;
  const registry = new FinalizationRegistry(() => { collected = true; });
  registry.register(v, 'bottom');
  v = null;
  assert.ok(await support.collectUntil(() => collected));
});
