'use strict';
// Answers of the category file lists (26113) and of the recent share list
// (12008 with load_type set; other 12008 requests go to the handler that was
// registered before, e.g. handlers_share's page list). Both lists are
// incremental: every change gets the next version number, and a request
// names the version it has seen ("" for none) and gets the changes since,
// removed items flagged (has_been_deleted, del_flag 1), in pages.
//   const lists = require('./handlers_category')(service);
//   lists.putFile(lib, id, fields?), lists.deleteFile(id), lists.putShare(key, fields?), lists.deleteShare(key)
//   lists.forget(): versions seen so far are too old (the next incremental request overflows)
//   lists.state.pageSize: items per answer (default 100)
// Category 24 is categories 2 and 4 together.

function install(service) {
  const state = {};
  const reset = () => {
    state.version = 0;
    state.oldest = 0;        // versions below this (but not "") overflow
    state.pageSize = 100;
    state.files = new Map(); // file_id -> { item, v, deleted }
    state.shares = new Map(); // share_key -> { item, v, deleted }
  };
  reset();

  const put = (map, key, item) => { map.set(key, { item, v: ++state.version, deleted: false }); };
  const drop = (map, key) => {
    const had = map.get(key);
    if (had) map.set(key, { item: had.item, v: ++state.version, deleted: true });
  };
  const lists = {
    state,
    reset,
    putFile(lib, id, fields = {}) { put(state.files, id, { file_id: id, filename: `${id}.jpg`, lib_id: lib, ...fields }); },
    deleteFile(id) { drop(state.files, id); },
    putShare(key, fields = {}) { put(state.shares, key, { share_key: key, share_name: `share ${key}`, ...fields }); },
    deleteShare(key) { drop(state.shares, key); },
    forget() { state.oldest = state.version + 1; },
  };

  // The changes after version |seen| ("" or absent: the whole list), in
  // version order, one page; null when |seen| is too old or unknown.
  const changes = (entries, seen) => {
    const since = seen ? Number(seen) : 0;
    if (!Number.isInteger(since) || since < 0 || since > state.version || (since > 0 && since < state.oldest)) return null;
    const all = entries.filter((e) => e.v > since && !(since === 0 && e.deleted)).sort((a, b) => a.v - b.v);
    const page = all.slice(0, state.pageSize);
    const finished = page.length === all.length;
    return { page, finished, version: String(finished || !page.length ? state.version : page[page.length - 1].v) };
  };

  service.register(26113, (req) => {
    const lib = req.lib_id || 0;
    const libs = lib === 24 ? [2, 4] : [lib];
    const got = changes([...state.files.values()].filter((e) => libs.includes(e.item.lib_id)), req.local_version);
    if (!got) return { overflow_flag: true };
    return {
      finish_flag: got.finished ? 1 : 0,
      server_version: got.version,
      fileitem_items: got.page.map((e) => (e.deleted ? { ...e.item, has_been_deleted: true } : e.item)),
    };
  });

  const previous = service.handlers.get(12008);
  service.register(12008, (req, ctx) => {
    if (!req.load_type) return previous ? previous(req, ctx) : {};
    const got = changes([...state.shares.values()], req.local_ver);
    if (!got) return { over_flow: true };
    return {
      item: got.page.map((e) => ({ ...e.item, del_flag: e.deleted ? 1 : 0 })),
      total: [...state.shares.values()].filter((e) => !e.deleted).length,
      done: got.finished ? 1 : 0,
      server_ver: got.version,
    };
  });
  return lists;
}

module.exports = install;
