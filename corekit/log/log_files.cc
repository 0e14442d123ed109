/*
 * Reads integer settings from an INI file, derives the log's program name and folder, and decides
 * when the log file is due for rotation. The functions keep no state between calls; each works
 * from its arguments or the file system. Moving the files is left to the sink.
 */
#include "corekit/log/log_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "mainstay/OVLog.h"
#include "win/shell_folders.h"

namespace Kore {
namespace internal {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// lstat does not follow links, so a dangling symbolic link counts as existing and no mkdir is
// tried over it.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The first matching key ends the search. Sections of the same name further down are searched as
// well when the key has not been found yet. Binary mode leaves a carriage return on the line,
// which Trim removes.
int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key, int fallback) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fallback;
  std::string line;
  bool inSection = false;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {  // a UTF-8 byte-order mark
      first = false;
      if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      inSection = close != std::string::npos && strcasecmp(Trim(t.substr(1, close - 1)).c_str(), section.c_str()) == 0;
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(Trim(t.substr(0, eq)).c_str(), key.c_str()) != 0) continue;
    std::string v = Trim(t.substr(eq + 1));
    // The leading decimal number, with an optional sign; 0 when none.
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    unsigned long long n = 0;
    // Keeps the low 32 bits at each digit, so a long number wraps instead of overflowing:
    // "4294967297" gives 1. "300 KB" stops at the blank and gives 300.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = (n * 10 + (v[i] - '0')) & 0xFFFFFFFFull;
    unsigned int u = static_cast<unsigned int>(n);
    // Negated as unsigned, where wrapping is defined: "-1" becomes 0xFFFFFFFF and is returned as
    // -1.
    if (neg) u = 0u - u;
    return static_cast<int>(u);
  }
  return fallback;
}

std::string LogProgramName(const std::string& modulePath) {
  size_t slash = modulePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return "czlogin";
  std::string name = modulePath.substr(slash + 1);
  // "/opt/app/tool.exe" gives "tool". "tool.so" stays whole, as its fourth character from the end
  // is no dot.
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  return name;
}

std::string LogFolder() {
  std::string base = SpecialFolderPath(CSIDL_APPDATA);
  if (base.empty()) return std::string();
  if (base.back() != '/') base += '/';
  std::string dir = base + "Orvane/Logs";
  if (!Exists(dir)) mkdir(dir.c_str(), 0700);  // the parent is the sink's to make
  return dir;
}

bool LogFileTooLarge(const std::string& logFile, unsigned int maxSize) {
  struct stat st;
  // A missing file is not too large, so nothing is rotated before the first line is written. A
  // size equal to maxSize is still accepted.
  if (stat(logFile.c_str(), &st) != 0) return false;
  unsigned int low = static_cast<unsigned int>(static_cast<unsigned long long>(st.st_size) & 0xFFFFFFFFull);
  return low != 0xFFFFFFFFu && low > maxSize;
}

void RotateLogFile(const std::string& logFile, int copies) { OVLog::RotateLogFile(logFile, copies); }

}  // namespace internal
}  // namespace Kore
