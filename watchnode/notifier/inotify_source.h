// InotifySource: one registration for the creation of items below the watched
// folders. It reports files created or moved into a watched folder, and a file
// created there once more when it is closed after writing, so that a copy is
// seen complete. Folders created below a recursive root are watched as they
// appear. Owning thread: the thread of the notifier that holds it.
#ifndef WATCHNODE_NOTIFIER_INOTIFY_SOURCE_H_
#define WATCHNODE_NOTIFIER_INOTIFY_SOURCE_H_

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "watched_folders.h"

namespace cirrola {

class InotifySource {
 public:
  // Depth below a recursive root, and folders per registration, watched at most.
  static constexpr int kMaxDepth = 8;
  static constexpr size_t kMaxFolders = 8192;

  explicit InotifySource(std::vector<WatchRoot> roots);
  InotifySource(const InotifySource&) = delete;
  InotifySource& operator=(const InotifySource&) = delete;
  ~InotifySource();

  // Opens the descriptor and watches the roots that exist. False when no
  // folder could be watched.
  bool Open();
  // Closes the descriptor; false when close() failed.
  bool Close();

  int fd() const { return fd_; }
  size_t folder_count() const { return folders_.size(); }

  // Reads what is queued and appends the full paths of created items. False
  // when the kernel's queue overflowed (creations were lost) or reading failed.
  bool ReadCreatedItems(std::vector<std::string>* items);

 private:
  struct Folder {
    std::string path;
    bool recursive = false;
    int depth = 0;
    // The folder watched, to tell whether |path| still names it.
    dev_t device = 0;
    ino_t inode = 0;
  };

  void AddTree(const std::string& path, bool recursive, int depth);
  void RememberCreated(const std::string& path);

  std::vector<WatchRoot> roots_;
  int fd_ = -1;
  std::unordered_map<int, Folder> folders_;  // by watch descriptor
  // Files created but not yet closed after writing, oldest first.
  std::deque<std::string> created_order_;
  std::unordered_set<std::string> created_;
};

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_INOTIFY_SOURCE_H_
