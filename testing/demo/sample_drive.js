'use strict';
// The small sample drive the demo starts the loopback drive service with:
// the in-memory drive with a few folders and files in its root, and folders
// coming back out of the recycle bin as well as files.
//   node testing/drive_service/main.js --handlers testing/demo/sample_drive.js
const { install } = require('../drive_service/memory_drive');

const NOT_FOUND = 1020;
const hex = (b) => (b ? Buffer.from(b).toString('hex') : '');

function fill(drive) {
  const docs = drive.addDir('01', 'Documents');
  const photos = drive.addDir('01', 'Photos');
  drive.addDir('01', 'Archive');
  drive.addFile(docs, 'plan.txt', 1200, 'aa01');
  drive.addFile(photos, 'beach.jpg', 482113, 'bb02');
  drive.addFile('01', 'readme.md', 310, 'cc03');
}

// The memory drive restores files only; a folder in the recycle bin goes back
// under its old parent (or the given one, or the root) with its name, unless
// a folder of that name is there already.
function restoreFolders(service, drive) {
  const files = service.handlers.get(2708);
  service.register(2708, (req, ctx) => {
    const out = files({ ...req, dir_list: [] }, ctx);
    const dst = hex(req.dst_pdir_key);
    out.dir_list = (req.dir_list || []).map((x) => {
      const key = hex(x.recycle_dir_key);
      const d = drive.recycle.dirs.get(key);
      if (!d) return { retcode: NOT_FOUND, recycle_dir_key: x.recycle_dir_key };
      const parent = dst && drive.dirs.has(dst) ? dst : (drive.dirs.has(d.parent) ? d.parent : '01');
      const taken = [...drive.dirs.values()].some((o) => o.parent === parent && o.name === d.name);
      if (taken) return { retcode: 1021, recycle_dir_key: x.recycle_dir_key, retmsg: 'a folder of that name is there' };
      drive.recycle.dirs.delete(key);
      const { dtime, ...kept } = d;
      drive.dirs.set(key, { ...kept, parent, mtime: drive.tick() });
      return { retcode: 0, recycle_dir_key: x.recycle_dir_key, restore_dir_name: d.name };
    });
    out.dir_count_change = out.dir_list.filter((x) => x.retcode === 0).length;
    return out;
  });
}

module.exports = function sampleDrive(service) {
  const drive = install(service);
  fill(drive);
  restoreFolders(service, drive);
  return drive;
};
module.exports.fill = fill;
