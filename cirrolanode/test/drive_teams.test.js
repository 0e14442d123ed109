'use strict';
// Round trips of the team methods through the loopback drive service and its
// team space, with what the SDK sent and what the functions got.
const test = require('node:test');
const assert = require('node:assert');
const { skip, call, driveSuite, sent, lastBody, msg: newMsg } = require('./drive_fixture');

const ID = 45;
let env;
let team;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service) => require('../../testing/drive_service/handlers_team')(service),
  ready: (s) => ({ env, sdk, M, state: team } = s),
  reset: () => team.reset(),
});

const msg = (name, fields) => newMsg(M[name], fields);
const bodyOf = (command) => lastBody(env.service, command);


// The message family: method, request class and fields, command, what the
// service then holds or answered.
const family = [
  ['addTeamGroup', 'CirrolaTeamMemberGroupAdd', { member_group_name: 'devs' }, 249750,
    (rsp) => { assert.strictEqual(rsp.member_group_info().member_group_name(), 'devs'); assert.strictEqual(team.state.groups.size, 1); }],
  ['addTeamUser', 'CirrolaTeamUserAdd', { user_uin: 20002, record_name: 'new one' }, 249706,
    () => assert.strictEqual(team.state.members.get('20002').record_name, 'new one')],
  ['addTeamUserInvitation', 'CirrolaTeamUserInvite', {}, 249740, () => assert.strictEqual(team.state.invitations.length, 1)],
  ['deleteTeamGroup', 'CirrolaTeamMemberGroupDel', { member_group_id: 1 }, 249751, () => assert.strictEqual(team.state.groups.size, 0),
    () => team.state.groups.set(1, { name: 'g', members: new Set() })],
  ['deleteTeamUser', 'CirrolaTeamUserBatchDelete', {}, 249714, () => assert.strictEqual(team.state.members.size, 1)],
  ['fetchTeamData', 'CirrolaTeamTeamDataGet', {}, 249705,
    (rsp) => { assert.strictEqual(rsp.team_data().team_name(), 'Loop team'); assert.strictEqual(rsp.team_data().member_num(), 1); }],
  ['fetchTeamDirListBasicInfo', 'CirrolaTeamDirBasicInfoBatchGet', {}, 249721, () => {}],
  ['fetchTeamDirUserList', 'CirrolaTeamDirUserList', {}, 249722, () => {}],
  ['fetchTeamPayBillList', 'CirrolaTeamPayGetPayBillList', {}, 249905, () => {}],
  ['fetchTeamUserAndGroupList', 'CirrolaTeamUserAndGroupGet', {}, 249715,
    (rsp) => assert.strictEqual(rsp.team_member_info_list_at_index(0).record_name(), 'owner')],
  ['modifyTeam', 'CirrolaTeamModifyTeam', { team_name: 'Renamed' }, 249701, () => assert.strictEqual(team.state.data.team_name, 'Renamed')],
  ['modifyTeamGroup', 'CirrolaTeamGroupModify', { member_group_id: 1, member_group_name: 'ops' }, 249755,
    () => assert.strictEqual(team.state.groups.get(1).name, 'ops'), () => team.state.groups.set(1, { name: 'g', members: new Set() })],
  ['modifyTeamUser', 'CirrolaTeamUserModify', { user_uin: 10001, record_name: 'boss' }, 249703,
    () => assert.strictEqual(team.state.members.get('10001').record_name, 'boss')],
  ['modifyTeamUserInvitation', 'CirrolaTeamUserInviteModify', {}, 249743, () => {}],
  ['operateTeamDirUser', 'CirrolaTeamDirUserBatchOp', {}, 249720, () => {}],
  ['operateTeamGroupMember', 'CirrolaTeamGroupMemberOp', { member_group_id: 1, op_type: 1 }, 249753,
    () => assert.strictEqual(team.state.groups.get(1).members.size, 0), () => team.state.groups.set(1, { name: 'g', members: new Set() })],
];

for (const [method, base, fields, command, check, prepare] of family) {
  test(`${method} sends a copy of its request and gives the ${base}MsgRsp`, { skip }, async () => {
    if (prepare) prepare();
    const req = msg(`${base}MsgReq`, fields);
    const answer = call(sdk, method, req);
    // Changes after the call do not reach the request.
    if (fields.record_name) req.set_record_name('changed');
    if (fields.member_group_name) req.set_member_group_name('changed');
    if (fields.team_name) req.set_team_name('changed');
    const [code, rsp] = await answer;
    assert.strictEqual(code, 0);
    assert.ok(rsp instanceof M[`${base}MsgRsp`]);
    check(rsp);
    assert.strictEqual(sent(env.service, command).length, 1);
    const body = bodyOf(command);
    for (const [k, v] of Object.entries(fields)) assert.strictEqual(String(body[k]), String(v), k);
  });
}

for (const args of [[], [null], [undefined]]) {
  test(`the message family with (${args.map(String).join(', ')}) returns at once`, { skip }, async () => {
    let called = false;
    for (const [method] of family) assert.strictEqual(sdk[method](...args, ...(args.length ? [() => { called = true; }] : [])), undefined);
    await call(sdk, 'getTeamList');
    assert.strictEqual(called, false);
    assert.strictEqual(env.service.received.length, 1);
  });
}

test('a request of another class throws and sends nothing', { skip }, async () => {
  assert.throws(() => sdk.modifyTeam(new M.FileItem(), () => assert.fail('never called')), { message: 'invalid param.param must be object' });
  await call(sdk, 'getTeamList');
  assert.strictEqual(env.service.received.length, 1);
});

test('a failed request gives the code alone; a missing message gives null', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'modifyTeamUser', msg('CirrolaTeamUserModifyMsgReq', { user_uin: 5 })), [1020]);
  env.service.cases.push({ command: 249705, action: 'business', bizCode: 12, bizDesc: '12|busy', times: 1 });
  assert.deepStrictEqual(await call(sdk, 'fetchTeamData', msg('CirrolaTeamTeamDataGetMsgReq')), [12]);
});

test('getTeamList asks without directories and gives (0, teams, flag, data source)', { skip }, async () => {
  const [code, teams, flag, from] = await call(sdk, 'getTeamList');
  assert.strictEqual(code, 0);
  assert.strictEqual(teams.length, 1);
  assert.ok(teams[0] instanceof M.UserTeamData);
  assert.strictEqual(teams[0].record_name(), 'Loop team');
  assert.strictEqual(flag, true);
  assert.strictEqual(from, 0);
  assert.strictEqual(bodyOf(249708).need_dir, false);
  team.state.teams = [];
  assert.deepStrictEqual(await call(sdk, 'getTeamList'), [0, [], true, 0]);
});

test('getTeamList with a value that is not a function throws and still asks', { skip }, async () => {
  assert.throws(() => sdk.getTeamList(5), { message: 'invalid param.param must be function' });
  await call(sdk, 'getTeamList');
  assert.strictEqual(sent(env.service, 249708).length, 2);
});
