'use strict';
// Answers of the note commands: the user's notes with their content, stars,
// note groups and the note recycle bin. Every change moves the list version
// on, so the note list answers the notes changed since a version.
//   const notes = require('./handlers_note')(service);
//   notes.state: { notes: Map id -> note record, recycle: Map id -> note record, groups: Map id -> group }
//   a note record is a NoteItem object (note_basic_info plus content fields).

const Long = require('long');

const { fail, NOT_FOUND, EXISTS } = require('./service');

const BAD_VALUE = 1022;

const num = (v) => (v === undefined || v === null ? 0 : Number(String(v)));
// 64-bit values of answers: Longs (numbers beyond 2^53 stay exact).
const u64 = (v) => Long.fromString(String(v), true);
const CONTENT = [['item_article', 'item_article'], ['item_htmltext', 'item_htmltext'], ['item_scan_doc', 'item_scan_doc'],
  ['item_markdown', 'item_markdown'], ['item_speechnote', 'item_speech_note']];

function install(service) {
  const state = {};
  const reset = () => {
    state.notes = new Map();
    state.recycle = new Map();
    state.groups = new Map();
    state.tombstones = new Map();  // id -> version at which the note left the list
    state.version = 1;
    state.clock = 1700000000;
    state.nextNote = 1;
    state.nextGroup = 1;
    state.nextPic = 1;
    state.overflow = false;
  };
  reset();
  const reg = (command, fn) => service.register(command, fn);
  const tick = () => ++state.clock;
  // A change of note |n|: a new version of the list.
  const touch = (n) => { state.version += 1; n.note_basic_info.incr_version = state.version; n.note_basic_info.note_mtime = u64(tick()); };
  const groupOut = (g) => ({ ...g, note_count: [...state.notes.values()].filter((n) => n.note_basic_info.group_id === g.group_id).length });
  const groupExists = (id) => id === 0 || state.groups.has(id);

  // Adds a note record directly (for tests): returns its id.
  const addNote = (fields = {}, content = {}) => {
    const id = `note-${state.nextNote++}`;
    const t = tick();
    const n = {
      note_basic_info: { note_id: id, note_src_appid: 0, note_type: 0, note_title: '', note_summary: '', note_ctime: u64(t), note_mtime: u64(t), group_id: 0, ...fields },
      ...content,
    };
    state.version += 1;
    n.note_basic_info.incr_version = state.version;
    state.notes.set(id, n);
    return id;
  };

  // Pre-upload: each picture gets an id and an address, each file a place to go.
  reg(14007, (req) => ({
    pics: (req.pics || []).map((p) => ({ ...p, pic_id: `pic-${state.nextPic}`, pic_url: `http://127.0.0.1/pic/${state.nextPic++}`, fast_flag: 0 })),
    files: (req.files || []).map((f) => ({ fileitem: f, server_name: '127.0.0.1', server_port: 80, fast_flag: false })),
    dst_files: req.src_files || [],
  }));

  reg(14001, (req) => {
    const group = num(req.group_id);
    if (!groupExists(group)) return fail(NOT_FOUND, 'no such group');
    const content = {};
    for (const [from, to] of CONTENT) if (req[from]) content[to] = req[from];
    const id = addNote({
      note_type: req.note_type, note_title: req.note_title || '', note_summary: req.note_summary || '',
      thumb_url: req.thumb_url || '', note_subtype: req.note_subtype || 0, group_id: group,
      ...(req.note_md5 && req.note_md5.length ? { note_md5: req.note_md5 } : {}),
    }, content);
    const b = state.notes.get(id).note_basic_info;
    return {
      note_id: id, note_ctime: b.note_ctime, note_mtime: b.note_mtime, note_title: b.note_title, note_summary: b.note_summary,
      thumb_url: b.thumb_url, note_type: b.note_type, diff_version: u64(state.version), note_subtype: b.note_subtype, group_id: group,
    };
  });

  // Deleted notes go to the recycle bin.
  reg(14002, (req) => ({
    ret_msg: (req.note_ids || []).map((id) => {
      const n = state.notes.get(id);
      if (!n) return { note_id: id, retcode: NOT_FOUND };
      state.notes.delete(id);
      n.note_basic_info.deleted = 1;
      touch(n);
      state.recycle.set(id, n);
      state.tombstones.set(id, state.version);
      return { note_id: id, retcode: 0 };
    }),
  }));

  reg(14003, (req) => {
    const n = state.notes.get(req.note_id);
    if (!n) return fail(NOT_FOUND, 'no such note');
    const b = n.note_basic_info;
    b.note_type = req.note_type;
    for (const f of ['note_title', 'note_summary', 'thumb_url']) if (req[f] !== undefined && req[f] !== null && req[f] !== '') b[f] = req[f];
    if (req.note_md5 && req.note_md5.length) b.note_md5 = req.note_md5;
    if (req.group_id) b.group_id = num(req.group_id);
    for (const [from, to] of CONTENT) if (req[from]) n[to] = req[from];
    touch(n);
    return { note_mtime: b.note_mtime, ...(b.note_md5 ? { note_md5: b.note_md5 } : {}), diff_version: u64(state.version) };
  });

  reg(14005, (req) => {
    const n = (req.is_from_recycle ? state.recycle : state.notes).get(req.note_id);
    return n ? { item: n } : fail(NOT_FOUND, 'no such note');
  });

  reg(14009, (req) => {
    const n = state.notes.get(req.note_id);
    if (!n) return fail(NOT_FOUND, 'no such note');
    const t = tick();
    n.note_basic_info.star_flag = req.star_flag ? 1 : 0;
    n.note_basic_info.star_time = u64(req.star_flag ? t : 0);
    touch(n);
    return { diff_version: u64(state.version), star_time: u64(req.star_flag ? t : 0) };
  });

  // The notes changed since local_version, oldest change first, |count| at
  // most (0: all); deleted notes as records with "deleted" set.
  reg(14030, (req) => {
    const since = /^\d+$/.test(req.local_version || '') ? BigInt(req.local_version) : 0n;
    const changed = [...state.notes.values(), ...[...state.recycle.values()].filter((n) => state.tombstones.has(n.note_basic_info.note_id))]
      .filter((n) => BigInt(n.note_basic_info.incr_version) > since)
      .sort((a, b) => a.note_basic_info.incr_version - b.note_basic_info.incr_version);
    const count = num(req.count);
    const items = count > 0 ? changed.slice(0, count) : changed;
    const finish = items.length === changed.length;
    const version = finish ? state.version : items[items.length - 1].note_basic_info.incr_version;
    return { overflow_flag: state.overflow, finish_flag: finish, server_version: String(version), items };
  });

  reg(14040, () => ({ items: [...state.notes.values()].filter((n) => n.note_basic_info.star_flag === 1) }));

  reg(14011, () => ({ group_items: [...state.groups.values()].map(groupOut) }));
  reg(14012, (req) => {
    const name = req.group_name || '';
    if (!name) return fail(BAD_VALUE, 'a group needs a name');
    if ([...state.groups.values()].some((g) => g.group_name === name)) return fail(EXISTS, 'group exists');
    const t = tick();
    const g = { group_id: state.nextGroup++, group_name: name, group_ctime: u64(t), group_mtime: u64(t), enable_user_oper: true };
    state.groups.set(g.group_id, g);
    return { group_item: groupOut(g) };
  });
  reg(14013, (req) => {
    const g = state.groups.get(num(req.group_id));
    if (!g) return fail(NOT_FOUND, 'no such group');
    state.groups.delete(g.group_id);
    for (const n of state.notes.values()) if (n.note_basic_info.group_id === g.group_id) { n.note_basic_info.group_id = 0; touch(n); }
    return {};
  });
  reg(14014, (req) => {
    const g = state.groups.get(num(req.group_id));
    if (!g) return fail(NOT_FOUND, 'no such group');
    if (req.src_group_name && req.src_group_name !== g.group_name) return fail(BAD_VALUE, 'the group was renamed meanwhile');
    if (!req.dst_group_name) return fail(BAD_VALUE, 'a group needs a name');
    g.group_name = req.dst_group_name;
    g.group_mtime = u64(tick());
    return { group_item: groupOut(g) };
  });
  reg(14015, (req) => {
    const target = num(req.dst_group_id);
    if (!groupExists(target)) return fail(NOT_FOUND, 'no such group');
    const ret = (req.note_ids || []).map((id) => {
      const n = state.notes.get(id);
      if (!n) return { note_id: id, retcode: NOT_FOUND };
      n.note_basic_info.group_id = target;
      touch(n);
      return { note_id: id, retcode: 0 };
    });
    return { ret_msg: ret, ...(target ? { dst_group_item: groupOut(state.groups.get(target)) } : {}) };
  });

  // The recycle bin, newest first (order_type 1: oldest first).
  reg(14016, (req) => {
    const all = [...state.recycle.values()].sort((a, b) => Number(b.note_basic_info.note_mtime) - Number(a.note_basic_info.note_mtime));
    if (req.order_type === 1) all.reverse();
    const offset = num(req.offset);
    const count = num(req.count);
    const page = all.slice(offset, count ? offset + count : undefined);
    return { finish_flag: offset + page.length >= all.length ? 1 : 0, total_count: all.length, note_item_list: page };
  });
  reg(14017, (req) => ({
    rsp_item_list: (req.note_ids || []).map((id) => {
      const n = state.recycle.get(id);
      if (!n) return { retcode: NOT_FOUND, retmsg: 'not in the recycle bin' };
      state.recycle.delete(id);
      state.tombstones.delete(id);
      n.note_basic_info.deleted = 0;
      touch(n);
      state.notes.set(id, n);
      return { retcode: 0, item: n };
    }),
  }));
  // option 1 clears the whole bin, 0 the listed notes.
  reg(14018, (req) => {
    const ids = req.option === 1 ? [...state.recycle.keys()] : (req.note_ids || []);
    return {
      rsp_item_list: ids.map((id) => {
        const n = state.recycle.get(id);
        if (!n) return { retcode: NOT_FOUND, retmsg: 'not in the recycle bin' };
        state.recycle.delete(id);
        return { retcode: 0, item: n };
      }),
    };
  });
  return { state, reset, addNote };
}

module.exports = install;
