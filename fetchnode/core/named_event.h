// Named single-instance events of this port: a lock file per name under the
// user's runtime folder ($XDG_RUNTIME_DIR/cirrola/events, else
// /tmp/cirrola-<uid>/events). Creating one opens (or makes) the file and holds
// it open; an event whose file another live process holds already existed.
// Thread: any.
#ifndef FETCHNODE_CORE_NAMED_EVENT_H_
#define FETCHNODE_CORE_NAMED_EVENT_H_

#include <memory>
#include <string>

namespace fetchnode {

class NamedEvent {
 public:
  // Null when the file cannot be made. |alreadyExisted| tells whether another
  // live process holds an event of that name.
  static std::unique_ptr<NamedEvent> Create(const std::string& name, bool* alreadyExisted);
  ~NamedEvent();

  const std::string& path() const { return m_path; }

  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

 private:
  NamedEvent(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd;
  std::string m_path;
};

// The folder the lock files live in (made when missing); "" on failure.
std::string NamedEventFolder();

}  // namespace fetchnode

#endif  // FETCHNODE_CORE_NAMED_EVENT_H_
