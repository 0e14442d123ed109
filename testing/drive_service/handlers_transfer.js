'use strict';
// Transfer checks answered from the in-memory drive: upload and overwrite
// checks (they open a pending upload), download, package download, preview
// and cloud play addresses, picture backup into the backup folder, the
// cancelling of pending uploads, and the backup folder itself.
//   require('./handlers_transfer')(service, drive)   // drive: a MemoryDrive
// Loaded with --handlers it brings its own drive.

const { MemoryDrive } = require('./memory_drive');
const { fail, NOT_FOUND } = require('./service');


function hex(b) { return b ? Buffer.from(b).toString('hex') : ''; }
function install(service, drive = new MemoryDrive()) {
  const port = () => service.port;
  const state = { uploads: new Map(), nextUpload: 1, backupDir: '' };
  drive.transfers = state;
  const resetDrive = drive.reset.bind(drive);
  drive.reset = () => {
    resetDrive();
    state.uploads.clear();
    state.nextUpload = 1;
    state.backupDir = '';
  };

  const pathOf = (key) => {
    const names = [];
    for (let k = key; k && drive.dirs.has(k); k = drive.dirs.get(k).parent) names.unshift(drive.dirs.get(k).name);
    return `/${names.join('/')}`;
  };
  const url = (what, id) => `http://127.0.0.1:${port()}/${what}/${encodeURIComponent(id)}`;
  const openUpload = (parent, name, size) => {
    const id = `u${state.nextUpload++}`;
    state.uploads.set(id, { id, parent, name, size });
    return id;
  };

  const handlers = {
    2301: (req) => {  // may this file be uploaded?
      const parent = hex(req.pdir_key);
      if (!drive.dirs.has(parent)) return fail(NOT_FOUND, 'no such folder');
      const id = openUpload(parent, req.filename, Number(req.file_size || 0));
      return {
        file_id: id, filename: req.filename, file_ctime: drive.tick(), server_name: '127.0.0.1', server_port: port(),
        check_key: Buffer.from(id), file_exist: drive.nameTaken(parent, req.filename),
      };
    },
    2303: (req) => {  // may this file be overwritten?
      const f = drive.files.get(req.file_id);
      if (!f) return fail(NOT_FOUND, 'no such file');
      openUpload(f.parent, f.name, Number(req.file_size || 0));
      return {
        file_id: f.id, file_ctime: f.ctime, pdir_mtime: drive.tick(), server_name: '127.0.0.1', server_port: port(),
        check_key: Buffer.from(f.id), file_exist: false, new_version: (req.cover_version || 0) + 1,
        space_change: Number(req.file_size || 0) - f.size,
      };
    },
    2402: (req) => {  // where to download the files from
      const missing = req.file_list.find((x) => !drive.files.has(x.file_id));
      if (missing) return fail(NOT_FOUND, 'no such file');
      return {
        file_list: req.file_list.map((x) => {
          const f = drive.files.get(x.file_id);
          return { retcode: 0, file_id: f.id, download_url: url('download', f.id), file_size: f.size,
                   server_name: '127.0.0.1', server_port: port(), file_sha: Buffer.from(f.sha, 'hex') };
        }),
      };
    },
    2403: (req) => {  // one archive of several folders' items
      if (req.pdir_list.some((p) => !drive.dirs.has(hex(p.pdir_key)))) return fail(NOT_FOUND, 'no such folder');
      const name = req.zip_filename || 'package.zip';
      return {
        server_name: '127.0.0.1', server_port: port(), cookie_name: 'package', cookie_value: name,
        down_header: Buffer.from('GET'), down_body: Buffer.from(name), download_url: url('package', name),
      };
    },
    2414: (req) => {  // a document preview
      const f = drive.files.get(req.file_id);
      if (!f) return fail(NOT_FOUND, 'no such file');
      return { downloadip: '127.0.0.1', downloadport: port(), filesha: Buffer.from(f.sha, 'hex'),
               downloadkey: Buffer.from(f.id), download_url: url('preview', f.id) };
    },
    2803: (req) => {  // a picture backed up into the backup folder
      const dir = state.backupDir || '01';
      if (!drive.dirs.has(dir)) return fail(NOT_FOUND, 'no backup folder');
      const exists = drive.nameTaken(dir, req.filename);
      const id = openUpload(dir, req.filename, Number(req.file_size || 0));
      return {
        file_id: id, filename: req.filename, file_exist: exists, file_backup: !!req.auto_flag,
        pdir_key: Buffer.from(dir, 'hex'), backup_path: `${pathOf(dir)}/${req.filename}`,
        server_name: '127.0.0.1', server_port: port(), check_key: Buffer.from(id),
      };
    },
    246800: (req) => {  // play a video from the cloud
      const f = drive.files.get(req.file_id);
      if (!f) return fail(NOT_FOUND, 'no such file');
      return { origin_video_play_info: { retcode: 0, file_id: f.id, download_url: url('play', f.id), file_size: f.size },
               hd_video_exists: false };
    },
    2508: (req) => {  // cancel pending uploads
      if (req.file_list.some((x) => !state.uploads.has(x.file_id))) return fail(NOT_FOUND, 'no such upload');
      const gone = req.file_list.map((x) => {
        const u = state.uploads.get(x.file_id);
        state.uploads.delete(x.file_id);
        return { file_id: u.id, filename: u.name, pdir_key: Buffer.from(u.parent, 'hex') };
      });
      return { file_list: gone };
    },
    2807: () => {  // the backup folder
      if (!state.backupDir || !drive.dirs.has(state.backupDir)) return {};
      return { item: drive.dirItem(drive.dirs.get(state.backupDir)), dir_path: pathOf(state.backupDir) };
    },
    2806: (req) => {  // set the backup folder
      const key = hex(req.dir_key);
      if (!drive.dirs.has(key)) return fail(NOT_FOUND, 'no such folder');
      state.backupDir = key;
      return { dir_path: pathOf(key) };
    },
  };
  for (const [command, handler] of Object.entries(handlers)) service.register(Number(command), handler);
  return state;
}

module.exports = install;
