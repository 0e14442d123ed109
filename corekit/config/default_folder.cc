/*
 * Picks a root folder by testing candidate paths against the mount table. ReadMountTable yields
 * the entries, DefaultFolderCandidates turns the home folder and those mount points into an
 * ordered list, and ChooseDefaultFolderRoot checks the candidates with FindMountOf, the file
 * system type, the removable flag and the mount options. Passing the same table to both of the
 * last steps keeps candidates and checks in agreement.
 */
#include "corekit/config/default_folder.h"

#include <limits.h>
#include <mntent.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace Kore {

namespace {

// A failed step answers 0, so a device that cannot be looked up counts as not removable. realpath
// first turns links such as /dev/mapper names into the kernel's name, which is what
// /sys/class/block lists.
int ReadRemovable(const std::string& device) {
  if (device.compare(0, 5, "/dev/") != 0) return 0;
  char real[PATH_MAX];
  if (!realpath(device.c_str(), real)) return 0;
  const char* base = std::strrchr(real, '/');
  if (!base || !base[1]) return 0;
  const std::string sys = std::string("/sys/class/block/") + (base + 1);
  // A whole disk carries the attribute; a partition's parent folder does.
  for (const std::string& attr : {sys + "/removable", sys + "/../removable"}) {
    // For /dev/sdb1 the first path does not exist; the second follows the sysfs link into the real
    // folder of sdb1 and goes up to sdb/removable.
    std::ifstream in(attr);
    int v = 0;
    if (in >> v) return v == 1 ? 1 : 0;
  }
  return 0;
}

// Compares whole items, so "errors=remount-ro" does not count as "ro".
bool HasOption(const std::string& options, const char* wanted) {
  size_t start = 0;
  while (start <= options.size()) {
    size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    if (options.compare(start, end - start, wanted) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The character after the prefix must end a path component: /home holds /home/data but not /home2.
// The root is handled apart because its own slash is already the separator.
bool IsParentOrSame(const std::string& mount, const std::string& folder) {
  if (mount == "/") return !folder.empty() && folder[0] == '/';
  if (folder.compare(0, mount.size(), mount) != 0) return false;
  return folder.size() == mount.size() || folder[mount.size()] == '/';
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && *home == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace

std::vector<MountEntry> ReadMountTable(const char* path) {
  std::vector<MountEntry> out;
  FILE* f = setmntent(path, "r");
  if (!f) return out;
  struct mntent entry;
  char buf[8192];
  // The fields point into buf, which the next call overwrites, so they are copied into strings
  // here.
  while (getmntent_r(f, &entry, buf, sizeof buf)) {
    MountEntry e;
    e.device = entry.mnt_fsname ? entry.mnt_fsname : "";
    e.mountPoint = entry.mnt_dir ? entry.mnt_dir : "";
    e.fsType = entry.mnt_type ? entry.mnt_type : "";
    e.options = entry.mnt_opts ? entry.mnt_opts : "";
    e.removable = ReadRemovable(e.device);
    out.push_back(e);
  }
  endmntent(f);
  return out;
}

int IsFixedFileSystemType(const std::string& fsType) {
  // The file systems of local disks; fuseblk is a FUSE driver over a local
  // block device (NTFS, exFAT). Everything else (nfs, cifs, sshfs, tmpfs,
  // proc, iso9660, squashfs ...) is not a fixed disk.
  static const char* const kFixed[] = {"ext2",  "ext3",    "ext4",  "xfs",      "btrfs", "f2fs",
                                       "jfs",   "reiserfs", "zfs",  "bcachefs", "nilfs2", "overlay",
                                       "vfat",  "exfat",   "ntfs",  "ntfs3",    "fuseblk", "hfsplus"};
  for (const char* t : kFixed)
    if (fsType == t) return 1;
  return 0;
}

const MountEntry* FindMountOf(const std::vector<MountEntry>& mounts, const std::string& folder) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    if (m.mountPoint.empty() || !IsParentOrSame(m.mountPoint, folder)) continue;
    if (!best || m.mountPoint.size() >= best->mountPoint.size()) best = &m;
  }
  return best;
}

COVStringW ChooseDefaultFolderRoot(const std::vector<COVStringW>& candidates, const std::vector<MountEntry>& mounts) {
  for (const COVStringW& candidate : candidates) {
    const std::string folder = candidate.ToUtf8();
    if (folder.empty() || folder[0] != '/') continue;
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) continue;
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Looking up the resolved path finds the disk behind a symbolic link, while the candidate is
    // returned as it was spelled.
    const MountEntry* m = FindMountOf(mounts, real);
    if (!m || !IsFixedFileSystemType(m->fsType) || m->removable || HasOption(m->options, "ro")) continue;
    // Creating an entry in a folder takes search permission as well as write permission.
    if (access(real, W_OK | X_OK) != 0) continue;
    return candidate;
  }
  return COVStringW();
}

std::vector<COVStringW> DefaultFolderCandidates(const std::vector<MountEntry>& mounts) {
  std::vector<COVStringW> out;
  const std::string home = HomeFolder();
  if (!home.empty()) out.push_back(COVStringW(UTF8, home.c_str(), static_cast<int>(home.size())));
  for (const MountEntry& m : mounts)
    out.push_back(COVStringW(UTF8, m.mountPoint.c_str(), static_cast<int>(m.mountPoint.size())));
  return out;
}

}  // namespace Kore
