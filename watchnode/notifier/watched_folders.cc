#include "watched_folders.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace cirrola {

const char kWatchFoldersVariable[] = "CIRROLA_WATCH_FOLDERS";

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // The reentrant form: getpwuid() hands out one static record that a call
  // on another thread rewrites while this one reads it.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    passwd record;
    passwd* pw = nullptr;
    int error = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &pw);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && pw && pw->pw_dir ? pw->pw_dir : "";
  }
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Undoes the shell quoting that xdg-user-dirs writes: "..." with \" \\ \$ \`.
std::string Unquote(const std::string& value) {
  std::string text = value;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

std::string ReadUserDir(const std::string& user_dirs_file, const std::string& key,
                        const std::string& home) {
  std::ifstream in(user_dirs_file);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t eq = line.find('=', start);
    if (eq == std::string::npos || line.compare(start, eq - start, key) != 0) continue;
    std::string raw = line.substr(eq + 1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
      raw.pop_back();
    // "$HOME" is expanded only at the start, as xdg-user-dirs writes it.
    bool from_home = raw.rfind("\"$HOME", 0) == 0 || raw.rfind("$HOME", 0) == 0;
    std::string value = Unquote(raw);
    if (from_home) value = home + value.substr(5);
    found = value;  // the last assignment wins, as when the shell reads it
  }
  if (found.empty() || found[0] != '/') return "";
  return StripTrailingSlashes(found);
}

std::vector<WatchRoot> XdgDropFolders(const std::string& home, const std::string& config_home) {
  std::string file = (config_home.empty() || config_home[0] != '/' ? home + "/.config" : config_home) +
                     "/user-dirs.dirs";
  std::string desktop = ReadUserDir(file, "XDG_DESKTOP_DIR", home);
  if (desktop.empty()) desktop = home + "/Desktop";
  std::string downloads = ReadUserDir(file, "XDG_DOWNLOAD_DIR", home);
  if (downloads.empty()) downloads = home + "/Downloads";
  std::string home_dir = StripTrailingSlashes(home);

  std::vector<WatchRoot> roots;
  // A folder set to the home folder itself (as xdg-user-dirs does for a
  // disabled one) is watched as the home folder: its own level only.
  for (const std::string& dir : {desktop, downloads}) {
    if (home_dir.empty() || dir == home_dir) continue;
    bool seen = false;
    for (const WatchRoot& root : roots) seen = seen || root.path == dir;
    if (!seen) roots.push_back({dir, true});
  }
  if (!home_dir.empty()) roots.push_back({home_dir, false});
  return roots;
}

std::vector<WatchRoot> DefaultWatchedFolders() {
  if (const char* list = std::getenv(kWatchFoldersVariable)) {
    std::vector<WatchRoot> roots;
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      std::string dir = StripTrailingSlashes(all.substr(start, end - start));
      if (!dir.empty() && dir[0] == '/') roots.push_back({dir, true});
      start = end + 1;
    }
    return roots;
  }
  return XdgDropFolders(HomeFolder(), Env("XDG_CONFIG_HOME"));
}

}  // namespace cirrola
