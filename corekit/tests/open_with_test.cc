// Open-with programs from the desktop's MIME associations, in temporary XDG
// folders holding real MIME globs, desktop entries, MIME application lists
// and program files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "corekit/openwith/open_with.h"

namespace {

class OpenWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/openwith-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/home/mime", "/home/applications", "/sys1/mime", "/sys1/applications",
                          "/sys2/applications", "/config", "/etcxdg", "/bin"}) {
      ASSERT_EQ(std::system(("mkdir -p '" + root_ + d + "'").c_str()), 0);
    }
    Save("XDG_DATA_HOME", root_ + "/home");
    Save("XDG_DATA_DIRS", root_ + "/sys1:" + root_ + "/sys2");
    Save("XDG_CONFIG_HOME", root_ + "/config");
    Save("XDG_CONFIG_DIRS", root_ + "/etcxdg");
    Save("PATH", root_ + "/bin:/usr/bin:/bin");
    Save("LANG", "zh_CN.UTF-8");
    Save("LC_ALL", "");
    Save("LC_MESSAGES", "");
    Write("/sys1/mime/globs2",
          "# globs\n50:text/plain:*.txt\n50:image/png:*.png\n50:text/x-readme:*.TXT:cs\n");
    Write("/home/mime/globs2", "60:text/x-notes:*.txt\n");
  }
  void TearDown() override {
    for (auto& s : saved_) {
      if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
      else unsetenv(s.name.c_str());
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void Save(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    setenv(name, value.c_str(), 1);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + rel) << text;
  }
  std::string Program(const std::string& name) {
    const std::string path = root_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  void Desktop(const std::string& dir, const std::string& id, const std::string& exec,
               const std::string& extra = "") {
    Write(dir + "/" + id, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
  }
  std::vector<OpenWithCandidate> Build(const char* ext) {
    OpenWithListBuilder builder;
    std::vector<OpenWithCandidate> out;
    EXPECT_EQ(builder.BuildOpenWithList(COVStringW(UTF8, ext), out), 1);
    return out;
  }
  static std::string Text(const WCHAR* w) { return COVStringW(w).ToUtf8(); }

  struct Saved { std::string name, value; bool had; };
  std::string root_;
  std::vector<Saved> saved_;
};

}  // namespace

TEST_F(OpenWithTest, UserChoicesFirstThenMachineListsEachProgramOnce) {
  const std::string editor = Program("editor");
  const std::string viewer = Program("viewer");
  const std::string notes = Program("notes");
  Program("gone-soon");
  Desktop("/home/applications", "editor.desktop", "\"" + editor + "\" %f",
          "Name[zh_CN]=编辑器\nName[zh]=编辑\nIcon=accessories-text-editor\n");
  Desktop("/sys1/applications", "viewer.desktop", "viewer %U", "Name[zh]=查看器\n");
  Desktop("/sys2/applications", "viewer-again.desktop", "env LANG=C " + viewer + " --new %f");
  Desktop("/sys1/applications", "notes.desktop", notes);
  Desktop("/sys1/applications", "removed.desktop", root_ + "/bin/gone-soon");
  Desktop("/sys1/applications", "missing-program.desktop", root_ + "/bin/not-there %f");
  Write("/config/mimeapps.list",
        "[Default Applications]\ntext/plain=editor.desktop\n"
        "[Added Associations]\ntext/plain=viewer.desktop;\n"
        "[Removed Associations]\ntext/plain=removed.desktop\n");
  Write("/etcxdg/mimeapps.list", "[Default Applications]\ntext/x-notes=notes.desktop\n");
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=VIEWER.desktop;removed.desktop;missing-program.desktop;viewer-again.desktop;\n");

  OpenWithListBuilder builder;
  std::vector<COVStringW> names;
  builder.CollectProgramNames(u"txt", names);
  std::vector<std::string> got;
  for (const COVStringW& n : names) got.push_back(n.ToUtf8());
  EXPECT_EQ(got, (std::vector<std::string>{"editor.desktop", "viewer.desktop", "notes.desktop",
                                           "missing-program.desktop", "viewer-again.desktop"}));

  const auto list = Build("txt");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Text(list[0].szAppPath), editor);
  EXPECT_EQ(Text(list[0].szAppName), "编辑器");
  EXPECT_EQ(Text(list[0].szIconSource), "accessories-text-editor");
  EXPECT_TRUE(list[0].vecRunDllParts.empty());
  EXPECT_EQ(list[0].nIconIndex, 0);
  EXPECT_EQ(Text(list[1].szAppPath), viewer);  // found in PATH, listed once
  EXPECT_EQ(Text(list[1].szAppName), "查看器");
  EXPECT_EQ(Text(list[1].szIconSource), viewer);
  EXPECT_EQ(Text(list[2].szAppPath), notes);
  EXPECT_EQ(Text(list[2].szAppName), "notes.desktop");
}

TEST_F(OpenWithTest, ExtensionCaseAndUnregisteredExtensions) {
  const std::string editor = Program("editor");
  const std::string readme = Program("readme");
  Desktop("/sys1/applications", "editor.desktop", editor);
  Desktop("/sys1/applications", "readme.desktop", readme);
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=editor.desktop;\ntext/x-readme=readme.desktop;\n");
  auto upper = Build("TXT");  // "*.txt" is case-insensitive; "*.TXT" matches only so
  ASSERT_EQ(upper.size(), 2u);
  EXPECT_EQ(Text(upper[0].szAppPath), editor);
  EXPECT_EQ(Text(upper[1].szAppPath), readme);
  EXPECT_EQ(Build("txt").size(), 1u);
  EXPECT_TRUE(Build("png").empty());   // a type without programs
  EXPECT_TRUE(Build("zzz").empty());   // no type at all
}

TEST_F(OpenWithTest, HiddenEntriesAndRelativeProgramPathsGiveNoProgram) {
  const std::string editor = Program("editor");
  Desktop("/sys1/applications", "hidden.desktop", editor, "Hidden=true\n");
  Desktop("/sys1/applications", "relative.desktop", "bin/editor %f");
  Desktop("/sys1/applications", "empty.desktop", "");
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=hidden.desktop;relative.desktop;empty.desktop;nofile.desktop;\n");
  EXPECT_TRUE(Build("txt").empty());
}

TEST_F(OpenWithTest, LongTextsAreCut) {
  const std::string editor = Program("editor");
  Desktop("/sys1/applications", "long.desktop", editor, "Name[zh_CN]=" + std::string(400, 'n') + "\n");
  Write("/sys1/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=long.desktop;\n");
  const auto list = Build("txt");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].szAppName), std::string(259, 'n'));
}
