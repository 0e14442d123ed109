/*
 * Writes log lines to a size-limited file, reports failed assertions and loads texts by key. A log
 * call builds its line, adds it to g_pending under g_logMutex, and WriteLocked opens, rotates if
 * needed and appends. OVAssert goes to the installed handler, or else to stderr and the log.
 * OVLoadString reads a section's file on first use and answers from the g_texts cache afterwards.
 * Log, handler and texts each have their own mutex, and a function ending in "Locked" expects its
 * caller to hold the matching one.
 */
#include "mainstay/OVLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "win/handle.h"
#include "win/module.h"
#include "win/shell_folders.h"
#include "win/utf.h"

namespace {

std::mutex g_logMutex;
// Lines not written out yet: only when the file could not be written (they
// go with the next line or flush).
std::string g_pending;
std::string g_logFile;
// The bound of the log file (SetLogLimits): rotated before a line is written
// once it is larger than g_maxSize.
unsigned long long g_maxSize = OVLog::kDefaultMaxFileSize;
int g_copies = OVLog::kDefaultFileCopies;
// The log file, kept open between lines; its identity tells when someone
// renamed or removed it meanwhile (a rotation), and the path is opened anew.
int g_fd = -1;
dev_t g_dev = 0;
ino_t g_ino = 0;

std::string ProgramPath() {
  WCHAR buf[4096];
  DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  return n ? Utf16ToUtf8(buf) : std::string();
}

// "/opt/a/tool.bin" gives "tool". A dot at the very start is kept, so ".tool" stays whole, and an
// unknown path gives "program".
std::string ProgramName() {
  std::string p = ProgramPath();
  size_t s = p.rfind('/');
  std::string name = s == std::string::npos ? p : p.substr(s + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? "program" : name;
}

// Makes the folders before each slash but not the last part, which is the file itself. New folders
// are open to the owner only.
bool MakeParentDirs(const std::string& file) {
  for (size_t i = 1; i < file.size(); ++i) {
    if (file[i] != '/') continue;
    std::string dir = file.substr(0, i);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string LogFileLocked() {
  // The default path is worked out on first use and then kept; an empty g_logFile means it is
  // still to be chosen.
  if (g_logFile.empty()) {
    g_logFile = SpecialFolderPath(CSIDL_APPDATA) + "/Orvane/Logs/" + ProgramName() + ".zlg";
  }
  return g_logFile;
}

void CloseLocked() {
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
}

// The log file open for appending, with its present size; false when it
// cannot be opened.
bool OpenLocked(const std::string& path, unsigned long long* size) {
  struct stat st;
  if (g_fd >= 0) {
    // Device and inode together identify a file. If the path now leads elsewhere or nowhere, the
    // old descriptor would keep writing to the renamed or deleted file, so it is closed and the
    // path opened again.
    if (stat(path.c_str(), &st) == 0 && st.st_dev == g_dev && st.st_ino == g_ino) {
      *size = static_cast<unsigned long long>(st.st_size);
      return true;
    }
    CloseLocked();
  }
  if (!MakeParentDirs(path)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  g_fd = fd;
  g_dev = st.st_dev;
  g_ino = st.st_ino;
  *size = static_cast<unsigned long long>(st.st_size);
  return true;
}

// Writes the pending lines out; what cannot be written stays pending.
void WriteLocked() {
  if (g_pending.empty()) return;
  const std::string path = LogFileLocked();
  unsigned long long size = 0;
  if (!OpenLocked(path, &size)) return;
  // The size is taken before writing, so the file may pass the limit by what is written now and is
  // rotated at the next write. The descriptor is closed first because it would follow the renamed
  // file. If the rotation fails, the reopened file simply grows on.
  if (size > g_maxSize) {
    CloseLocked();
    OVLog::RotateLogFile(path, g_copies);
    if (!OpenLocked(path, &size)) return;
  }
  size_t off = 0;
  while (off < g_pending.size()) {
    ssize_t n = write(g_fd, g_pending.data() + off, g_pending.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      CloseLocked();  // opened anew for the next line
      break;
    }
    off += static_cast<size_t>(n);
  }
  // Only the bytes that went out are removed; after a partial write the next attempt continues
  // exactly where this one stopped.
  g_pending.erase(0, off);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Stamp() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm t;
  localtime_r(&tv.tv_sec, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

std::mutex g_assertMutex;
OVAssertHandler g_assertHandler;

std::mutex g_textMutex;
std::string g_textFolder;
std::map<std::string, std::map<std::string, std::string>> g_texts;  // section -> key -> text

// A folder set by OVSetTextFolder wins, then the environment variable if not empty, then "texts"
// beside the program.
std::string TextFolderLocked() {
  if (!g_textFolder.empty()) return g_textFolder;
  const char* env = std::getenv("CIRROLA_TEXTS_DIR");
  if (env && *env) return env;
  std::string p = ProgramPath();
  size_t s = p.rfind('/');
  return (s == std::string::npos ? std::string(".") : p.substr(0, s)) + "/texts";
}

// "\n" and "\t" become newline and tab; a backslash before another character yields that
// character, so "\\" gives one backslash. A lone backslash at the end is kept.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The reference points into g_texts and holds only while g_textMutex is held, since
// OVSetTextFolder clears the map.
const std::map<std::string, std::string>& SectionLocked(const std::string& section) {
  auto it = g_texts.find(section);
  if (it != g_texts.end()) return it->second;
  // The table is entered before the file is read, so a refused name or missing file is remembered
  // as an empty section and not tried again until the cache is cleared.
  auto& table = g_texts[section];
  // A section name is a file name, never a path.
  if (section.empty() || section.find('/') != std::string::npos || section == "." || section == "..") {
    return table;
  }
  std::ifstream in(TextFolderLocked() + "/" + section + ".txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The first "=" splits the line: "k=a=b" has key "k" and text "a=b". Spaces around it are
    // kept, and a repeated key takes the last text.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    table[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
  }
  return table;
}

}  // namespace

void OVLog_DoOVLogVW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, va_list args) {
  // The line is built before the lock is taken, so threads wait for each other only while writing.
  COVStringW text;
  text.FormatV(format, args);
  OVLogRecord r = record ? *record : OVLogRecord();
  char head[64];
  std::snprintf(head, sizeof head, " %u L%d [", GetCurrentThreadId(), r.level);
  std::string line = Stamp() + head + Utf16ToUtf8(module) + "] " + Utf16ToUtf8(r.file) + "(" +
                     std::to_string(r.line) + ") " + Utf16ToUtf8(r.function) + ": " + text.ToUtf8() + "\n";
  std::lock_guard<std::mutex> l(g_logMutex);
  g_pending += line;
  WriteLocked();
}

void OVLog_DoOVLogW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  OVLog_DoOVLogVW(record, module, format, ap);
  va_end(ap);
}

namespace OVLog {

void FlushLog() {
  std::lock_guard<std::mutex> l(g_logMutex);
  WriteLocked();
}

// Pending lines are tried on the old file first; any that fail go to the new one. An empty path
// brings back the default.
void SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> l(g_logMutex);
  WriteLocked();
  CloseLocked();
  g_logFile = path;
}

std::string GetLogFile() {
  std::lock_guard<std::mutex> l(g_logMutex);
  return LogFileLocked();
}

void SetLogLimits(unsigned long long maxSize, int copies) {
  std::lock_guard<std::mutex> l(g_logMutex);
  g_maxSize = maxSize;
  g_copies = copies;
}

// With 3 copies: ".3" is deleted, ".2" becomes ".3", ".1" becomes ".2", and the log becomes ".1".
// Working from the oldest down keeps each target free, and the first failure stops the chain so
// that no copy is overwritten. It takes no lock, because WriteLocked calls it with g_logMutex
// already held.
void RotateLogFile(const std::string& logFile, int copies) {
  auto copy = [&logFile](int n) { return logFile + "." + std::to_string(n); };
  std::string target = copy(copies);
  if (Exists(target) && unlink(target.c_str()) != 0) return;
  for (int n = copies - 1; n >= 1; --n) {
    const std::string from = copy(n);
    if (Exists(from) && rename(from.c_str(), target.c_str()) != 0) return;
    target = from;
  }
  rename(logFile.c_str(), target.c_str());
}

}  // namespace OVLog

// Returns the previous handler so that a caller can put it back; an empty handler restores the
// built-in report.
OVAssertHandler OVSetAssertHandler(OVAssertHandler handler) {
  std::lock_guard<std::mutex> l(g_assertMutex);
  OVAssertHandler old = std::move(g_assertHandler);
  g_assertHandler = std::move(handler);
  return old;
}

int OVAssert(const char* expression, const char* file, int line) {
  OVAssertHandler h;
  {
    // The handler is copied and called after unlocking, so it may itself assert or install another
    // handler without deadlock.
    std::lock_guard<std::mutex> l(g_assertMutex);
    h = g_assertHandler;
  }
  if (h) return h(expression, file, line);
  std::fprintf(stderr, "Assertion failed: %s, %s(%d)\n", expression ? expression : "",
               file ? file : "", line);
  OVLogRecord r;
  // Must outlive the log call below, as r.file only points into it.
  std::u16string wfile = Utf8ToUtf16(file ? file : "");
  r.file = wfile.c_str();
  r.line = line;
  r.function = u"OVAssert";
  r.level = 1;
  OVLog_DoOVLogW(&r, u"OVAssert", u"Assertion failed: %S", expression ? expression : "");
  return 0;
}

void OVSetTextFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_textMutex);
  g_textFolder = folder;
  g_texts.clear();
}

// A null argument, an unknown section and an unknown key all give an empty string. The result is
// built while the lock is still held.
COVStringW OVLoadString(const char* key, const char* section) {
  if (!key || !section) return COVStringW();
  std::lock_guard<std::mutex> l(g_textMutex);
  const auto& table = SectionLocked(section);
  auto it = table.find(key);
  return it == table.end() ? COVStringW() : COVStringW(UTF8, it->second.c_str(), static_cast<int>(it->second.size()));
}

COVStringW OVLoadString(LPCWSTR key, LPCWSTR section) {
  if (!key || !section) return COVStringW();
  return OVLoadString(Utf16ToUtf8(key).c_str(), Utf16ToUtf8(section).c_str());
}
