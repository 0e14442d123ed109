// ExtractAssociatedIconW over an empty icon theme in a folder of the test's
// own, so every lookup goes the whole way through the theme.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <glib.h>

#include "shellicon/shellicon.h"
#include "temp_folder.h"
#include "win/utf.h"

namespace {

class ShellIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = cirrola_testing::MakeTempFolder("shellicon-test-");
    setenv("XDG_DATA_DIRS", m_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir + "/home").c_str(), 1);
  }
  void TearDown() override {
    const std::string rm = "rm -rf '" + m_dir + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
  }

  // Looks up the icon of path in a 260-character buffer; null when none.
  HICON Extract(const std::string& path) {
    std::u16string buf = Utf8ToUtf16(path);
    buf.resize(260, u'\0');
    WORD index = 0;
    return ExtractAssociatedIconW(nullptr, reinterpret_cast<LPWSTR>(&buf[0]), &index);
  }

  std::string m_dir;
};

// A file that is not an image takes the icon of its type and, when the
// theme has none, of the type's family; none of these lookups may keep
// memory once it is done.
TEST_F(ShellIconTest, LookingUpTheIconOfAFileTypeKeepsNoMemory) {
  const std::string file = m_dir + "/notes.txt";
  std::ofstream(file) << "plain text, no image\n";
  auto lookUp = [&] {
    HICON icon = Extract(file);
    if (icon) DestroyIcon(icon);
  };
  for (int i = 0; i < 200; ++i) lookUp();  // caches of GLib and GTK filled
  const size_t before = mallinfo2().uordblks;
  constexpr int kRounds = 3000;
  for (int i = 0; i < kRounds; ++i) lookUp();
  const size_t after = mallinfo2().uordblks;
  const size_t grown = after > before ? after - before : 0;
  // Two lost names a round add about 64 bytes each time; allow a tenth of that.
  EXPECT_LT(grown, static_cast<size_t>(kRounds) * 6) << "grew by " << grown << " bytes";
  EXPECT_EQ(GetLiveIconCount(), 0);
}

}  // namespace
