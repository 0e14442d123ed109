'use strict';
// Answers of the share link commands: a store of link shares with their
// items, passwords and counters.
//   const shares = require('./handlers_share')(service);
//   shares.state.shares: share key -> { name, pwd, dirs, files, notes, auth, saved }

const { fail, NOT_FOUND } = require('./service');

const BAD_PASSWORD = 1023;

function install(service) {
  const state = { shares: new Map(), next: 1, saves: [] };
  const reg = (command, fn) => service.register(command, fn);
  const hex = (b) => (b ? Buffer.from(b).toString('hex') : '');

  const add = (req) => {
    const key = `s${state.next++}`;
    const share = {
      key, name: req.share_name || '', pwd: req.pass_word || '', notes: req.note_list || [],
      dirs: (req.dir_list || []).map((d) => hex(d.dir_key)), files: (req.file_list || []).map((f) => f.file_id),
      auth: req.cirrola_share_auth_info || null, ctime: 1700000000 + state.next,
    };
    if (!share.dirs.length && !share.files.length && !share.notes.length) return fail(1030, 'nothing to share');
    state.shares.set(key, share);
    return {
      raw_url: `https://share.loopback/raw/${key}`, short_url: `https://s.loopback/${key}`, share_name: share.name,
      share_cnt: share.dirs.length + share.files.length + share.notes.length, share_pwd: share.pwd, share_key: key,
      ...(share.auth ? { cirrola_share_auth_info: share.auth } : {}),
    };
  };
  const find = (key) => state.shares.get(key);

  reg(12100, add);
  reg(12007, (req) => ({
    ret_item_list: (req.share_key_list || []).map((key) => {
      const had = state.shares.delete(key);
      return { share_key: key, ret: had ? 0 : NOT_FOUND };
    }),
  }));
  reg(12008, (req) => {
    const all = [...state.shares.values()];
    const counts = {
      total: all.length, private_num: all.filter((s) => s.pwd).length,
      expired_time_link_count: all.filter((s) => s.auth && s.auth.expired_time).length,
    };
    if (req.get_count_only) return counts;
    const offset = req.offset || 0;
    const size = req.size || all.length;
    return {
      ...counts,
      item: all.slice(offset, offset + size).map((s) => ({
        share_name: s.name, short_url: `https://s.loopback/${s.key}`, create_time: s.ctime,
        dir_count: s.dirs.length, file_count: s.files.length,
      })),
      done: offset + size >= all.length ? 1 : 0,
    };
  });
  const withShare = (fn) => (req) => { const s = find(req.share_key); return s ? fn(s, req) : fail(NOT_FOUND, 'no such share'); };
  reg(12012, withShare((s, req) => { s.pwd = req.share_pwd || ''; return {}; }));
  reg(12013, withShare((s, req) => { s.pwd = req.share_new_pwd || ''; return {}; }));
  reg(12014, withShare((s) => { s.pwd = ''; return {}; }));
  reg(12035, withShare((s, req) => {
    if (s.pwd && s.pwd !== (req.pass_word || '')) return fail(BAD_PASSWORD, 'wrong password');
    return {
      share_key: s.key, short_url: `https://s.loopback/${s.key}`, share_name: s.name, title: s.name,
      file_list: s.files.map((id) => ({ file_id: id })), ...(s.auth ? { cirrola_share_auth_info: s.auth } : {}),
    };
  }));
  reg(12023, withShare((s, req) => {
    const id = req.file_list && req.file_list[0] && req.file_list[0].file_id;
    if (!s.files.includes(id)) return fail(NOT_FOUND, 'not in the share');
    return { download_url: `https://dl.loopback/${s.key}/${id}`, file_size: req.file_list[0].file_size || 0 };
  }));
  reg(12005, withShare((s, req) => { state.saves.push({ key: s.key, pdir: hex(req.dst_pdir_key) }); return {}; }));
  return { state };
}

module.exports = install;
