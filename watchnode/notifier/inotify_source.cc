/*
 * Turns inotify events on a set of folders into full paths of files that appeared. Open places the
 * watches, and ReadCreatedItems drains the descriptor while keeping the folder map in step with
 * folders that come, move or go. That map, keyed by watch descriptor, supplies the folder path for
 * the bare name an event carries.
 */
#include "inotify_source.h"

#include <dirent.h>
#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace cirrola {
namespace {

constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
constexpr size_t kMaxCreatedRemembered = 1024;

std::string Join(const std::string& dir, const char* name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace

InotifySource::InotifySource(std::vector<WatchRoot> roots) : roots_(std::move(roots)) {}

InotifySource::~InotifySource() { Close(); }

bool InotifySource::Open() {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  for (const WatchRoot& root : roots_) AddTree(root.path, root.recursive, 0);
  if (folders_.empty()) {
    Close();
    return false;
  }
  return true;
}

bool InotifySource::Close() {
  folders_.clear();
  created_.clear();
  created_order_.clear();
  if (fd_ < 0) return true;
  int fd = fd_;
  // Cleared before close(), so a failed close is not tried again by the destructor.
  fd_ = -1;
  return close(fd) == 0;
}

void InotifySource::AddTree(const std::string& path, bool recursive, int depth) {
  if (folders_.size() >= kMaxFolders) return;
  int wd = inotify_add_watch(fd_, path.c_str(), kFolderEvents);
  if (wd < 0) return;  // gone, not a folder, or out of watches: the rest still works
  // The kernel returns the same descriptor for a folder it already watches, so reaching one under
  // a new path overwrites its entry instead of adding a second.
  Folder& folder = folders_[wd];
  folder.path = path;
  folder.recursive = recursive;
  folder.depth = depth;
  struct stat watched;
  if (stat(path.c_str(), &watched) == 0) {
    folder.device = watched.st_dev;
    folder.inode = watched.st_ino;
  }
  // Roots have depth 0, so a folder at depth 8 is watched but its subfolders are not.
  if (!recursive || depth >= kMaxDepth) return;
  // Listing after the watch is placed leaves no gap: a subfolder made meanwhile is listed,
  // announced by an event, or both.
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> children;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    std::string child = Join(path, name);
    struct stat st;
    // lstat keeps symlinks to folders out, so a link cannot lead the walk in a circle.
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) children.push_back(child);
  }
  closedir(dir);
  // Recursing after closedir keeps just one directory stream open at a time, however deep the
  // tree.
  for (const std::string& child : children) AddTree(child, true, depth + 1);
}

void InotifySource::RememberCreated(const std::string& path) {
  if (!created_.insert(path).second) return;
  created_order_.push_back(path);
  // The 1025th file pushes out the oldest, whose later close is then not reported.
  if (created_order_.size() > kMaxCreatedRemembered) {
    created_.erase(created_order_.front());
    created_order_.pop_front();
  }
}

bool InotifySource::ReadCreatedItems(std::vector<std::string>* items) {
  if (fd_ < 0) return false;
  alignas(inotify_event) char buffer[16 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) ok = false;
      break;
    }
    if (got == 0) break;
    for (char* p = buffer; p < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      // Records vary in length with the name; stepping on first lets every continue below reach
      // the next one.
      p += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        ok = false;
        continue;
      }
      // The kernel sends this once a watch is gone, also after inotify_rm_watch below, where the
      // entry is already erased and this does nothing.
      if (event->mask & IN_IGNORED) {
        folders_.erase(event->wd);
        continue;
      }
      auto found = folders_.find(event->wd);
      if (found == folders_.end()) continue;
      if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
        // A folder moved within the tree was watched again under its new path
        // by the new parent's event, which comes first and finds the same
        // watch: that one stays. Otherwise its path no longer names it.
        struct stat now;
        if ((event->mask & IN_MOVE_SELF) && stat(found->second.path.c_str(), &now) == 0 &&
            now.st_dev == found->second.device && now.st_ino == found->second.inode)
          continue;
        // A watch follows the folder itself, so after a move elsewhere it would go on reporting
        // files under the old path.
        inotify_rm_watch(fd_, event->wd);
        folders_.erase(found);
        continue;
      }
      if (event->len == 0) continue;
      const Folder folder = found->second;
      std::string path = Join(folder.path, event->name);
      if (event->mask & IN_ISDIR) {
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && folder.recursive &&
            folder.depth < kMaxDepth)
          AddTree(path, true, folder.depth + 1);
        continue;
      }
      if (event->mask & IN_CREATE) {
        RememberCreated(path);
        items->push_back(path);
      } else if (event->mask & IN_MOVED_TO) {
        items->push_back(path);
      } else if (event->mask & IN_CLOSE_WRITE) {
        // Copying in a.txt reports it at IN_CREATE and again here; saving it later finds nothing
        // in created_ and reports nothing.
        if (created_.erase(path)) {
          for (auto it = created_order_.begin(); it != created_order_.end(); ++it)
            if (*it == path) {
              created_order_.erase(it);
              break;
            }
          items->push_back(path);
        }
      }
    }
  }
  return ok;
}

}  // namespace cirrola
