/*
 * Checks the error-text table through its three functions: record, look up and fill with presets.
 * The table outlives each test, so the tests use different codes or fill the presets first. A code
 * meant to be absent, such as 424242, must not be recorded elsewhere in this program.
 */
#include <gtest/gtest.h>

#include <string>

#include "error_text_table.h"
#include "transport_codes.h"

namespace cirrola {
namespace {

// |start| shows whether a failed lookup leaves the output alone or clears it.
std::string Lookup(int32_t code, const std::string& start = "") {
  std::string text = start;
  lookupErrorText(code, &text);
  return text;
}

TEST(ErrorTextTable, AbsentCodeLeavesTheOutputAsItWas) {
  EXPECT_EQ(Lookup(424242), "");
  EXPECT_EQ(Lookup(424242, "kept"), "kept");
}

TEST(ErrorTextTable, PresetsAreFilledAndRestoredByTheNextFill) {
  fillErrorTexts();
  EXPECT_EQ(Lookup(kErrDecryptFailed), "解密服务器数据出错");
  EXPECT_EQ(Lookup(kErrNetwork), "网络错误");
  EXPECT_EQ(Lookup(kErrTimeout), "服务器超时");
  EXPECT_EQ(Lookup(kErrCannotConnect), "无法连接服务器");
  EXPECT_EQ(Lookup(kErrConnectTimeout), "连接服务器超时");
  EXPECT_EQ(Lookup(kErrUnpack), "解包出错");
  EXPECT_EQ(Lookup(kErrSendFailed), "发包出错");
  recordErrorText(kErrTimeout, "传输超时");
  EXPECT_EQ(Lookup(kErrTimeout), "传输超时");
  // Not a preset code, so the second fill must leave it while resetting kErrTimeout.
  recordErrorText(515151, "other");
  fillErrorTexts();
  EXPECT_EQ(Lookup(kErrTimeout), "服务器超时");
  EXPECT_EQ(Lookup(515151), "other");  // other codes stay
}

TEST(ErrorTextTable, RecordReplacesAndIgnoresEmptyTexts) {
  recordErrorText(1011, "X");
  // The empty text must not erase "X".
  recordErrorText(1011, "");
  EXPECT_EQ(Lookup(1011), "X");
  recordErrorText(1011, "Y");
  EXPECT_EQ(Lookup(1011), "Y");
  recordErrorText(-602, "negative codes too");
  EXPECT_EQ(Lookup(-602), "negative codes too");
}

}  // namespace
}  // namespace cirrola
