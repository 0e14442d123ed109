/*
 * Turns an event name into a lock file in a per-user folder and uses flock to tell whether it is
 * already held. Create probes for an exclusive lock, then keeps a shared one until the object is
 * destroyed.
 */
#include "named_event.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fetchnode {
namespace {

// An existing path is accepted only if it is a folder owned by this user.
bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
  }
  return false;
}

// A name is one plain file name: no folder separators, not "." or "..".
bool PlainName(const std::string& name) {
  // A zero byte would cut the path short at c_str().
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string NamedEventFolder() {
  // An unset, empty or relative value falls back to /tmp: user 1000 gets /tmp/cirrola-1000/events.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && runtime[0] == '/' ? std::string(runtime) + "/cirrola"
                                                  : "/tmp/cirrola-" + std::to_string(::getuid());
  if (!MakeFolder(base)) return "";
  const std::string events = base + "/events";
  return MakeFolder(events) ? events : "";
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  if (!PlainName(name)) return nullptr;
  const std::string folder = NamedEventFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/" + name + ".lock";
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and its lock;
  // O_NOFOLLOW makes a symbolic link at this name fail.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // Every live holder keeps a shared lock; an exclusive probe fails while
  // another process holds one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (alreadyExisted) *alreadyExisted = true;
  }
  ::flock(fd, LOCK_SH);
  return std::unique_ptr<NamedEvent>(new NamedEvent(fd, path));
}

// The file stays on disk, so its presence alone does not mean the event is held.
NamedEvent::~NamedEvent() { ::close(m_fd); }

}  // namespace fetchnode
