// Folder listings for tests that check what a run left in a folder.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cirrola_testing {

// The names in dir, sorted, without "." and "..". A folder that cannot be
// opened (missing, not a folder, no access) gives an empty list.
inline std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cirrola_testing
