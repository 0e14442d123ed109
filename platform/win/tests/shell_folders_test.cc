#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_env.h"
#include "win/shell_folders.h"
#include "win/utf.h"

namespace {

class ShellFolders : public TempXdg {};

TEST_F(ShellFolders, MapToTheXdgFolders) {
  EXPECT_EQ(SpecialFolderPath(CSIDL_APPDATA), root_ + "/config");
  EXPECT_EQ(SpecialFolderPath(CSIDL_LOCAL_APPDATA), root_ + "/data");
  EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), root_ + "/home/Documents");
  EXPECT_EQ(SpecialFolderPath(12345), "");
  mkdir((root_ + "/config").c_str(), 0700);
  std::ofstream(root_ + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), root_ + "/home/Dokumente");
}

TEST_F(ShellFolders, CreatesOnRequest) {
  WCHAR path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  struct stat st;
  EXPECT_EQ(stat(Utf16ToUtf8(path).c_str(), &st), 0);
  EXPECT_EQ(SHGetFolderPathW(nullptr, 999, nullptr, 0, path), E_INVALIDARG);
}

}  // namespace
