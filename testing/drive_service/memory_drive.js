'use strict';
// A small in-memory drive behind the loopback drive service: folders, files,
// rename, copy, move, delete into a recycle bin, restore and clear, stars,
// listings and paths. It answers the file, folder and listing commands of the
// cloud-drive SDK stand-in.
//   const drive = require('./memory_drive').install(service);
//   drive.addDir(parentHex, name) -> hex key; drive.addFile(parentHex, name, size, shaHex) -> id
// Keys cross as Buffers; tests name them by their hexadecimal text.

const { fail, NOT_FOUND, EXISTS } = require('./service');

function hex(b) { return b ? Buffer.from(b).toString('hex') : ''; }
class MemoryDrive {
  constructor() { this.reset(); }

  reset() {
    this.dirs = new Map();      // key hex -> { key, name, parent, ctime, mtime }
    this.files = new Map();     // id -> { id, name, parent, size, sha, star, starTime, ctime, mtime }
    this.recycle = { dirs: new Map(), files: new Map() };
    this.clock = 1700000000;
    this.nextKey = 0x100;
    this.nextFile = 1;
    this.lastNotify = null;
    this.dirs.set('01', { key: '01', name: 'root', parent: '', ctime: this.clock, mtime: this.clock });
  }

  tick() { return ++this.clock; }
  newKey() { return (this.nextKey++).toString(16).padStart(8, '0'); }

  addDir(parent, name) {
    const key = this.newKey();
    const t = this.tick();
    this.dirs.set(key, { key, name, parent, ctime: t, mtime: t });
    return key;
  }

  addFile(parent, name, size = 0, sha = '') {
    const id = `f${this.nextFile++}`;
    const t = this.tick();
    this.files.set(id, { id, name, parent, size, sha, star: 0, starTime: 0, ctime: t, mtime: t });
    return id;
  }

  parentOf(key) { const d = this.dirs.get(key); return d ? d.parent : ''; }

  dirItem(d) {
    return {
      dir_key: Buffer.from(d.key, 'hex'), dir_name: d.name, dir_ctime: d.ctime, dir_mtime: d.mtime,
      pdir_key: Buffer.from(d.parent, 'hex'), ppdir_key: Buffer.from(this.parentOf(d.parent), 'hex'),
    };
  }

  fileItem(f) {
    return {
      file_id: f.id, filename: f.name, file_size: f.size, file_sha: Buffer.from(f.sha, 'hex'),
      file_ctime: f.ctime, file_mtime: f.mtime, pdir_key: Buffer.from(f.parent, 'hex'),
      ppdir_key: Buffer.from(this.parentOf(f.parent), 'hex'), star_flag: f.star, star_time: f.starTime,
    };
  }

  children(key) {
    return {
      dirs: [...this.dirs.values()].filter((d) => d.parent === key),
      files: [...this.files.values()].filter((f) => f.parent === key),
    };
  }

  nameTaken(parent, name) {
    return [...this.dirs.values()].some((d) => d.parent === parent && d.name === name) ||
      [...this.files.values()].some((f) => f.parent === parent && f.name === name);
  }

  copyFile(f, parent, name) {
    const id = this.addFile(parent, name || f.name, f.size, f.sha);
    return this.files.get(id);
  }

  copyDir(d, parent) {
    const key = this.addDir(parent, d.name);
    const { dirs, files } = this.children(d.key);
    for (const f of files) this.copyFile(f, key);
    for (const sub of dirs) this.copyDir(sub, key);
    return key;
  }

  descendants(key) {
    const out = [];
    for (const d of this.children(key).dirs) out.push(d, ...this.descendants(d.key));
    return out;
  }

