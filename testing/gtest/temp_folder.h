// Temporary folders and files of tests, made in the temporary folder the
// environment names (TMPDIR, else the system's default), so that a run with
// its own TMPDIR leaves nothing elsewhere. A folder or file that cannot be made
// throws std::runtime_error with the reason: a test fails with it, a
// program-wide fixture stops the program.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cirrola_testing {

// The temporary folder of this moment (TMPDIR is read at each call).
inline std::string TempBase() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary folder: " + error.message() + " (TMPDIR)");
  return base.string();
}

// Makes a fresh folder "<temporary folder>/<prefix>XXXXXX", mode 0700, and
// returns its path.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make " + pattern + ": " + strerror(errno));
  return pattern;
}

// Makes and opens a fresh file "<temporary folder>/<prefix>XXXXXX", mode 0600;
// returns its descriptor and puts its path in *path.
inline int MakeTempFile(const std::string& prefix, std::string* path) {
  std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw std::runtime_error("cannot make " + pattern + ": " + strerror(errno));
  *path = pattern;
  return fd;
}

// A temporary folder that goes, with everything in it, with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) : path_(MakeTempFolder(prefix)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace cirrola_testing
