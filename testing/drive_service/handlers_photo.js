'use strict';
// Answers of the photo library commands: pictures and videos with their
// picture groups, details, events and tags, places, image searches, face
// groups and the album summary.
//   const photos = require('./handlers_photo')(service);
//   photos.state: { pictures: Map id -> picture, groups: Map id -> group, faces: Map id -> face group,
//                   places: [place], searchKeys: Map key -> word }
//   photos.reset() restores the sample library.
// Loaded with --handlers it brings its own library.

const { fail, NOT_FOUND, EXISTS } = require('./service');

const NO_NAME = 1040;
const MISMATCH = 1041;

const num = (v) => Number(v === undefined || v === null ? 0 : String(v));
const hex = (b) => (b ? Buffer.from(b).toString('hex') : '');

function install(service) {
  const state = {};
  const reset = () => {
    // id -> { id, name, dir (hex), size, takeTime, video, group, event, tags, lng, lat, poi, dimension, device }
    state.pictures = new Map();
    const add = (p) => state.pictures.set(p.id, { group: 0, event: '', tags: [], video: false, ...p });
    add({ id: 'p1', name: 'beach.jpg', dir: '0a0b', size: 2048, takeTime: 1690000000, tags: ['sea'], lng: 113.9, lat: 22.5, poi: 'poi-beach', dimension: '4000x3000', device: 'Cam A' });
    add({ id: 'p2', name: 'forest.jpg', dir: '0a0b', size: 4096, takeTime: 1690000100, tags: ['tree'], lng: 116.4, lat: 39.9, poi: 'poi-park', dimension: '3000x2000', device: 'Cam B' });
    add({ id: 'v1', name: 'waves.mp4', dir: '0a0c', size: 9000, takeTime: 1690000200, video: true, tags: ['sea'] });
    // id -> { id, name, ctime, mtime, top, topTime, cover: { id, dir } | null }
    state.groups = new Map([[1, { id: 1, name: 'Holidays', ctime: 1680000000, mtime: 1680000000, top: false, topTime: 0, cover: null }]]);
    state.pictures.get('p1').group = 1;
    state.nextGroup = 2;
    // id -> { id, name, ctime, mtime, flag, cover: file id | null, files: [picture id] }
    state.faces = new Map([
      [7, { id: 7, name: 'Ann', ctime: 1680000000, mtime: 1680000000, flag: 0, cover: 'p1', files: ['p1', 'p2'] }],
      [8, { id: 8, name: 'Bob', ctime: 1680000000, mtime: 1680000000, flag: 0, cover: 'p2', files: ['p2'] }],
    ]);
    state.places = [
      { poi_id: 'poi-beach', name: 'Sand Bay', city_name: 'Harbour City', nation_name: 'Coastland', longitude: 113.9, latitude: 22.5 },
      { poi_id: 'poi-park', name: 'Old Park', city_name: 'Capital', nation_name: 'Coastland', longitude: 116.4, latitude: 39.9 },
    ];
    state.searchKeys = new Map();
    state.nextKey = 1;
  };
  reset();

  const fileItem = (p) => ({
    file_id: p.id, filename: p.name, file_size: p.size, pdir_key: Buffer.from(p.dir, 'hex'),
    file_ctime: p.takeTime, file_mtime: p.takeTime, lib_id: p.video ? 4 : 2,
  });
  const inGroup = (id) => [...state.pictures.values()].filter((p) => p.group === id);
  const groupItem = (g) => {
    const members = inGroup(g.id);
    const cover = g.cover ? state.pictures.get(g.cover.id) : members[0];
    return {
      group_id: g.id, group_name: g.name, group_ctime: g.ctime, group_mtime: g.mtime,
      total_count: members.length, video_count: members.filter((p) => p.video).length,
      top_flag: g.top, top_time: g.topTime, ...(cover ? { file_item: fileItem(cover) } : {}),
    };
  };
  const faceItem = (f) => ({
    group_id: f.id, group_name: f.name, group_ctime: f.ctime, group_mtime: f.mtime, pic_count: f.files.length, flag: f.flag,
    ...(f.cover && state.pictures.has(f.cover) ? { cover_pic: { file_item: fileItem(state.pictures.get(f.cover)) } } : {}),
  });
  const faceFile = (f, id) => ({ file_item: fileItem(state.pictures.get(id)), face_item: { group_id: f.id } });
  const nearest = (lng, lat) => state.places.reduce((best, p) =>
    (!best || Math.hypot(p.longitude - lng, p.latitude - lat) < Math.hypot(best.longitude - lng, best.latitude - lat) ? p : best), null);
  const filesMatching = (word) => [...state.pictures.values()].filter((p) => p.name.toLowerCase().includes(word.toLowerCase()));
  const touch = (g) => { g.mtime += 1; };

  const handlers = {
    // Taking times and sizes of every picture and video.
    26114: () => ({
      finish_flag: 1, server_version: 'pv1',
      items: [...state.pictures.values()].map((p) => ({ take_time: p.takeTime, file_size: p.size, org_file_size: p.size })),
    }),
    // Picture groups.
    26121: () => ({ groups: [...state.groups.values()].map(groupItem), server_version: 'g1', need_update: false }),
    // Pictures of one group.
    26113: (req) => {
      const id = num(req.group_id);
      if (!state.groups.has(id)) return fail(NOT_FOUND, 'no such group');
      return { finish_flag: 1, fileitem_items: inGroup(id).map(fileItem) };
    },
    26122: (req) => {
      const name = req.group_name || '';
      if (!name) return fail(NO_NAME, 'no group name');
      if ([...state.groups.values()].some((g) => g.name === name)) return fail(EXISTS, 'group name taken');
      const id = state.nextGroup++;
      state.groups.set(id, { id, name, ctime: 1690001000, mtime: 1690001000, top: false, topTime: 0, cover: null });
      return { group_id: id, group_name: name };
    },
    26123: (req) => {
      const g = state.groups.get(num(req.group_id));
      if (!g) return fail(NOT_FOUND, 'no such group');
      if (g.name !== req.src_group_name) return fail(MISMATCH, 'the group has another name');
      if (!req.dst_group_name) return fail(NO_NAME, 'no group name');
      g.name = req.dst_group_name;
      touch(g);
      return {};
    },
    // Cover: the key of the picture's folder travels as the bytes of the text.
    26127: (req) => {
      const g = state.groups.get(num(req.group_id));
      if (!g) return fail(NOT_FOUND, 'no such group');
      const p = state.pictures.get(req.file_id);
      if (!p || p.group !== g.id) return fail(NOT_FOUND, 'no such picture in the group');
      g.cover = { id: p.id, dir: hex(Buffer.from(req.pdir_key || '', 'utf8')) };
      return {};
    },
    // Moves pictures between groups; each file answers on its own.
    2624: (req) => {
      const src = num(req.src_group_id);
      const dst = num(req.dst_group_id);
      if (dst !== 0 && !state.groups.has(dst)) return fail(NOT_FOUND, 'no such group');
      return {
        file: (req.file || []).map((f) => {
          const p = state.pictures.get(f.file_id);
          const ret = !p || p.group !== src ? NOT_FOUND : 0;
          if (ret === 0) p.group = dst;
          return { file_id: f.file_id, pdir_key: f.pdir_key, ppdir_key: f.ppdir_key, ret };
        }),
      };
    },
    // Deletes a group; its pictures stay, in no group.
    26124: (req) => {
      const g = state.groups.get(num(req.group_id));
      if (!g) return fail(NOT_FOUND, 'no such group');
      if (g.name !== req.group_name) return fail(MISMATCH, 'the group has another name');
      for (const p of inGroup(g.id)) p.group = 0;
      state.groups.delete(g.id);
      return {};
    },
    26129: (req) => {
      const g = state.groups.get(num(req.group_id));
      if (!g) return fail(NOT_FOUND, 'no such group');
      g.top = req.set_top !== false;
      g.topTime = g.top ? 1690002000 : 0;
      return {};
    },
    // Album summary.
    26600: (req) => {
      const all = [...state.pictures.values()];
      const latest = all.slice().sort((a, b) => b.takeTime - a.takeTime).find((p) => !p.video);
      return {
        pic_count: all.filter((p) => !p.video).length, video_count: all.filter((p) => p.video).length,
        ...(!req.only_get_count && latest ? { cover_file: fileItem(latest) } : {}),
      };
    },
    // Picture details of the files asked for; unknown files are left out.
    245810: (req) => ({
      picture_detail_list: (req.file_list || []).map((f) => state.pictures.get(f.file_id)).filter(Boolean).map((p) => ({
        pdir_key: Buffer.from(p.dir, 'hex'), file_id: p.id, filename: p.name, take_time: String(p.takeTime),
        file_size: p.size, dimension: p.dimension || '', take_device: p.device || '',
        ...(p.poi ? { poi_id: p.poi, longitude: p.lng, latitude: p.lat, take_poi: state.places.find((x) => x.poi_id === p.poi).name } : {}),
      })),
    }),
    // The places nearest to each coordinate.
    243600: (req) => ({
      poi_info_list: (req.long_lat_list || []).map((ll) => {
        const p = nearest(ll.longitude, ll.latitude);
        return { longitude: ll.longitude, latitude: ll.latitude, addr_list: p ? [p] : [] };
      }),
    }),
    // The first place whose name holds the word; none gives no place.
    243602: (req) => {
      if (!req.key_word) return fail(NO_NAME, 'no key word');
      const p = state.places.find((x) => x.name.toLowerCase().includes(req.key_word.toLowerCase()));
      return p ? { poi_info: { longitude: p.longitude, latitude: p.latitude, addr_list: [p] } } : {};
    },
    // Sets the event of pictures.
    26500: (req) => {
      const files = (req.file_list || []).map((f) => state.pictures.get(f.file_id));
      if (files.some((p) => !p)) return fail(NOT_FOUND, 'no such picture');
      for (const p of files) p.event = req.event_id || '';
      return {};
    },
    // Tags, in one assortment, with their counts.
    243403: () => {
      const counts = new Map();
      for (const p of state.pictures.values()) for (const t of p.tags) counts.set(t, (counts.get(t) || 0) + 1);
      const tags = [...counts].sort(([a], [b]) => (a < b ? -1 : 1)).map(([name, count], i) => ({ tag_name: name, tag_id: i + 1, pic_count: count }));
      return { assortment_list: [{ assortment_name: 'things', assortment_id: 1, tag_list: tags }], user_type: 1 };
    },
    // Image search: by name, and by tag for search type 1.
    243430: (req) => {
      const word = req.query_word || '';
      if (!word) return fail(NO_NAME, 'no query word');
      const byTag = num(req.search_type) === 1
        ? [...state.pictures.values()].filter((p) => p.tags.includes(word)).map(fileItem) : [];
      return { file_items_by_name: filesMatching(word).map(fileItem), file_items_by_tag: byTag, finish_flag: 1 };
    },
    // A search key for a word (type 1) or for a picture like a file (type 2).
    247320: (req) => {
      let word;
      if (num(req.type) === 2) {
        const p = req.file_item && state.pictures.get(req.file_item.file_id);
        if (!p) return fail(NOT_FOUND, 'no such picture');
        word = p.tags[0] || p.name;
      } else {
        word = req.image || '';
      }
      if (!word) return fail(NO_NAME, 'nothing to search for');
      const key = `sk${state.nextKey++}`;
      state.searchKeys.set(key, word);
      return { search_key: key };
    },
    247321: (req) => {
      const word = state.searchKeys.get(req.search_key);
      if (word === undefined) return fail(NOT_FOUND, 'no such search key');
      const found = [...state.pictures.values()].filter((p) => p.tags.includes(word) || p.name.includes(word));
      const count = num(req.count) || found.length;
      return { file_list: found.slice(0, count).map(fileItem), server_version: `r${found.length}`, finish_flag: count >= found.length };
    },
    // Face groups.
    248600: () => ({ group_item_list: [...state.faces.values()].map(faceItem) }),
    248601: (req) => {
      const f = state.faces.get(num(req.group_id));
      if (!f) return fail(NOT_FOUND, 'no such face group');
      if (f.name !== (req.src_group_name || '')) return fail(MISMATCH, 'the face group has another name');
      f.name = req.dst_group_name || '';
      f.mtime += 1;
      return { group_item: faceItem(f) };
    },
    248603: (req) => {
      const f = state.faces.get(num(req.group_id));
      if (!f) return fail(NOT_FOUND, 'no such face group');
      const offset = num(req.offset);
      const count = num(req.count) || f.files.length;
      const page = f.files.slice(offset, offset + count);
      return {
        finish_flag: offset + page.length >= f.files.length ? 1 : 0, total_count: f.files.length,
        file_face_item_list: page.map((id) => faceFile(f, id)), group_item: faceItem(f),
      };
    },
    248604: (req) => {
      const dst = state.faces.get(num(req.dst_group_id));
      if (!dst) return fail(NOT_FOUND, 'no such face group');
      const touched = new Set();
      const ret = (req.file_face_item_list || []).map((item) => {
        const id = item.file_item && item.file_item.file_id;
        const src = state.faces.get(num(item.face_item && item.face_item.group_id));
        if (!src || !src.files.includes(id)) return { file_face_item: item, retcode: NOT_FOUND };
        src.files = src.files.filter((x) => x !== id);
        if (!dst.files.includes(id)) dst.files.push(id);
        touched.add(src);
        return { file_face_item: item, retcode: 0 };
      });
      return { ret_msg: ret, dst_group_item: faceItem(dst), scr_group_item: [...touched].map(faceItem) };
    },
    248605: (req) => {
      const touched = new Set();
      const ret = (req.file_face_item_list || []).map((item) => {
        const id = item.file_item && item.file_item.file_id;
        const f = state.faces.get(num(item.face_item && item.face_item.group_id));
        if (!f || !f.files.includes(id)) return { file_face_item: item, retcode: NOT_FOUND };
        f.files = f.files.filter((x) => x !== id);
        touched.add(f);
        return { file_face_item: item, retcode: 0 };
      });
      return { ret_msg: ret, group_item_list: [...touched].map(faceItem) };
    },
    // Merges face groups into another.
    248606: (req) => {
      const dst = state.faces.get(num(req.dst_group_id));
      const srcs = (req.scr_group_id || []).map((id) => state.faces.get(num(id)));
      if (!dst || srcs.some((f) => !f)) return fail(NOT_FOUND, 'no such face group');
      for (const f of srcs) {
        if (f === dst) continue;
        for (const id of f.files) if (!dst.files.includes(id)) dst.files.push(id);
        state.faces.delete(f.id);
      }
      return { scr_group_item: srcs.map(faceItem), dst_group_item: faceItem(dst) };
    },
    248607: (req) => {
      const f = state.faces.get(num(req.group_id));
      if (!f) return fail(NOT_FOUND, 'no such face group');
      if (!f.files.includes(req.file_id)) return fail(NOT_FOUND, 'no such picture in the face group');
      f.cover = req.file_id;
      return { group_item: faceItem(f) };
    },
    248608: (req) => ({
      ret_msg: (req.group_item_list || []).map((item) => {
        const f = state.faces.get(num(item.group_id));
        if (!f) return { face_group_item: item, retcode: NOT_FOUND };
        f.flag = item.flag || 0;
        return { face_group_item: faceItem(f), retcode: 0 };
      }),
    }),
  };
  for (const [command, handler] of Object.entries(handlers)) service.register(Number(command), handler);
  return { state, reset };
}

module.exports = install;
