'use strict';
// Round trips of the account, configuration and service methods through the
// loopback drive service, with what the SDK sent and what the functions got.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { skip, call, callThrowing, driveSuite, sent, hex } = require('./drive_fixture');

const ID = 43;
let env;
let svc;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service) => require('../../testing/drive_service/handlers_service')(service),
  ready: (s) => ({ env, sdk, M, state: svc } = s),
});

const file = (id, name, pdir) => {
  const f = new M.FileItem();
  f.set_file_id(id);
  f.set_filename(name);
  f.set_pdir_key(pdir);
  return f;
};
const configItems = (Cls, pairs) => {
  const req = new Cls();
  req.set_item(pairs.map(([k, v]) => {
    const item = new M.CloudConfigItem();
    item.set_key(k);
    if (v !== undefined) item.set_value(v);
    return item;
  }));
  return req;
};

// One row per method: the call, the command it sends, what the SDK sent and
// what the function received.
const roundTrips = [
  {
    method: 'fetchUserInfo', command: 2201, args: () => [],
    check: ([code, rsp, from]) => {
      assert.strictEqual(code, 0);
      assert.ok(rsp instanceof M.DiskUserInfoGetMsgRsp);
      assert.strictEqual(rsp.nick_name(), 'loopback');
      assert.strictEqual(from, 0);
    },
  },
  {
    method: 'fetchUserConfig', command: 2225,
    args: () => { const r = new M.DiskUserConfigGetMsgReq(); r.set_get_vip(true); return [r]; },
    sentCheck: (body) => assert.strictEqual(body.get_vip, true),
    check: ([code, rsp]) => { assert.strictEqual(code, 0); assert.ok(rsp instanceof M.DiskUserConfigGetMsgRsp); assert.ok(rsp.cirrola_vip_info()); },
  },
  {
    method: 'fetchCloudConfig', command: 207000, args: () => [],
    check: ([code, rsp]) => { assert.strictEqual(code, 0); assert.ok(rsp instanceof M.DiskConfigGetMsgRsp); },
  },
  {
    method: 'checkUpdate', command: 203002, args: () => [true, false, 'linux'],
    sentCheck: (body) => assert.deepStrictEqual([body.auto_update, body.jail_break, body.dev_os], [true, false, 'linux']),
    check: ([code, rsp]) => { assert.strictEqual(code, 0); assert.ok(rsp instanceof M.AutoUpdateGetUpdateVersionRspMsg); },
  },
  {
    method: 'fetchClipBoard', command: 13002, args: () => [-1],
    sentCheck: (body) => assert.strictEqual(body.local_version, '-1'),
    check: ([code, rsp]) => { assert.strictEqual(code, 0); assert.ok(rsp instanceof M.ClipBoardDownloadMsgRsp); },
  },
  {
    method: 'createDocument', command: 217209,
    args: () => { const r = new M.CirrolaDocNewExMsgReq(); r.set_pdir_key('0a0b'); r.set_filename('plan.docx'); return [r]; },
    sentCheck: (body) => { assert.strictEqual(hex(body.pdir_key), '0a0b'); assert.strictEqual(body.filename, 'plan.docx'); },
    check: ([code, f]) => {
      assert.strictEqual(code, 0);
      assert.ok(f instanceof M.FileItem);
      assert.strictEqual(f.filename(), 'plan.docx');
      assert.strictEqual(f.pdir_key(), '0a0b');
    },
  },
  {
    method: 'fetchNewOfficeFileInfo', command: 218047, args: () => [file('f9', 'x', '0c'), 'app'],
    sentCheck: (body) => { assert.strictEqual(body.file_id, 'f9'); assert.strictEqual(hex(body.pdir_key), '0c'); assert.strictEqual(body.cz_app_id, 'app'); },
    check: ([code, f, updated, delay]) => {
      assert.strictEqual(code, 0);
      assert.ok(f instanceof M.FileItem);
      assert.strictEqual(f.filename(), 'app.docx');
      assert.strictEqual(updated, true);
      assert.strictEqual(delay, 4294967295, 'the count stays unsigned');
    },
  },
  {
    method: 'fetchOfficeAuthCode', command: 218001, args: () => ['cli'],
    sentCheck: (body) => assert.strictEqual(body.client_id, 'cli'),
    check: (got) => assert.deepStrictEqual(got, [0, 'code-cli-é']),
  },
  {
    method: 'fetchSubtitleDetail', command: 246110,
    args: () => { const i = new M.SubtitleIndexInfo(); i.set_src_id(3); i.set_title('t'); return [i]; },
    sentCheck: (body) => assert.strictEqual(body.subtitle_index_info_list[0].title, 't'),
    check: ([code, rsp]) => {
      assert.strictEqual(code, 0);
      assert.ok(rsp instanceof M.SubtitleGetMsgRsp);
      assert.strictEqual(rsp.subtitle_detail_info_list_at_index(0).title(), 't');
    },
  },
  {
    method: 'searchSubtitle', command: 246100, args: () => [file('v1', 'movie', '0d')],
    sentCheck: (body) => { assert.strictEqual(body.file_id, 'v1'); assert.strictEqual(body.filename, 'movie'); },
    check: ([code, rsp]) => {
      assert.strictEqual(code, 0);
      assert.ok(rsp instanceof M.SubtitleSearchMsgRsp);
      assert.strictEqual(rsp.subtitle_index_info_list_at_index(0).title(), 'movie.srt');
    },
  },
  {
    method: 'fetchTkLoginTicket', command: 243102, args: () => ['ab', -1],
    sentCheck: (body) => { assert.strictEqual(body.openid, 'ab'); assert.strictEqual(body.uin, '18446744073709551615'); },
    check: (got) => assert.deepStrictEqual(got, [0, '6162', -2]),
  },
  {
    method: 'fetchTkLoginTicket', label: 'without a ticket', command: 243102, args: () => ['', 5],
    check: (got) => assert.deepStrictEqual(got, [0, '', 3]),
  },
  {
    method: 'iapFaileReport', command: 248700,
    args: () => { const r = new M.PayRedeemReportMsgReq(); r.set_pay_failed_msg('declined'); return [r]; },
    sentCheck: (body) => assert.strictEqual(body.pay_failed_msg, 'declined'),
    check: (got) => assert.deepStrictEqual(got, [0]),
  },
  {
    method: 'reportLocalFunctionAction', command: 17080,
    args: () => { const r = new M.CirrolaActLocalFunctionReportMsgReq(); const i = new M.LocalFunctionReportItem(); i.set_local_function_id(12); r.set_local_function_report_items([i]); return [r]; },
    sentCheck: (body) => assert.strictEqual(body.local_function_report_items[0].local_function_id, 12),
    check: (got) => assert.deepStrictEqual(got, [0]),
  },
  {
    method: 'statisticsReport', command: 15012, args: () => [new M.QuillProxyClientReq()],
    check: (got) => assert.deepStrictEqual(got, [0]),
  },
  {
    method: 'useTrialCoupon', command: 245520, args: () => ['b7', file('f3', 'big.iso', '0e')],
    sentCheck: (body) => { assert.strictEqual(body.business_id, 'b7'); assert.strictEqual(body.file_item.file_id, 'f3'); },
    check: (got) => assert.deepStrictEqual(got, [0]),
  },
  {
    method: 'useTrialCoupon', label: 'refused', command: 245520, args: () => ['', file('f3', 'big.iso', '0e')],
    check: (got) => assert.deepStrictEqual(got, [1030], 'a failure gives the code alone'),
  },
];

