// Where the client's folder goes when the user has not chosen one.
//
// On Windows the rule tests the drive roots D:, C:, E: ... Z: and takes the
// first fixed (local hard) disk. Here there are no drive letters; the rule
// keeps its sense: take the first candidate folder, in a fixed order, that
// lies on a fixed local disk file system mounted read-write and that this
// user may write to. The candidates are the user's home folder first (the
// place a Linux user expects the data of a program, as D: is the data disk
// on Windows), then every mount point of the mount table in its order.
// Network, memory and pseudo file systems, removable media, read-only
// mounts and folders the user cannot write do not count.
//
// Any thread.
#pragma once

#include <string>
#include <vector>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {

// One line of a mount table (the format of /proc/self/mounts).
struct COREKIT_API MountEntry {
  std::string device;
  std::string mountPoint;
  std::string fsType;
  std::string options;  // comma-separated, "ro" or "rw" among them
  int removable = 0;    // the block device is removable media
};

// The entries of a mount table file in its order (octal escapes such as
// "\040" decoded); removable is read from the block device's "removable"
// attribute in sysfs. Empty when the file cannot be read.
COREKIT_API std::vector<MountEntry> ReadMountTable(const char* path = "/proc/self/mounts");

// 1 when the file system type is one of a local disk (not a network, memory,
// optical or pseudo file system).
COREKIT_API int IsFixedFileSystemType(const std::string& fsType);

// The entry that holds the folder: the one with the longest mount point that
// is the folder or one of its parents (the last such line wins, as a later
// mount hides an earlier one); null when none does.
COREKIT_API const MountEntry* FindMountOf(const std::vector<MountEntry>& mounts, const std::string& folder);

// The first candidate that is an existing folder on a fixed, read-write,
// non-removable entry of mounts and writable by this user; empty when none.
COREKIT_API COVStringW ChooseDefaultFolderRoot(const std::vector<COVStringW>& candidates,
                                               const std::vector<MountEntry>& mounts);

// The home folder, then the mount points of mounts in order.
COREKIT_API std::vector<COVStringW> DefaultFolderCandidates(const std::vector<MountEntry>& mounts);

}  // namespace Kore
