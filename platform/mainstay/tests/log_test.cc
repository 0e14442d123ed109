#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mainstay/OVLog.h"
#include "test_env.h"

namespace {

class Sink : public TempXdg {};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each line reaches the file as it is logged: a process that ends without
// a flush (a signal, a crash) loses none.
TEST_F(Sink, WritesEachLineAtOnce) {
  std::string file = root_ + "/logs/test.zlg";
  OVLog::SetLogFile(file);
  OVLogRecord r;
  r.file = u"DataMgr";
  r.line = 42;
  r.function = u"Kore::CThreadBase::StopThread";
  r.level = 1;
  OVLog_DoOVLogW(&r, u"CorekitLog", u"%s", u"100% kept, 中文");
  std::string text = ReadFile(file);
  EXPECT_NE(text.find(" L1 [CorekitLog] DataMgr(42) Kore::CThreadBase::StopThread: 100% kept, 中文\n"), std::string::npos) << text;
  OVLog_DoOVLogW(&r, u"CZ_Error", u"code %d", 510005);
  EXPECT_NE(ReadFile(file).find("[CZ_Error] DataMgr(42) Kore::CThreadBase::StopThread: code 510005\n"), std::string::npos);
  // Renamed between lines (a rotation): the next line starts a new file.
  ASSERT_EQ(rename(file.c_str(), (file + ".1").c_str()), 0);
  OVLog_DoOVLogW(&r, u"CorekitLog", u"after");
  EXPECT_NE(ReadFile(file).find("after"), std::string::npos);
  EXPECT_EQ(ReadFile(file).find("code"), std::string::npos);
  EXPECT_EQ(ReadFile(file + ".1").find("after"), std::string::npos);
  // Removed: the same.
  ASSERT_EQ(unlink(file.c_str()), 0);
  OVLog_DoOVLogW(&r, u"CorekitLog", u"again");
  EXPECT_NE(ReadFile(file).find("again"), std::string::npos);
  OVLog::SetLogFile("");
}

// Without anyone rotating it, the sink keeps its file within the limit:
// once larger, it becomes copy 1 (copies move up, the oldest goes) before
// the next line.
TEST_F(Sink, KeepsTheFileWithinItsLimitAndCopies) {
  std::string file = root_ + "/logs/bounded.zlg";
  OVLog::SetLogFile(file);
  OVLog::SetLogLimits(1000, 2);
  OVLogRecord r;
  r.level = 2;
  for (int i = 0; i < 300; ++i) OVLog_DoOVLogW(&r, u"Duct", u"line %04d ....................................", i);
  const std::string cur = ReadFile(file);
  const long long lineLen = static_cast<long long>(cur.find('\n') + 1);
  for (const std::string& f : {file, file + ".1", file + ".2"}) {
    std::ifstream in(f, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in) << f;
    EXPECT_LE(static_cast<long long>(in.tellg()), 1000 + lineLen) << f;
  }
  std::ifstream three(file + ".3");
  EXPECT_FALSE(three) << "only two copies";
  // Newest last: the copies hold the lines just before the file's.
  const std::string one = ReadFile(file + ".1");
  auto number = [](const std::string& text, size_t at) { return std::stoi(text.substr(at + 5, 4)); };
  EXPECT_EQ(number(one, one.rfind("line ")) + 1, number(cur, cur.find("line ")));
  EXPECT_EQ(number(cur, cur.rfind("line ")), 299);
  OVLog::SetLogLimits(OVLog::kDefaultMaxFileSize, OVLog::kDefaultFileCopies);
  OVLog::SetLogFile("");
}

TEST_F(Sink, DefaultFileIsUnderTheRoamingFolder) {
  OVLog::SetLogFile("");  // back to the default
  EXPECT_EQ(OVLog::GetLogFile(), root_ + "/config/Orvane/Logs/mainstay_tests.zlg");
}

TEST(Assert, ReportsThroughTheHandler) {
  int calls = 0;
  std::string seen;
  OVSetAssertHandler([&](const char* e, const char* f, int l) {
    ++calls;
    seen = std::string(e) + "@" + f + ":" + std::to_string(l);
    return 0;
  });
  EXPECT_EQ(OVAssert("FALSE", "ProxyConfig", 60), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "FALSE@ProxyConfig:60");
  OVSetAssertHandler(nullptr);
  EXPECT_EQ(OVAssert("loop != nullptr", "Executable", 1), 0);
}

class Texts : public TempXdg {};

TEST_F(Texts, LoadedBySectionAndKey) {
  ASSERT_EQ(system(("mkdir -p '" + root_ + "/texts'").c_str()), 0);
  std::ofstream(root_ + "/texts/platform.txt")
      << "# comment\nErr_510005=网络不可用\nSpeedPrefix=\\tspeed\\n\nDefaultDevName=My PC\r\n";
  OVSetTextFolder(root_ + "/texts");
  EXPECT_EQ(OVLoadString(u"Err_510005", u"platform"), COVStringW(u"网络不可用"));
  EXPECT_EQ(OVLoadString("SpeedPrefix", "platform"), COVStringW(u"\tspeed\n"));
  EXPECT_EQ(OVLoadString("DefaultDevName", "platform"), COVStringW(u"My PC"));
  EXPECT_TRUE(OVLoadString(u"Missing", u"platform").IsEmpty());
  EXPECT_TRUE(OVLoadString(u"Err_510005", u"other").IsEmpty());
  EXPECT_TRUE(OVLoadString(u"x", u"../platform").IsEmpty());
}

}  // namespace