for (const row of roundTrips) {
  test(`${row.method}${row.label ? ` (${row.label})` : ''} round trip`, { skip }, async () => {
    const got = await call(sdk, row.method, ...row.args());
    row.check(got);
    const bodies = sent(env.service, row.command);
    assert.strictEqual(bodies.length, 1, 'one request sent');
    if (row.sentCheck) row.sentCheck(Object.entries(bodies[0]).find(([k]) => k.endsWith('_body'))[1]);
  });
}

test('setCloudStorage then fetchCloudStorage read back the values set', { skip }, async () => {
  const [c1, set] = await call(sdk, 'setCloudStorage', configItems(M.CloudConfigSetMsgReq, [['theme', 'dark']]));
  assert.strictEqual(c1, 0);
  assert.ok(set instanceof M.CloudConfigSetMsgRsp);
  assert.strictEqual(set.item_at_index(0).key(), 'theme');
  const [c2, got] = await call(sdk, 'fetchCloudStorage', configItems(M.CloudConfigGetMsgReq, [['theme'], ['none']]));
  assert.strictEqual(c2, 0);
  assert.ok(got instanceof M.CloudConfigGetMsgRsp);
  assert.strictEqual(got.item_at_index(0).value(), 'dark');
  assert.strictEqual(got.item_at_index(1).ret(), 1020);
});

