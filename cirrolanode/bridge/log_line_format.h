// The log line of an engine log call, shared by the add-ons whose engines log
// through their host (fetchnode, liftnode): "%d\t%s\t%s\t%d\t%s\t%s" of level,
// level tag, function, line, thread and the formatted message, each of the
// message and the line cut to 2047 bytes. The source file is not printed.
// Pure text work, any thread; knows nothing of V8.
#ifndef CIRROLA_BRIDGE_LOG_LINE_FORMAT_H_
#define CIRROLA_BRIDGE_LOG_LINE_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <string>

namespace cirrola {

constexpr size_t kLogBufferSize = 2048;

std::string FormatLogLine(int level, const char* levelTag, const char* function, int line,
                          const char* thread, const char* format, va_list values);

}  // namespace cirrola

#endif  // CIRROLA_BRIDGE_LOG_LINE_FORMAT_H_
