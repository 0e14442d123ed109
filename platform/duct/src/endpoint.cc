/*
 * Sets up the place where a channel listens and decides whether a connected peer may use it.
 * PrepareEndpointFolder yields the folder, EndpointPath turns it into a socket path and ListenAt
 * makes that path a listening descriptor; CheckPeerUser then judges a connected one. Folder,
 * socket and peer checks share the descriptor held by SessionDescriptor, and without it all three
 * are refused.
 */
#include "endpoint.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "corekit/util/file_ops.h"
#include "win/security.h"

namespace duct {
namespace {

// Reads errno at the time of the call, so it has to run before anything else that may change
// errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool FillAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The terminating null must fit too: with the 108-byte sun_path of Linux, a path of 107 bytes
  // passes and one of 108 is refused.
  if (path.empty() || path.size() >= sizeof addr->sun_path) {
    *error = "socket path " + path + " is longer than " + std::to_string(sizeof addr->sun_path - 1) + " bytes";
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// A failed first attempt is kept as well: the result then stays null for the life of the process,
// so callers must test for null.
PSECURITY_DESCRIPTOR SessionDescriptor() {
  // Made once; kept for the life of the process.
  static PSECURITY_DESCRIPTOR descriptor = [] {
    void* sd = nullptr;
    return Kore::GetLogonSessionOnlyDACL(&sd) ? sd : nullptr;
  }();
  return descriptor;
}

bool EnsurePrivateFolder(const std::string& dir, std::string* error) {
  PSECURITY_DESCRIPTOR sd = SessionDescriptor();
  if (!sd) {
    *error = "cannot make the descriptor of this logon session";
    return false;
  }
  // Made (or accepted) as this logon session's own; when refused, the checks
  // below say why.
  if (!CreateSecuredFolder(dir.c_str(), sd) && GetLastError() != ERROR_ACCESS_DENIED) {
    // The failure is reported through GetLastError, while Errno formats errno, so the code is
    // carried over first. A missing parent becomes ENOENT, anything else EACCES.
    errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    *error = Errno("cannot create the channel folder " + dir);
    return false;
  }
  struct stat st;
  // lstat looks at the name itself; stat would follow a symbolic link and let a link to a
  // directory pass the next test.
  if (lstat(dir.c_str(), &st) != 0) {
    *error = Errno("cannot read the channel folder " + dir);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "the channel folder " + dir + " is not a directory (or is a symbolic link)";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *error = "the channel folder " + dir + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
             std::to_string(geteuid());
    return false;
  }
  // 077 selects the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0 and
  // passes.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = "the channel folder " + dir + " has mode " + mode + "; group and others must have no access (0700)";
    return false;
  }
  return true;
}

bool PrepareEndpointFolder(std::string* folder, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  // A relative value is ignored, since the folder would then depend on the working directory.
  if (runtime && runtime[0] == '/') {
    dir = std::string(runtime) + "/cirrola-duct";
  } else {
    // /tmp is shared by all users, so the uid in the name gives each user a separate folder.
    dir = "/tmp/cirrola-duct-" + std::to_string(geteuid());
  }
  if (!EnsurePrivateFolder(dir, error)) return false;
  *folder = dir;
  return true;
}

std::string EndpointPath(const std::string& folder, int kind) {
  return folder + "/channel-" + std::to_string(kind) + ".sock";
}

// Returns a descriptor the caller must close, or -1 with *error set. The address is filled first,
// so a path that does not fit is refused before the file system is touched.
int ListenAt(const std::string& path, std::string* error) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr, error)) return -1;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return -1;
    }
    // A socket file: still served by a running program, or left behind.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
      *error = Errno("socket");
      return -1;
    }
    // Connecting succeeds only while some process listens on the socket; a file whose owner has
    // ended gives ECONNREFUSED. The probe is closed either way, as only the result matters.
    bool live = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(probe);
    if (live) {
      *error = "another program is already serving " + path;
      return -1;
    }
    // Binding a Unix socket to a name that exists fails with EADDRINUSE, so the old file has to go
    // first.
    if (unlink(path.c_str()) != 0) {
      *error = Errno("cannot remove the old socket " + path);
      return -1;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return -1;
  }
  PSECURITY_DESCRIPTOR sd = SessionDescriptor();
  if (!sd || !BindSecuredSocket(fd, path.c_str(), sd)) {
    *error = "cannot bind " + path + " as this logon session's own (error " + std::to_string(GetLastError()) + ")";
    close(fd);
    return -1;
  }
  // The backlog is not what limits peers (the channel closes the oldest
  // unproved one when too many wait): connections that arrive while the
  // reader thread runs a slot wait here.
  if (listen(fd, SOMAXCONN) != 0) {
    *error = Errno("cannot listen at " + path);
    close(fd);
    // The bind has already created the file, and closing the descriptor does not remove it.
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

bool GetPeerIdentity(int fd, PeerIdentity* peer) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  peer->pid = cred.pid;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  return true;
}

// *peer is filled before the user and session are compared, so after a refusal on either ground
// the caller still has the peer's ids.
bool CheckPeerUser(int fd, PeerIdentity* peer, std::string* error) {
  if (!GetPeerIdentity(fd, peer)) {
    *error = Errno("cannot read the peer's credentials");
    return false;
  }
  if (peer->uid != geteuid()) {
    *error = "peer process " + std::to_string(peer->pid) + " runs as user " + std::to_string(peer->uid) +
             ", not as this program's user " + std::to_string(geteuid());
    return false;
  }
  PSECURITY_DESCRIPTOR sd = SessionDescriptor();
  if (!sd || !CheckSecuredSocketPeer(fd, sd, GENERIC_READ | GENERIC_WRITE)) {
    *error = "peer process " + std::to_string(peer->pid) + " is not in this program's logon session";
    return false;
  }
  return true;
}

}  // namespace duct