test('addClipBoard hands the SDK its copy and gives the 64-bit time as a Number', { skip }, async () => {
  const info = new M.ClipBoardMsgInfo();
  info.set_device_id('dev');
  info.set_msg_info('hello');
  svc.state.clipboardCtime = require('protobufjs').util.Long.fromString('9007199254740993');
  try {
    const [code, ctime] = await call(sdk, 'addClipBoard', info);
    assert.strictEqual(code, 0);
    assert.strictEqual(ctime, 9007199254740992);
  } finally {
    delete svc.state.clipboardCtime;
  }
  info.set_msg_info('changed later');
  const body = sent(env.service, 13001)[0].clipboarduploadmsgreq_body;
  assert.strictEqual(body.msg_info.msg_info, 'hello');
  const [c2, rsp] = await call(sdk, 'fetchClipBoard', 0);
  assert.strictEqual(c2, 0);
  assert.strictEqual(rsp.msg_infos_at_index(rsp.msg_infos_size() - 1).msg_info(), 'hello');
});

// Methods whose message argument is missing, null or of another class return
// at once: no request, the function never called.
const earlyReturns = [
  ['fetchUserConfig', [undefined]], ['fetchUserConfig', [null]], ['fetchCloudStorage', [null]],
  ['setCloudStorage', [undefined]], ['addClipBoard', [null]], ['createDocument', [undefined]],
  ['fetchNewOfficeFileInfo', [null, 'x']], ['fetchSubtitleDetail', [null]], ['searchSubtitle', [undefined]],
  ['iapFaileReport', [null]], ['reportLocalFunctionAction', [null]], ['statisticsReport', [null]],
  ['useTrialCoupon', ['b', null]],
];
for (const [method, args] of earlyReturns) {
  test(`${method}(${args.map(String).join(', ')}) returns at once`, { skip }, async () => {
    let called = false;
    assert.strictEqual(sdk[method](...args, () => { called = true; }), undefined);
    await call(sdk, 'fetchCloudConfig');  // a later answer: the earlier call sent nothing
    assert.strictEqual(called, false);
    assert.strictEqual(env.service.received.length, 1);
  });
}

test('argument errors throw and the method goes on with the default', { skip }, async () => {
  assert.deepStrictEqual((await callThrowing(sdk, 'checkUpdate', 'invalid param.param must be bool', 1, true, 'os'))[0], 0);
  assert.strictEqual(sent(env.service, 203002)[0].autoupdategetupdateversionreqmsg_body.auto_update, false, 'the default of a failed bool');
  assert.throws(() => sdk.useTrialCoupon(5, undefined, () => assert.fail('never called')),
    { message: 'invalid param.param must be string' });
  assert.throws(() => sdk.fetchCloudStorage(new M.FileItem(), () => assert.fail('never called')),
    { message: 'invalid param.param must be object' });
  const got = await callThrowing(sdk, 'fetchOfficeAuthCode', 'invalid param.param must be string', 7);
  assert.deepStrictEqual(got, [0, ''], 'an absent text arrives as the empty string');
  assert.strictEqual(sent(env.service, 218001)[0].wopigrantauthcodemsgreq_body.client_id, '');
  assert.strictEqual(sent(env.service, 245520).length, 0);
});

test('fetchUserInfo writes its trace line on every call, even with a bad function', { skip }, () => {
  const script = `
    const { hooks } = require(${JSON.stringify(path.join(__dirname, 'drive_fixture.js'))});
    const sdk = new hooks.CirrolaSDKV8(7);
    try { sdk.fetchUserInfo(5); } catch (e) { process.stderr.write(e.message + '\\n'); }
    sdk.fetchUserInfo(() => {});
  `;
  const out = execFileSync(process.execPath, ['-e', script], { env: process.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = out.split('\n').filter((l) => l.startsWith('FFFF'));
  assert.deepStrictEqual(lines, ['FFFFFFFFFFFFFFFFFFFF7', 'FFFFFFFFFFFFFFFFFFFF7']);
});
