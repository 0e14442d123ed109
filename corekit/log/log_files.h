// The files of the logger: its settings file "log.ini", the program's log
// file and its numbered copies. Internal to the library (exported for its
// tests). Thread: the logger's thread, except where noted.
#pragma once

#include <string>

#include "corekit/corekit_export.h"

namespace Kore {
namespace internal {

// An integer key of an INI file, read as the profile functions do: section
// and key names compare without case, the value is the leading (optionally
// signed) decimal number of the text after "=" (0 when it has none);
// `fallback` when the file, the section or the key is missing.
COREKIT_API int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                               int fallback);

// The program name of a module path: the text after the last "/", without a
// four-character extension (".exe"); "czlogin" when the path holds no "/"
// after its first character.
COREKIT_API std::string LogProgramName(const std::string& modulePath);

// The log folder: the roaming application-data folder + "Orvane/Logs",
// without a trailing "/"; the last folder is made when missing. Empty when
// the application-data folder is unknown. Any thread.
COREKIT_API std::string LogFolder();

// True when `logFile` exists and its size (low 32 bits, not all ones) is
// greater than maxSize.
COREKIT_API bool LogFileTooLarge(const std::string& logFile, unsigned int maxSize);

// Moves the log file into its numbered copies "<file>.<n>", 1 the newest, at
// most `copies` of them; the oldest is deleted. Stops at the first failure.
COREKIT_API void RotateLogFile(const std::string& logFile, int copies);

}  // namespace internal
}  // namespace Kore
