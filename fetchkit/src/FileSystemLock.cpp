/*
 * Holds an flock on a file named after a device number, so that one holder at a time gets through
 * for each file system. The constructor has lockFolder create and check the folder, opens the lock
 * file in it, checks that it is a regular file and then blocks in flock. m_fd is set as the last
 * step, so a failure on the way leaves it at -1 and the reason in m_error.
 */
#include "FileSystemLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fetchkit {
namespace {

std::string systemText(int err) {
  // The GNU strerror_r may return a fixed string and leave buf untouched, so its result is used,
  // not buf.
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace

std::string lockFolder(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative runtime folder is no folder (it would depend on the working
  // directory); a shared temporary folder takes the user's number.
  const std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/cirrola-fetchkit"
                                                          : "/tmp/cirrola-fetchkit-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create the lock folder " + folder + ": " + systemText(errno);
    return {};
  }
  // A folder already there (in /tmp anyone may have made it) is used only
  // when it is this user's own private directory.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test below.
  if (::lstat(folder.c_str(), &st) != 0) {
    error = "cannot read the lock folder " + folder + ": " + systemText(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "the lock folder " + folder + " is not a directory (or is a symbolic link)";
    return {};
  }
  if (st.st_uid != ::geteuid()) {
    error = "the lock folder " + folder + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
            std::to_string(::geteuid());
    return {};
  }
  // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = "the lock folder " + folder + " has mode " + mode + "; group and others must have no access (0700)";
    return {};
  }
  return folder;
}

FileSystemLock::FileSystemLock(dev_t dev) {
  const std::string folder = lockFolder(m_error);
  if (folder.empty()) return;
  const std::string path =
      folder + "/reserve-" + std::to_string(major(dev)) + "-" + std::to_string(minor(dev)) + ".lock";
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise go on
  // holding the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_error = "cannot open the lock file " + path + ": " + systemText(errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    m_error = "the lock file " + path + " is not a plain file";
    ::close(fd);
    return;
  }
  int locked;
  // A signal can interrupt the wait with EINTR; the lock is not taken then, so the wait starts
  // again.
  while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    m_error = "cannot lock " + path + ": " + systemText(errno);
    ::close(fd);
    return;
  }
  m_fd = fd;
}

FileSystemLock::~FileSystemLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace fetchkit
