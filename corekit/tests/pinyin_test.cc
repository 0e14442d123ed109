// Pinyin order over a word table mounted as the platform theme, and without
// one. Each test runs in its own process, so each loads the table anew.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "corekit/util/format.h"
#include "mainstay/OVFile.h"
#include "temp_folder.h"

namespace {

std::string Utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xff);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

class Pinyin : public ::testing::Test {
 protected:
  void Mount(const std::u16string& table) {
    dir_ = cirrola_testing::MakeTempFolder("corekit_theme_");
    mkdir((dir_ + "/Misc").c_str(), 0755);
    std::ofstream(dir_ + "/Misc/word.dat", std::ios::binary) << Utf16le(table);
    FS::MountRoot(u"platformtheme:", dir_);
  }
  void TearDown() override {
    FS::MountRoot(u"platformtheme:", "");
    if (!dir_.empty()) { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  }
  std::string dir_;
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST_F(Pinyin, OrderWithTheTable) {
  // 中 zhong, 国 guo, 阿 a; the last line has no line end and is ignored.
  Mount(u"中zhong\r\n国guo\r\n阿a\r\n阿zz\r\n人ren");
  struct { const char16_t* a; const char16_t* b; int sign; } cases[] = {
      {u"abc", u"ABD", -1},     // case folded
      {u"ab", u"abc", -1},      // lengths
      {u"abc", u"abc", 0},
      {u"z", u"中", -1},        // ASCII sorts first
      {u"中", u"z", 1},
      {u"国", u"中", -1},       // guo before zhong
      {u"阿", u"国", 1},        // a later line replaces: zz after guo
      {u"人", u"国", 1},        // no entry: the character itself (U+4EBA) against "guo"
      {u"x国", u"x中", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(Kore::CompareByPinyin(c.a, c.b)), c.sign)
        << COVStringW(c.a).ToUtf8() << " vs " << COVStringW(c.b).ToUtf8();
  }
  EXPECT_EQ(Kore::CompareByPinyin(u"ab", u"abc"), -1);
  COVStringW letters;
  EXPECT_EQ(Kore::GetFirstSpellingLetter(u"中a国人", letters), 1);
  EXPECT_EQ(letters, u"zAg人");
  EXPECT_EQ(Kore::GetFirstSpellingLetter(u"", letters), 0);
  EXPECT_TRUE(letters.IsEmpty());
}

TEST_F(Pinyin, WithoutATableCharactersStandForThemselves) {
  // Nothing mounted: the load fails once and is not tried again.
  EXPECT_EQ(Sign(Kore::CompareByPinyin(u"丁", u"中")), Sign(static_cast<int>(u'丁') - static_cast<int>(u'中')));
  Mount(u"中zhong\r\n丁ding\r\n");
  // Still without a table: the failed load is not repeated.
  EXPECT_EQ(Sign(Kore::CompareByPinyin(u"丁", u"中")), Sign(static_cast<int>(u'丁') - static_cast<int>(u'中')));
  COVStringW letters;
  Kore::GetFirstSpellingLetter(u"b中", letters);
  EXPECT_EQ(letters, u"B中");
}

TEST_F(Pinyin, ATableWithoutCompleteLinesIsReadAgain) {
  Mount(u"中zhong");  // no CR: no entry, and no load failure
  COVStringW letters;
  Kore::GetFirstSpellingLetter(u"中", letters);
  EXPECT_EQ(letters, u"中");
  std::ofstream(dir_ + "/Misc/word.dat", std::ios::binary) << Utf16le(u"中zhong\r\n");
  Kore::GetFirstSpellingLetter(u"中", letters);
  EXPECT_EQ(letters, u"z");
}

}  // namespace
