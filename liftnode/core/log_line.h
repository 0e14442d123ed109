// The log line of an engine log call: "%d\t%s\t%s\t%d\t%s\t%s" of level,
// level tag, function, line, thread and the formatted message, each of the
// message and the line cut to 2047 bytes. The source file is not printed.
#ifndef LIFTNODE_CORE_LOG_LINE_H_
#define LIFTNODE_CORE_LOG_LINE_H_

#include <cstdarg>
#include <string>

namespace liftnode {

constexpr size_t kLogBufferSize = 2048;

std::string FormatLogLine(int level, const char* levelTag, const char* function, int line,
                          const char* thread, const char* format, va_list values);

}  // namespace liftnode

#endif  // LIFTNODE_CORE_LOG_LINE_H_
