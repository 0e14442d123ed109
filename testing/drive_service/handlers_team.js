'use strict';
// Answers of the team commands: one team space with its data, members,
// member groups and invitations.
//   const team = require('./handlers_team')(service);
//   team.state: { teams, data, members: Map uin -> record, groups: Map id -> { name, members: Set } }

const { fail, NOT_FOUND, EXISTS } = require('./service');

const key = (v) => String(v);

function install(service) {
  const state = {};
  const reset = () => {
    state.teams = [{ team_uin: 900, manager_uin: 10001, manager_name: 'owner', record_name: 'Loop team', current_team: 1 }];
    state.data = { team_name: 'Loop team', creater_uin: 10001, max_member_num: 50 };
    state.members = new Map([['10001', { record_name: 'owner', is_creater: true }]]);
    state.groups = new Map();
    state.invitations = [];
    state.nextGroup = 1;
  };
  reset();
  const reg = (command, fn) => service.register(command, fn);
  const groupInfo = (id, g) => ({ member_group_id: id, member_group_name: g.name, member_num: g.members.size });

  reg(249708, () => ({ user_team_data_list: state.teams }));
  reg(249705, () => ({
    team_data: {
      ...state.data, member_num: state.members.size,
      member_group_info_list: [...state.groups].map(([id, g]) => groupInfo(id, g)),
    },
  }));
  reg(249701, (req) => {
    for (const f of ['team_name', 'phone_number', 'mail_addr']) if (req[f] !== undefined && req[f] !== '') state.data[f] = req[f];
    return {};
  });
  reg(249706, (req) => {
    if (state.members.has(key(req.user_uin))) return fail(EXISTS, 'already a member');
    state.members.set(key(req.user_uin), { record_name: req.record_name || '', inviter_uin: req.inviter_uin });
    return {};
  });
  reg(249703, (req) => {
    const m = state.members.get(key(req.user_uin));
    if (!m) return fail(NOT_FOUND, 'no such member');
    if (req.record_name) m.record_name = req.record_name;
    return {};
  });
  reg(249714, (req) => {
    for (const uin of req.user_uin_list || []) state.members.delete(key(uin));
    return {};
  });
  reg(249715, () => ({
    team_member_info_list: [...state.members].map(([uin, m]) => ({ member_uin: Number(uin), record_name: m.record_name, is_creater: !!m.is_creater })),
    member_group_info_list: [...state.groups].map(([id, g]) => groupInfo(id, g)),
  }));
  reg(249750, (req) => {
    const id = state.nextGroup++;
    const g = { name: req.member_group_name || '', members: new Set((req.member_uin_list || []).map(key)) };
    state.groups.set(id, g);
    return { member_group_info: groupInfo(id, g) };
  });
  reg(249751, (req) => (state.groups.delete(Number(key(req.member_group_id))) ? {} : fail(NOT_FOUND, 'no such group')));
  reg(249755, (req) => {
    const g = state.groups.get(Number(key(req.member_group_id)));
    if (!g) return fail(NOT_FOUND, 'no such group');
    g.name = req.member_group_name || g.name;
    return {};
  });
  reg(249753, (req) => {
    const g = state.groups.get(Number(key(req.member_group_id)));
    if (!g) return fail(NOT_FOUND, 'no such group');
    for (const uin of req.member_uin_list || []) (req.op_type === 2 ? g.members.delete(key(uin)) : g.members.add(key(uin)));
    return {};
  });
  reg(249740, (req) => { state.invitations.push(req); return {}; });
  return { state, reset };
}

module.exports = install;
