/*
 * Checks the engine log line: tab-separated fields, the length limit and null texts.
 */
#include "log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace liftnode {
namespace {

// FormatLogLine takes a va_list, so this variadic wrapper lets the tests pass plain arguments.
std::string Line(int level, const char* tag, const char* function, int line, const char* thread,
                 const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::string out = FormatLogLine(level, tag, function, line, thread, format, values);
  va_end(values);
  return out;
}

TEST(LogLineTest, FieldsInOrderWithoutTheSourceFile) {
  EXPECT_EQ(Line(1, "RESTFUL_ERROR", "Run", 42, "1234", "task %s failed: %d", "upload-1", 503),
            "1\tRESTFUL_ERROR\tRun\t42\t1234\ttask upload-1 failed: 503");
}

TEST(LogLineTest, LongTextsAreCutTo2047Bytes) {
  std::string big(5000, 'x');
  std::string line = Line(3, "RESTFUL_DEBUG", "f", 1, "7", "%s", big.c_str());
  EXPECT_EQ(line.size(), kLogBufferSize - 1);
  // The first 18 characters are intact, so the cut falls on the message.
  EXPECT_EQ(line.substr(0, 18), "3\tRESTFUL_DEBUG\tf\t");
}

TEST(LogLineTest, MissingTextsPrintEmpty) {
  // Missing texts still keep their tabs, so the fields stay in place.
  EXPECT_EQ(Line(2, nullptr, nullptr, 0, nullptr, nullptr), "2\t\t\t0\t\t");
}

}  // namespace
}  // namespace liftnode
