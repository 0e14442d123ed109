// The login program's log lines: through CLog when the logger exists (it
// starts after the channel, so early lines of the start-up are dropped, as
// they would be there), with the source file, line, function, level and
// module tag. Lines carry codes, account numbers and fixed texts only: no
// ticket, key, password, digest or credential is ever handed to them.
//
// Thread: any.
#pragma once

#include "mainstay/OVString.h"

namespace LoginLog {

// format: wide printf format (COVStringW::Format) of the values.
void Write(const char* file, int line, LPCWSTR function, int level, LPCWSTR module, LPCWSTR format, ...);

}  // namespace LoginLog

#define CZ_LOG(level, module, function, ...) LoginLog::Write(__FILE__, __LINE__, function, level, module, __VA_ARGS__)
