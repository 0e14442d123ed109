// Folders, files and sockets made under a security descriptor, and the
// check of a socket's peer.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "security_internal.h"
#include "win/security.h"

namespace {

constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

DWORD FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
    case EADDRINUSE:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

bool ModeOf(PSECURITY_DESCRIPTOR descriptor, bool folder, mode_t* mode) {
  if (GetSecuredMode(descriptor, folder ? TRUE : FALSE, mode)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// An object that is there already may be used when it is of the kind
// wanted, this user's, and opens itself to group and others no wider than
// the descriptor would.
bool Acceptable(const struct stat& st, mode_t kind, mode_t wanted) {
  return (st.st_mode & S_IFMT) == kind && st.st_uid == geteuid() && ((st.st_mode & 077) & ~(wanted & 077)) == 0;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

BOOL CreateSecuredFolder(const char* path, PSECURITY_DESCRIPTOR descriptor) {
  mode_t mode;
  if (!path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  if (!ModeOf(descriptor, true, &mode)) return FALSE;
  if (mkdir(path, mode) != 0) {
    if (errno != EEXIST) return Fail(FromErrno(errno));
    struct stat st;
    if (lstat(path, &st) != 0) return Fail(FromErrno(errno));
    if (!Acceptable(st, S_IFDIR, mode)) return Fail(ERROR_ACCESS_DENIED);
    return TRUE;
  }
  // The creation mask may have taken bits away; the folder is ours now, so
  // its mode is set through a descriptor of the folder itself.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(FromErrno(errno));
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() && fchmod(fd, mode) == 0;
  const int err = errno;
  close(fd);
  return ok ? TRUE : Fail(FromErrno(err));
}

int CreateSecuredFile(const char* path, int flags, PSECURITY_DESCRIPTOR descriptor) {
  mode_t mode;
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!ModeOf(descriptor, false, &mode)) return -1;
  const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path, base | O_CREAT | O_EXCL, mode);
  if (fd >= 0) {
    if (fchmod(fd, mode) != 0) {
      const int err = errno;
      close(fd);
      unlink(path);
      SetLastError(FromErrno(err));
      return -1;
    }
    return fd;
  }
  if (errno != EEXIST || (flags & O_EXCL)) {
    SetLastError(FromErrno(errno));
    return -1;
  }
  // There already: checked before anything of it is changed.
  fd = open(path, base);
  if (fd < 0) {
    SetLastError(FromErrno(errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !Acceptable(st, S_IFREG, mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    const int err = errno;
    close(fd);
    SetLastError(FromErrno(err));
    return -1;
  }
  return fd;
}

BOOL BindSecuredSocket(int fd, const char* path, PSECURITY_DESCRIPTOR descriptor) {
  mode_t mode, folderMode;
  if (fd < 0 || !path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  if (!ModeOf(descriptor, false, &mode) || !ModeOf(descriptor, true, &folderMode)) return FALSE;
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::strcpy(addr.sun_path, path);
  // Until its mode is set the socket has the creation mask's mode: the
  // folder around it must keep others out meanwhile.
  struct stat st;
  if (stat(ParentOf(path).c_str(), &st) != 0) return Fail(FromErrno(errno));
  if (!Acceptable(st, S_IFDIR, folderMode)) return Fail(ERROR_ACCESS_DENIED);
  if (lstat(path, &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Fail(FromErrno(errno));
  if (fchmodat(AT_FDCWD, path, mode, 0) != 0) {
    const int err = errno;
    unlink(path);
    return Fail(FromErrno(err));
  }
  return TRUE;
}

BOOL CheckSecuredSocketPeer(int fd, PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK desired) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return Fail(ERROR_INVALID_HANDLE);
  // A peer whose process the kernel does not name here (0: another pid
  // namespace) holds no groups and no session.
  const pid_t pid = cred.pid > 0 ? cred.pid : -1;
  return AccessCheckProcess(descriptor, pid, cred.uid, cred.gid, desired);
}
