// An exclusive lock of one file system among the processes of this user: a
// lock file named by the file system's device number in the user's runtime
// folder, held with flock from construction to destruction (and let go when
// the process ends, however it ends). Any thread; a second lock of the same
// file system, in this process or another, waits until the first is gone.
#pragma once

#include <sys/types.h>

#include <string>

namespace fetchkit {

// The folder of the engine's lock files: $XDG_RUNTIME_DIR/cirrola-fetchkit
// when XDG_RUNTIME_DIR is an absolute path, else /tmp/cirrola-fetchkit-<euid>;
// created with mode 0700 when missing. Empty, with the reason in error, when
// it is not a directory of this user that only this user can enter (a
// symbolic link, another user's folder, one open to group or others).
std::string lockFolder(std::string& error);

class FileSystemLock {
 public:
  // Waits for the lock of the file system whose device number is dev.
  explicit FileSystemLock(dev_t dev);
  ~FileSystemLock();

  // False when the lock folder or its file cannot be had; error() says why.
  bool held() const { return m_fd >= 0; }
  const std::string& error() const { return m_error; }

  FileSystemLock(const FileSystemLock&) = delete;
  FileSystemLock& operator=(const FileSystemLock&) = delete;

 private:
  int m_fd = -1;
  std::string m_error;
};

}  // namespace fetchkit
