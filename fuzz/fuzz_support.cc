#include "fuzz_support.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

namespace fuzz {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemovePrivateFolder() {
  const std::string& dir = PrivateFolder();
  nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& PrivateFolder() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/cirrola-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    std::atexit(RemovePrivateFolder);
    return pattern;
  }();
  return dir;
}

void UsePrivateXdgFolders() {
  const std::string& dir = PrivateFolder();
  const char* names[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"},   {"XDG_STATE_HOME", "state"},
                            {"XDG_RUNTIME_DIR", "runtime"}};
  for (auto& n : names) {
    const std::string path = dir + "/" + n[1];
    mkdir(path.c_str(), 0700);
    setenv(n[0], path.c_str(), 1);
  }
  setenv("HOME", dir.c_str(), 1);
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  const std::string tmp = path + ".new";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < size) {
    const ssize_t n = write(fd, data + off, size - off);
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  close(fd);
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace fuzz
