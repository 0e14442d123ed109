// FileFingerprint: what tells a copy of a placeholder file from any other file
// of the same name: the file's identity (a moved or linked placeholder keeps
// it) and its size and content, which hold the placeholder's marker. Any thread.
#ifndef WATCHNODE_NOTIFIER_FILE_FINGERPRINT_H_
#define WATCHNODE_NOTIFIER_FILE_FINGERPRINT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace cirrola {

struct FileFingerprint {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  uint64_t digest = 0;
  // False once the file is known to be gone: its inode number may name
  // another file since.
  bool identity = true;

  bool SameFile(const FileFingerprint& other) const {
    return valid && other.valid && identity && other.identity && device == other.device &&
           inode == other.inode;
  }
  bool SameContent(const FileFingerprint& other) const {
    return valid && other.valid && size == other.size && digest == other.digest;
  }
};

// Fingerprint of the regular file at |path| (not following a final symlink);
// invalid when there is none or it cannot be read.
FileFingerprint TakeFingerprint(const std::string& path);

// Identity only (no read): device and inode of the entry at |path|.
bool SameEntry(const std::string& path, dev_t device, ino_t inode);

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_FILE_FINGERPRINT_H_