  // The SDK's commands.
  handlers() {
    return {
      2222: (req) => {  // list a folder
        const key = hex(req.dir_key);
        const d = this.dirs.get(key);
        if (!d) return fail(NOT_FOUND, 'no such folder');
        const { dirs, files } = this.children(key);
        return {
          finish_flag: true, overflow_flag: false, server_version: `v${this.clock}`,
          diritem_items: dirs.map((x) => this.dirItem(x)), fileitem_items: files.map((x) => this.fileItem(x)),
          cur_dir_item: this.dirItem(d),
        };
      },
      2614: (req) => {  // create a folder
        const parent = hex(req.pdir_key);
        if (!this.dirs.has(parent)) return fail(NOT_FOUND, 'no such parent folder');
        if (this.nameTaken(parent, req.dir_name)) return fail(EXISTS, 'name exists');
        const d = this.dirs.get(this.addDir(parent, req.dir_name));
        return {
          dir_key: Buffer.from(d.key, 'hex'), dir_name: d.name, dir_ctime: d.ctime, dir_mtime: d.mtime,
          pdir_key: Buffer.from(parent, 'hex'), cirrola_team_dir_info: { auth_level: 2, member_num: 3 },
        };
      },
      2615: (req) => {  // rename a folder
        const d = this.dirs.get(hex(req.dir_key));
        if (!d) return fail(NOT_FOUND, 'no such folder');
        d.name = req.dst_dir_name;
        d.mtime = this.tick();
        return { pdir_mtime: d.mtime };
      },
      2605: (req) => {  // rename a file
        const f = this.files.get(req.file_id);
        if (!f) return fail(NOT_FOUND, 'no such file');
        f.name = req.filename;
        f.mtime = this.tick();
        return { pdir_mtime: f.mtime };
      },
      2631: (req) => this.batch(req, 'copy'),
      2618: (req) => this.batch(req, 'move'),
      2509: (req) => {  // delete into the recycle bin
        const dirList = req.dir_list.map((x) => {
          const key = hex(x.dir_key);
          const d = this.dirs.get(key);
          if (!d) return { dir_key: x.dir_key, retcode: NOT_FOUND };
          for (const gone of [d, ...this.descendants(key)]) {
            for (const f of this.children(gone.key).files) this.files.delete(f.id);
            this.dirs.delete(gone.key);
          }
          this.recycle.dirs.set(key, { ...d, dtime: this.tick() });
          return { dir_key: x.dir_key, retcode: 0 };
        });
        let freed = 0;
        const fileList = req.file_list.map((x) => {
          const f = this.files.get(x.file_id);
          if (!f) return { file_id: x.file_id, retcode: NOT_FOUND };
          this.files.delete(f.id);
          freed += f.size;
          this.recycle.files.set(f.id, { ...f, dtime: this.tick() });
          return { file_id: f.id, retcode: 0 };
        });
        return { freed_space: freed, freed_index_cnt: dirList.length + fileList.length, dir_list: dirList, file_list: fileList };
      },
      2604: (req) => ({ file_list: req.file_list.map((c) => this.copyOne(c)) }),
      2603: (req) => this.copyOne(req),
      2626: (req) => (this.files.has(req.src_file_id) ? {} : fail(NOT_FOUND, 'no such archive')),
      2228: (req) => ({ decompress_status: 2, decompress_progress: 100, cur_dir_file_path: req.task_id || '' }),
      2625: (req) => ({
        file: req.file.map((x) => {
          const f = this.files.get(x.file_id);
          if (f) { f.star = req.add_star ? 1 : 0; f.starTime = this.tick(); }
          return { file_id: x.file_id, ret: f ? 0 : NOT_FOUND };
        }),
      }),
      27050: (req) => { this.lastNotify = { op: req.op_type, files: req.file_list.map((f) => f.file_id) }; return {}; },
      2609: (req) => {  // a file from another business's space
        const parent = hex(req.dst_pdir_key);
        if (!this.dirs.has(parent)) return fail(NOT_FOUND, 'no such folder');
        const f = this.files.get(this.addFile(parent, req.dst_filename || 'copied', Number(req.file_size)));
        return { file_id: f.id, filename: f.name, file_size: f.size, file_ctime: f.ctime };
      },
      2611: (req) => (this.files.has(req.src_file_id) ? { dst_path: req.dst_full_path } : fail(NOT_FOUND, 'no such file')),
      2702: () => ({
        dir_list: [...this.recycle.dirs.values()].map((d) => ({
          dir_key: Buffer.from(d.key, 'hex'), dir_name: d.name, dir_dtime: d.dtime, dir_ttl: 30 })),
        file_list: [...this.recycle.files.values()].map((f) => ({
          file_id: f.id, filename: f.name, file_dtime: f.dtime, file_ttl: 30, file_size: f.size })),
        total_dir_count: this.recycle.dirs.size, total_file_count: this.recycle.files.size, finish_flag: true,
      }),
      2709: () => ({ dir_count: 0, file_count: 0, total_dir_count: this.recycle.dirs.size,
                     total_file_count: this.recycle.files.size }),
      2710: (req) => ({  // empty items of the recycle bin
        dir_list: req.dir_list.map((x) => ({ dir_key: x.dir_key, retcode: this.recycle.dirs.delete(hex(x.dir_key)) ? 0 : NOT_FOUND })),
        file_list: req.file_list.map((x) => ({ file_id: x.file_id, retcode: this.recycle.files.delete(x.file_id) ? 0 : NOT_FOUND })),
      }),
      2708: (req) => {  // restore items of the recycle bin
        const dst = hex(req.dst_pdir_key);
        const fileList = req.file_list.map((x) => {
          const f = this.recycle.files.get(x.recycle_file_id);
          if (!f) return { retcode: NOT_FOUND, recycle_file_id: x.recycle_file_id };
          this.recycle.files.delete(f.id);
          const parent = dst && this.dirs.has(dst) ? dst : (this.dirs.has(f.parent) ? f.parent : '01');
          this.files.set(f.id, { ...f, parent });
          return { retcode: 0, recycle_file_id: f.id, restore_filename: f.name };
        });
        const restored = fileList.filter((x) => x.retcode === 0).length;
        return { file_list: fileList, file_count_change: restored, dir_count_change: 0 };
      },
      26150: (req) => {  // the path of a folder, root first
        let key = hex(req.dir_key);
        if (!this.dirs.has(key)) return fail(NOT_FOUND, 'no such folder');
        const items = [];
        while (key && this.dirs.has(key)) { items.unshift(this.dirItem(this.dirs.get(key))); key = this.dirs.get(key).parent; }
        return { items };
      },
      2206: (req) => ({
        file_list: req.file_list.map((x) => this.files.get(x.file_id)).filter(Boolean).map((f) => this.fileItem(f)),
      }),
      26251: (req) => ({
        fileitem_items: req.items.map((x) => this.files.get(x.file_id)).filter(Boolean).map((f) => this.fileItem(f)),
      }),
      26253: (req) => {
        const key = hex(req.dir_key);
        if (!this.dirs.has(key)) return fail(NOT_FOUND, 'no such folder');
        return { dir_list: this.descendants(key).map((d) => ({ dir_key: Buffer.from(d.key, 'hex'), pdir_key: Buffer.from(d.parent, 'hex') })) };
      },
    };
  }

