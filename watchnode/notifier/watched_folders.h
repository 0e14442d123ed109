// The folders a user drops files into: the desktop, the downloads folder and
// the home folder, found the way xdg-user-dir finds them. Any thread.
#ifndef WATCHNODE_NOTIFIER_WATCHED_FOLDERS_H_
#define WATCHNODE_NOTIFIER_WATCHED_FOLDERS_H_

#include <string>
#include <vector>

namespace cirrola {

struct WatchRoot {
  std::string path;
  bool recursive = false;

  bool operator==(const WatchRoot& other) const {
    return path == other.path && recursive == other.recursive;
  }
};

// Environment variable naming the watched folders instead (colon-separated,
// each watched with its subfolders). Tests point it at a folder tree.
extern const char kWatchFoldersVariable[];

// The value of |key| (e.g. "XDG_DESKTOP_DIR") in a user-dirs.dirs file, with
// "$HOME" expanded; empty when the file or the key is missing.
std::string ReadUserDir(const std::string& user_dirs_file, const std::string& key,
                        const std::string& home);

// Desktop and downloads (with their subfolders), then home (its own level
// only). |config_home| is $XDG_CONFIG_HOME or empty for ~/.config.
std::vector<WatchRoot> XdgDropFolders(const std::string& home, const std::string& config_home);

// The override when set, otherwise the XDG folders of the current user.
std::vector<WatchRoot> DefaultWatchedFolders();

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_WATCHED_FOLDERS_H_
