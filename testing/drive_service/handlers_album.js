'use strict';
// Answers of the shared album commands: albums with their members, folders,
// files, comments, likes and feeds, the album messages and the friend list.
// Copies between an album and the user's own drive go to and come from the
// in-memory drive.
//   const album = require('./handlers_album')(service, drive);   // drive: a MemoryDrive
//   album.state: { albums, folders, files, feeds, messages, friends, me }
//   album.addAlbum(name) -> hex key; album.addFolder(parentHex, name) -> hex key;
//   album.addFile(parentHex, name, size) -> id; album.addFeed(albumHex, desc, fileIds, dirKeys) -> id
// Keys cross as Buffers; tests name them by their hexadecimal text. The
// caller is always the user state.me.
// Loaded with --handlers it brings its own drive.

const { MemoryDrive } = require('./memory_drive');
const { fail, NOT_FOUND, EXISTS } = require('./service');

const NO_NAME = 1030;
const NOT_MEMBER = 1022;
const PAGE = 2;

const hex = (b) => (b ? Buffer.from(b).toString('hex') : '');
const key = (v) => String(v === undefined || v === null ? 0 : v);

function install(service, drive = new MemoryDrive()) {
  const state = {};
  let clock;
  let next;
  const reset = () => {
    state.me = '10001';
    state.albums = new Map();    // key hex -> { key, name, desc, type, creator, members: Map uin -> user, redDot, top, batches }
    state.folders = new Map();   // key hex -> { key, name, parent, album } (an album's root is a folder too)
    state.files = new Map();     // id -> { id, name, parent, size, album, uploader, likes: Set, comments: [] }
    state.feeds = new Map();     // id -> { id, album, owner, desc, files, dirs, likes: Set, comments: [], time }
    state.messages = [];         // ShareDirMessage objects, oldest first
    state.friends = [{ friend_uin: 20002, nick_name: 'pal', record_name: 'Pal' }, { friend_uin: 20003, nick_name: 'mate' }];
    clock = 1700000000;
    next = 1;
  };
  reset();
  const tick = () => ++clock;
  const newKey = () => (0xa100 + next++).toString(16).padStart(8, '0');

  const user = (uin) => {
    const a = [...state.albums.values()].find((x) => x.members.has(uin));
    const m = a ? a.members.get(uin) : null;
    return { uin: Number(uin), nickname: m ? m.nickname : `user${uin}`, ...(m && m.group_name ? { group_name: m.group_name } : {}) };
  };
  const parentOf = (k) => { const f = state.folders.get(k); return f ? f.parent : ''; };
  const dirItem = (f) => ({
    dir_key: Buffer.from(f.key, 'hex'), dir_name: f.name, pdir_key: Buffer.from(f.parent, 'hex'),
    ppdir_key: Buffer.from(parentOf(f.parent), 'hex'),
  });
  const fileItem = (f) => ({
    file_id: f.id, filename: f.name, file_size: f.size, pdir_key: Buffer.from(f.parent, 'hex'),
    ppdir_key: Buffer.from(parentOf(f.parent), 'hex'), file_ctime: f.ctime, file_mtime: f.ctime,
  });
  const shareDir = (a) => ({
    dir_item: dirItem(state.folders.get(a.key)), create_user: user(a.creator), dir_desc: a.desc, dir_type: a.type,
    file_count: [...state.files.values()].filter((f) => f.album === a.key).length,
    user_count: a.members.size, user_list: [...a.members.keys()].map(user),
    has_red_dot: a.redDot ? 1 : 0, top_flag: !!a.top,
  });
  const comment = (c) => ({
    comment_id: c.id, create_time: c.time, user: user(c.uin), comment: c.text,
    ...(c.reply ? { reply: { comment_id: c.reply.comment_id, reply_user: c.reply.reply_user } } : {}),
  });
  const feedOf = (f) => ({
    feed_id: f.id, feed_type: 1, create_time: f.time, feed_desc: f.desc, owner: user(f.owner),
    dir: shareDir(state.albums.get(f.album)),
    file_list: f.files.filter((id) => state.files.has(id)).map((id) => fileItem(state.files.get(id))),
    dir_list: f.dirs.filter((k) => state.folders.has(k)).map((k) => dirItem(state.folders.get(k))),
    like_list: [...f.likes].map(user), comment_list: f.comments.map(comment), comment_finish_flag: true,
    album_uin: Number(state.albums.get(f.album).creator),
  });
  const message = (type, fields) => state.messages.push({ message_id: `m${next++}`, message_type: type, create_time: tick(), user: user(state.me), ...fields });

  const addAlbum = (name, { desc = '', type = 0, parent = '' } = {}) => {
    const k = newKey();
    state.folders.set(k, { key: k, name, parent, album: k });
    state.albums.set(k, { key: k, name, desc, type, creator: state.me, members: new Map([[state.me, { nickname: 'me', join_time: tick() }]]), redDot: false, top: false, batches: [] });
    return k;
  };
  const addFolder = (parent, name) => {
    const p = state.folders.get(parent);
    const k = newKey();
    state.folders.set(k, { key: k, name, parent, album: p.album });
    return k;
  };
  const addFile = (parent, name, size = 0) => {
    const p = state.folders.get(parent);
    const id = `af${next++}`;
    state.files.set(id, { id, name, parent, size, album: p.album, uploader: state.me, likes: new Set(), comments: [], ctime: tick() });
    return id;
  };
  const addFeed = (album, desc, files = [], dirs = []) => {
    const id = `feed${next++}`;
    state.feeds.set(id, { id, album, owner: state.me, desc, files, dirs, likes: new Set(), comments: [], time: tick() });
    return id;
  };

  const albumOf = (req) => state.albums.get(hex(req.dir_key)) || null;
  const ownerAlbum = (req) => (req.owner ? state.albums.get(hex(req.owner.share_root_dir_key)) : null) || null;
  const nameTaken = (parent, name, except) => [...state.folders.values(), ...state.files.values()]
    .some((x) => x.parent === parent && x.name === name && x !== except);
  const page = (list, req) => {
    const from = req.load_type === 1 ? Number(req.local_version || 0) : 0;
    const part = list.slice(from, from + PAGE);
    return { part, server_version: String(from + part.length), finish_flag: from + part.length >= list.length };
  };
  const removeFolder = (k) => {
    for (const f of [...state.files.values()]) if (f.parent === k) state.files.delete(f.id);
    for (const d of [...state.folders.values()]) if (d.parent === k) removeFolder(d.key);
    state.folders.delete(k);
  };
  // Copies an album folder with what it holds into the user's drive.
  const folderToDrive = (k, dst) => {
    const d = state.folders.get(k);
    const copy = drive.addDir(dst, d.name);
    for (const f of state.files.values()) if (f.parent === k) drive.addFile(copy, f.name, f.size);
    for (const sub of state.folders.values()) if (sub.parent === k) folderToDrive(sub.key, copy);
  };
  const folderFromDrive = (k, dst) => {
    const d = drive.dirs.get(k);
    const copy = addFolder(dst, d.name);
    for (const f of drive.files.values()) if (f.parent === k) addFile(copy, f.name, f.size);
    for (const sub of drive.dirs.values()) if (sub.parent === k) folderFromDrive(sub.key, copy);
  };

  const handlers = {
    // ---- albums ----
    245200: (req) => {
      if (!req.dir_name) return fail(NO_NAME, 'an album needs a name');
      const k = addAlbum(req.dir_name, { desc: req.dir_desc || '', type: req.dir_type || 0, parent: hex(req.pdir_key) });
      const a = state.albums.get(k);
      for (const f of req.friend_info_list || []) a.members.set(key(f.friend_uin), { nickname: f.nick_name || '', join_time: tick() });
      addFeed(k, 'created the album');
      return { dir: shareDir(a) };
    },
    245201: (req) => {
      const a = albumOf(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      if (req.dir_name) { a.name = req.dir_name; state.folders.get(a.key).name = req.dir_name; }
      if (req.dir_desc) a.desc = req.dir_desc;
      if (Object.prototype.hasOwnProperty.call(req, 'top_flag')) a.top = req.top_flag !== 0;
      return {};
    },
    245202: (req) => {
      const a = albumOf(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      removeFolder(a.key);
      for (const f of [...state.feeds.values()]) if (f.album === a.key) state.feeds.delete(f.id);
      state.albums.delete(a.key);
      return {};
    },
    245203: (req) => {
      const a = albumOf(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      if (!req.only_query) {
        a.members.set(state.me, { nickname: req.invite_nickname || 'me', invite_nickname: req.invite_nickname || '', join_time: tick() });
        for (const f of req.friend_info_list || []) a.members.set(key(f.friend_uin), { nickname: f.nick_name || '', join_time: tick() });
        message(1, { dir: shareDir(a) });
      }
      return { nick_name_list: [...a.members.values()].map((m) => m.nickname) };
    },
    245204: (req) => {
      const a = albumOf(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      if (!a.members.delete(key(req.uin))) return fail(NOT_MEMBER, 'not a member');
      return {};
    },
    245205: () => ({ dir_list: [...state.albums.values()].map(shareDir), server_version: String(clock) }),
    245206: (req) => {
      const a = albumOf(req);
      return a ? { dir: shareDir(a) } : fail(NOT_FOUND, 'no such album');
    },
    245255: () => ({ friends_group_info_list: [{ group_id: 1, sort_id: 1, group_name: 'Friends', friend_list: state.friends }] }),
    245256: (req) => {
      const a = ownerAlbum(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      const m = a.members.get(state.me);
      if (!m) return fail(NOT_MEMBER, 'not a member');
      const u = req.share_dir_user || {};
      if (u.group_name) m.group_name = u.group_name;
      if (u.nickname) m.nickname = u.nickname;
      return {};
    },
    245257: (req) => {
      const a = ownerAlbum(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      const m = a.members.get(state.me);
      return m ? { share_dir_user: { uin: Number(state.me), nickname: m.nickname, group_name: m.group_name || '' } } : fail(NOT_MEMBER, 'not a member');
    },
    245250: (req) => {
      const { part, server_version, finish_flag } = page(state.messages, req);
      return { message_list: part, server_version, finish_flag };
    },

    // ---- album files and folders ----
    245220: (req) => {
      const parent = hex(req.pdir_key);
      if (!state.folders.has(parent)) return fail(NOT_FOUND, 'no such folder');
      if (!req.filename) return fail(NO_NAME, 'a file needs a name');
      if (nameTaken(parent, req.filename)) return { filename: req.filename, file_exist: true, retcode: EXISTS };
      const id = addFile(parent, req.filename, Number(key(req.file_size)));
      const f = state.files.get(id);
      addFeed(f.album, req.batch_info && req.batch_info.batch_desc ? req.batch_info.batch_desc : 'uploaded', [id]);
      return { file_id: id, filename: f.name, file_ctime: f.ctime, file_exist: false, server_name: '127.0.0.1', server_port: 80, check_key: Buffer.from('ck') };
    },
    245227: (req) => ({
      file_list: (req.file_list || []).map((x) => (state.files.has(x.file_id)
        ? { retcode: 0, file_id: x.file_id, download_url: `http://127.0.0.1/album/${x.file_id}`, server_name: '127.0.0.1', server_port: 80 }
        : { retcode: NOT_FOUND, file_id: x.file_id })),
    }),
    245232: (req) => (state.files.has(req.file_id)
      ? { downloadip: '127.0.0.1', downloadport: 80, download_url: `http://127.0.0.1/album/preview/${req.file_id}` }
      : fail(NOT_FOUND, 'no such file')),
    245222: (req) => {
      const k = hex(req.dir_key);
      if (!state.folders.has(k)) return fail(NOT_FOUND, 'no such folder');
      return {
        dir_list: [...state.folders.values()].filter((d) => d.parent === k).map(dirItem),
        file_list: [...state.files.values()].filter((f) => f.parent === k).map(fileItem),
        server_version: String(clock), finish_flag: true,
      };
    },
    245223: (req) => {
      const f = state.files.get(Buffer.from(req.file_id || []).toString('utf8'));
      if (!f) return fail(NOT_FOUND, 'no such file');
      return {
        file: fileItem(f), owner: user(f.uploader), dir: shareDir(state.albums.get(f.album)),
        like_list: [...f.likes].map(user), comment_list: f.comments.map(comment), comment_finish_flag: true,
      };
    },
    245236: (req) => {
      const items = (req.file_list || []).map((x) => state.files.get(x.file_id)).filter(Boolean);
      if (!items.length) return fail(NOT_FOUND, 'no such file');
      return {
        picture_detail_list: items.map((f) => ({
          pdir_key: Buffer.from(f.parent, 'hex'), file_id: f.id, filename: f.name, file_size: f.size,
          take_time: '2023:11:14 22:13:20', dimension: '4x3', take_device: 'loopback camera',
        })),
      };
    },
    245224: (req) => {
      const f = state.files.get(req.file_id);
      if (!f) return fail(NOT_FOUND, 'no such file');
      if (!req.comment) return fail(NO_NAME, 'an empty comment');
      const c = { id: `c${next++}`, uin: state.me, text: req.comment, time: tick(), reply: req.reply || null };
      f.comments.push(c);
      message(2, { comment: comment(c), file: fileItem(f) });
      return { file_id: f.id, comment_id: c.id };
    },
    245225: (req) => {
      const f = state.files.get(req.file_id);
      const i = f ? f.comments.findIndex((c) => c.id === req.comment_id) : -1;
      if (i < 0) return fail(NOT_FOUND, 'no such comment');
      f.comments.splice(i, 1);
      return { file_id: f.id };
    },
    245226: (req) => {
      const f = state.files.get(req.file_id);
      if (!f) return fail(NOT_FOUND, 'no such file');
      if (req.like) f.likes.add(state.me); else f.likes.delete(state.me);
      return { file_id: f.id };
    },
    // All or nothing: every item must be there.
    245221: (req) => {
      const dirs = (req.dir_list || []).map((d) => hex(d.dir_key));
      const files = (req.file_list || []).map((f) => f.file_id);
      if (dirs.some((k) => !state.folders.has(k) || state.albums.has(k)) || files.some((id) => !state.files.has(id))) {
        return fail(NOT_FOUND, 'no such item');
      }
      for (const k of dirs) removeFolder(k);
      for (const id of files) state.files.delete(id);
      return {};
    },
    245229: (req) => {
      const dst = hex(req.dst_pdir_key);
      const dstOk = state.folders.has(dst);
      return {
        src_pdir_mtime: tick(), dst_pdir_mtime: clock,
        dir_list: (req.dir_list || []).map((x) => {
          const d = state.folders.get(hex(x.dir_key));
          if (!d || !dstOk) return { dir_key: x.dir_key, retcode: NOT_FOUND };
          d.parent = dst;
          return { dir_key: x.dir_key, retcode: 0 };
        }),
        file_list: (req.file_list || []).map((x) => {
          const f = state.files.get(x.file_id);
          if (!f || !dstOk) return { file_id: x.file_id, retcode: NOT_FOUND };
          f.parent = dst;
          return { file_id: f.id, retcode: 0 };
        }),
      };
    },
    // A rename: modify type 1 a file, 2 a folder.
    245228: (req) => {
      const item = req.modify_type === 2 ? state.folders.get(hex(req.dir_key)) : state.files.get(req.file_id);
      if (!item) return fail(NOT_FOUND, 'no such item');
      if (!req.dst_filename) return fail(NO_NAME, 'an empty name');
      if (nameTaken(item.parent, req.dst_filename, item)) return fail(EXISTS, 'name taken');
      item.name = req.dst_filename;
      return {};
    },
    245231: (req) => {
      const dst = hex(req.dst_pdir_key);
      const dstOk = drive.dirs.has(dst);
      return {
        src_pdir_mtime: tick(), dst_pdir_mtime: clock,
        dir_list: (req.dir_list || []).map((x) => {
          const k = hex(x.dir_key);
          if (!state.folders.has(k) || !dstOk) return { dir_key: x.dir_key, retcode: NOT_FOUND };
          folderToDrive(k, dst);
          return { dir_key: x.dir_key, retcode: 0 };
        }),
        file_list: (req.file_list || []).map((x) => {
          const f = state.files.get(x.file_id);
          if (!f || !dstOk) return { file_id: x.file_id, retcode: NOT_FOUND };
          drive.addFile(dst, f.name, f.size);
          return { file_id: f.id, retcode: 0 };
        }),
      };
    },
    245230: (req) => {
      const dst = hex(req.dst_pdir_key);
      const dstOk = state.folders.has(dst);
      if (dstOk && req.batch_info) state.albums.get(state.folders.get(dst).album).batches.push({ id: req.batch_info.batch_id, desc: req.batch_info.batch_desc });
      return {
        src_pdir_mtime: tick(), dst_pdir_mtime: clock,
        dir_list: (req.dir_list || []).map((x) => {
          const k = hex(x.dir_key);
          if (!drive.dirs.has(k) || !dstOk) return { dir_key: x.dir_key, retcode: NOT_FOUND };
          folderFromDrive(k, dst);
          return { dir_key: x.dir_key, retcode: 0 };
        }),
        file_list: (req.file_list || []).map((x) => {
          const f = drive.files.get(x.file_id);
          if (!f || !dstOk) return { file_id: x.file_id, retcode: NOT_FOUND };
          addFile(dst, f.name, f.size);
          return { file_id: f.id, retcode: 0 };
        }),
      };
    },

    // ---- album feeds ----
    245240: (req) => {
      const a = albumOf(req);
      if (!a) return fail(NOT_FOUND, 'no such album');
      const owner = key(req.feed_owner_uin);
      const all = [...state.feeds.values()].filter((f) => f.album === a.key && (owner === '0' || f.owner === owner));
      const { part, server_version, finish_flag } = page(all, req);
      return { feed_list: part.map(feedOf), server_version, finish_flag };
    },
    245241: (req) => {
      const f = state.feeds.get(req.feed_id);
      return f ? { feed: feedOf(f) } : fail(NOT_FOUND, 'no such feed');
    },
    245247: (req) => {
      const f = state.feeds.get(req.feed_id);
      if (!f) return fail(NOT_FOUND, 'no such feed');
      const feed = feedOf(f);
      return { dir_list: feed.dir_list, file_list: feed.file_list, server_version: `v${f.time}`, finish_flag: true };
    },
    245246: (req) => (state.feeds.delete(req.feed_id) ? {} : fail(NOT_FOUND, 'no such feed')),
    245248: (req) => {
      const f = state.feeds.get(req.feed_id);
      if (!f) return fail(NOT_FOUND, 'no such feed');
      const dst = hex(req.dst_pdir_key);
      if (!drive.dirs.has(dst)) return fail(NOT_FOUND, 'no such folder');
      for (const id of f.files) if (state.files.has(id)) drive.addFile(dst, state.files.get(id).name, state.files.get(id).size);
      for (const k of f.dirs) if (state.folders.has(k)) folderToDrive(k, dst);
      return {};
    },
    245242: (req) => {
      const f = state.feeds.get(req.feed_id);
      if (!f) return fail(NOT_FOUND, 'no such feed');
      if (!req.comment) return fail(NO_NAME, 'an empty comment');
      const c = { id: `c${next++}`, uin: state.me, text: req.comment, time: tick(), reply: req.reply || null };
      f.comments.push(c);
      message(3, { comment: comment(c), feed: { feed_id: f.id, feed_desc: f.desc } });
      return { comment_id: c.id };
    },
    245243: (req) => {
      const f = state.feeds.get(req.feed_id);
      const i = f ? f.comments.findIndex((c) => c.id === req.comment_id) : -1;
      if (i < 0) return fail(NOT_FOUND, 'no such comment');
      f.comments.splice(i, 1);
      return { feed_id: f.id };
    },
    245244: (req) => {
      const f = state.feeds.get(req.feed_id);
      if (!f) return fail(NOT_FOUND, 'no such feed');
      if (req.like) f.likes.add(state.me); else f.likes.delete(state.me);
      return { feed_id: f.id };
    },
  };
  for (const [command, handler] of Object.entries(handlers)) service.register(Number(command), handler);
  return { state, reset, addAlbum, addFolder, addFile, addFeed, drive };
}

module.exports = install;
