// The start command and its parameter from the arguments and the
// environment.
#include <string>
#include <vector>

#include "czlogin/base/app_module.h"
#include "test_support.h"

namespace {

class NoHooks : public CAppHooks {
 public:
  LPCWSTR InstanceEventName() override { return u"{0F86E5A0-79A0-4B89-A197-256B95AA298E}-cmdline"; }
  std::string UiThreadName() override { return "CirrolaMain"; }
};

class CommandLine : public SkeletonTest {};

TEST_F(CommandLine, ArgumentsAndTheUploadVariable) {
  struct Case {
    std::vector<const char*> args;
    const char* env;  // null: unset
    const char* cmd;
    const char* param;
    const char* envAfter;  // null: unset
  } cases[] = {
      // Nothing after the program: nothing read, the variable keeps its value.
      {{"czlogin"}, "/home/u/a.txt", "", "", "/home/u/a.txt"},
      {{"czlogin"}, nullptr, "", "", nullptr},
      // One argument: the parameter is the variable's value, which is emptied.
      {{"czlogin", "upload"}, "/home/u/a b.txt", "upload", "/home/u/a b.txt", ""},
      {{"czlogin", "switch"}, nullptr, "switch", "", nullptr},
      {{"czlogin", "switch"}, "", "switch", "", ""},
      // Two arguments: the second wins, the variable is still emptied.
      {{"czlogin", "upload", "/tmp/x.dat"}, "/home/u/a.txt", "upload", "/tmp/x.dat", ""},
      {{"czlogin", "install", "p", "extra"}, nullptr, "install", "p", nullptr},
      // Texts as given, UTF-8 to UTF-16.
      {{"czlogin", "上传", "文件 1.txt"}, nullptr, "上传", "文件 1.txt", nullptr},
  };
  for (const auto& c : cases) {
    if (c.env) setenv("Env_UpLoad_FilePath", c.env, 1);
    else unsetenv("Env_UpLoad_FilePath");
    NoHooks hooks;
    CAppModule module(&hooks);
    ASSERT_TRUE(module.ParseCommandLine(static_cast<int>(c.args.size()), c.args.data()));
    EXPECT_EQ(module.GetStartCmd().ToUtf8(), c.cmd) << c.args.size() << " " << (c.env ? c.env : "-");
    EXPECT_EQ(module.GetCmdParam().ToUtf8(), c.param);
    const char* after = getenv("Env_UpLoad_FilePath");
    if (c.envAfter) {
      ASSERT_NE(after, nullptr);
      EXPECT_STREQ(after, c.envAfter);
    } else {
      EXPECT_EQ(after, nullptr);
    }
  }
  NoHooks hooks;
  CAppModule module(&hooks);
  EXPECT_FALSE(module.ParseCommandLine(0, nullptr));
}

TEST_F(CommandLine, LongUploadPathIsTakenWholeAndBothGoToTheDebugLog) {
  // Longer than the 2,047 units a Windows buffer held: a cut path would name
  // another file.
  std::string value = "/home/u/" + std::string(3000, 'v');
  setenv("Env_UpLoad_FilePath", value.c_str(), 1);
  NoHooks hooks;
  CAppModule module(&hooks);
  const char* argv[] = {"czlogin", "upload"};
  ASSERT_TRUE(module.ParseCommandLine(2, argv));
  EXPECT_EQ(module.GetCmdParam().ToUtf8(), value);
  std::string log = Log();
  EXPECT_NE(log.find(" L3 [CAppModule] app_module.cc(0) CAppModule::ParseCommandLine: m_strStartCmd:upload\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CAppModule::ParseCommandLine: m_strCmdParam:" + value + "\n"), std::string::npos);
}

TEST_F(CommandLine, OnlyExactCommandsSkipTheGuiConfiguration) {
  NoHooks hooks;
  struct Case {
    const char16_t* cmd;
    bool gui;
  } cases[] = {{u"install", false}, {u"reinstall", false}, {u"uninstall", false}, {u"", true},
               {u"switch", true},   {u"Install", true},    {u"UNINSTALL", true},  {u"install ", true}};
  for (const auto& c : cases) EXPECT_EQ(hooks.WantsGuiConfig(c.cmd), c.gui);
}

}  // namespace