  copyOne(c) {
    const f = this.files.get(c.file_id);
    const parent = hex(c.dst_pdir_key);
    if (!f || !this.dirs.has(parent)) return { src_file_id: c.file_id, retcode: NOT_FOUND };
    const copy = this.copyFile(f, parent, c.dst_filename);
    return { src_file_id: f.id, file_id: copy.id, filename: copy.name, retcode: 0, file_item: this.fileItem(copy) };
  }

  batch(req, how) {
    const dst = hex(req.dst_pdir_key);
    const dstOk = this.dirs.has(dst);
    const dirList = req.dir_list.map((x) => {
      const key = hex(x.dir_key);
      const d = this.dirs.get(key);
      if (!d || !dstOk || key === dst || this.descendants(key).some((s) => s.key === dst)) {
        return { dir_key: x.dir_key, retcode: NOT_FOUND };
      }
      if (how === 'copy') this.copyDir(d, dst);
      else { d.parent = dst; d.mtime = this.tick(); }
      return { dir_key: x.dir_key, retcode: 0 };
    });
    const fileList = req.file_list.map((x) => {
      const f = this.files.get(x.file_id);
      if (!f || !dstOk) return { file_id: x.file_id, retcode: NOT_FOUND };
      if (how === 'copy') this.copyFile(f, dst);
      else { f.parent = dst; f.mtime = this.tick(); }
      return { file_id: f.id, retcode: 0 };
    });
    const t = this.tick();
    const out = { src_pdir_mtime: t, dst_pdir_mtime: t, dir_list: dirList, file_list: fileList };
    if (how === 'copy') out.is_async_copy = false;
    return out;
  }
}

// Registers the drive's handlers on |service|; returns the drive.
function install(service) {
  const drive = new MemoryDrive();
  for (const [command, handler] of Object.entries(drive.handlers())) service.register(Number(command), handler);
  return drive;
}

module.exports = install;
module.exports.install = install;
module.exports.MemoryDrive = MemoryDrive;
