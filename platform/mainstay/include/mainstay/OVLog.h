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

// Formats one line (wide printf format, see COVStringW::Format) and appends
// it to the process's log file at once, so that nothing logged is lost when
// the process ends abruptly. A line that cannot be written (the folder
// cannot be made, the file not opened) is kept and written with the next
// line or flush. Thread-safe.
// Line: "YYYY-MM-DD hh:mm:ss.mmm <thread id> L<level> [<module>] <file>(<line>) <function>: <text>"
// in local time.
// The file is bounded: before a line is written, a log file larger than the
// size limit is rotated into numbered copies (RotateLogFile) and a new one
// started, so it stays within the limit plus one write.
void OVLog_DoOVLogVW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, va_list args);
void OVLog_DoOVLogW(const OVLogRecord* record, LPCWSTR module, LPCWSTR format, ...);

namespace OVLog {
// The bound until SetLogLimits: the logger's defaults ("LogFileSize",
// "LogFileNum").
constexpr unsigned long long kDefaultMaxFileSize = 26214400;
constexpr int kDefaultFileCopies = 3;

// Writes out the lines that could not be written yet. The file is kept open
// between lines; it may be renamed or removed at any time (the next line
// opens the path anew).
void FlushLog();
// The log file: by default "<roaming application data>/Orvane/Logs/<program>.zlg"
// (CSIDL_APPDATA, win/shell_folders.h); folders are created when written.
// An empty path restores the default.
void SetLogFile(const std::string& path);
std::string GetLogFile();
// The size limit in bytes and the number of numbered copies kept.
void SetLogLimits(unsigned long long maxSize, int copies);
// Moves a log file into its numbered copies "<file>.<n>", 1 the newest, at
// most `copies` of them: the oldest is deleted, every other moves up one, a
// missing one leaves its number to the next older. Stops at the first
// failure (a copy that cannot be deleted moves nothing). With copies <= 0
// the file moves to "<file>.<copies>" once that is deleted.
void RotateLogFile(const std::string& logFile, int copies);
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
