// Mainstay's log sink, assertion reports and localised texts.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#include "mainstay/OVString.h"

// What one line is about: the place that logs and its level.
struct OVLogRecord {
  LPCWSTR file = nullptr;      // source file, without folder
  int line = 0;
  LPCWSTR function = nullptr;  // with class and namespace
  int level = 0;
};

// Formats one line (wide printf format, see COVStringW::Format) and keeps it
// for the process's log file; FlushLog writes what is kept. Thread-safe.
// Line: "YYYY-MM-DD hh:mm:ss.mmm <thread id> L<level> [<module>] <file>(<line>) <function>: <text>"
// in local time.
void OVLog_DoOVLogVW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, va_list args);
void OVLog_DoOVLogW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, ...);

namespace OVLog {
// Appends every kept line to the log file (opened and closed for each flush,
// so the file may be renamed between flushes). Lines are also written out
// when more than 64 KiB are kept.
void FlushLog();
// The log file: by default "<roaming application data>/Orvane/Logs/<program>.zlg"
// (CSIDL_APPDATA, win/shell_folders.h); folders are created when written.
// An empty path restores the default.
void SetLogFile(const std::string& path);
std::string GetLogFile();
}  // namespace OVLog

// Reports a failed debug check (written to the log and to standard error);
// returns 1 when the caller should break into a debugger (never here).
int OVAssert(const char* expression, const char* file, int line);
// Replaces the report (tests); returns the previous handler. Null restores
// the default.
typedef std::function<int(const char* expression, const char* file, int line)> OVAssertHandler;
OVAssertHandler OVSetAssertHandler(OVAssertHandler handler);

// The localised text of a key in a section ("platform"), or the empty text.
// Texts are read from "<folder>/<section>.txt", UTF-8 lines "key=value"
// ("\n", "\t" and "\\" escapes in values; lines starting with '#' are
// comments). The folder is $CIRROLA_TEXTS_DIR, else "texts" beside the
// running program; OVSetTextFolder overrides both.
COVStringW OVLoadString(LPCWSTR key, LPCWSTR section);
COVStringW OVLoadString(const char* key, const char* section);
void OVSetTextFolder(const std::string& folder);
