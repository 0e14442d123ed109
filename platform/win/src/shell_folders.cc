/*
 * Maps Windows folder ids to the user's directories, taken from the XDG environment variables, the
 * user-dirs.dirs file or defaults under the home directory. SpecialFolderPath makes the choice and
 * returns UTF-8, empty for an unknown id. SHGetFolderPathW builds on it, creating the directory on
 * request and converting the path to UTF-16.
 */
#include "win/shell_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "win/utf.h"

namespace {

// Tries an absolute HOME, then the password database, then /tmp, so the result is never empty.
std::string Home() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  // The reentrant lookup: getpwuid() hands out one shared record that a call
  // on another thread rewrites while this one reads it.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    passwd record;
    passwd* pw = nullptr;
    const int error = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &pw);
    // ERANGE means the buffer was too small. Doubling stops at 1 MiB, after which the fallback
    // applies.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // No error with a null pw means the user has no entry. The returned string is a copy, as
    // pw_dir points into the local buffer.
    if (error == 0 && pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return "/tmp";
  }
}

// A relative value is ignored as if the variable were unset.
std::string EnvDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return v;
  return Home() + "/" + fallback;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/..." or an absolute path).
std::string UserDir(const char* name, const char* fallback) {
  std::ifstream in(EnvDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string want = std::string("XDG_") + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, want.size(), want) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Only the five characters of the variable are replaced: "$HOME/Docs" keeps "/Docs".
    if (v.compare(0, 5, "$HOME") == 0) v = Home() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return Home() + "/" + fallback;
}

// Creates each level in turn, "/a" then "/a/b". Starting at 1 skips the root, and levels that
// exist are passed over.
bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string cur = path.substr(0, i);
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::string SpecialFolderPath(int csidl) {
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA: return EnvDir("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA: return EnvDir("XDG_DATA_HOME", ".local/share");
    case CSIDL_INTERNET_CACHE: return EnvDir("XDG_CACHE_HOME", ".cache");
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS", "Documents");
    case CSIDL_DESKTOPDIRECTORY: return UserDir("DESKTOP", "Desktop");
    case CSIDL_MYPICTURES: return UserDir("PICTURES", "Pictures");
    case CSIDL_MYVIDEO: return UserDir("VIDEOS", "Videos");
    case CSIDL_MYMUSIC: return UserDir("MUSIC", "Music");
    case CSIDL_PROFILE: return Home();
    default: return std::string();
  }
}

// The caller's buffer must hold MAX_PATH characters. It is emptied first, so a failed call leaves
// an empty string.
HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  std::string p = SpecialFolderPath(csidl);
  if (p.empty()) return E_INVALIDARG;
  if ((csidl & CSIDL_FLAG_CREATE) && !MakeDirs(p)) return E_FAIL;
  std::u16string w = Utf8ToUtf16(p);
  if (w.size() + 1 > MAX_PATH) return E_FAIL;
  std::copy(w.begin(), w.end(), path);
  path[w.size()] = 0;
  return S_OK;
}
