#include <gtest/gtest.h>

#include <fstream>

#include "mainstay/OVFile.h"
#include "mainstay/OVTime.h"
#include "test_env.h"
#include "win/utf.h"

namespace {

class VirtualFiles : public TempXdg {};

TEST_F(VirtualFiles, RootsResolveAndNeverEscape) {
  FS::MountRoot(u"platformtheme:", root_ + "/theme");
  std::string p;
  struct Case {
    const char16_t* vpath;
    bool ok;
    std::string want;
  } cases[] = {
      {u"platformtheme:Misc\\word.dat", true, root_ + "/theme/Misc/word.dat"},
      {u"platformtheme:/a/b", true, root_ + "/theme/a/b"},
      {u"platformtheme:..\\secret", false, ""},
      {u"platformtheme:a/../../x", false, ""},
      {u"platformtheme:a..b", true, root_ + "/theme/a..b"},
      {u"OSRoot:/etc/hostname", true, "/etc/hostname"},
      {u"OSRoot:relative", false, ""},
      {u"unknown:x", false, ""},
      {u"no-root", false, ""},
  };
  for (const auto& c : cases) {
    p.clear();
    EXPECT_EQ(FS::ResolvePath(c.vpath, &p), c.ok) << Utf16ToUtf8(c.vpath);
    if (c.ok) EXPECT_EQ(p, c.want);
  }
  EXPECT_EQ(FS::CombineQNC(u"OSRoot:", u"/tmp"), COVStringW(u"OSRoot:/tmp"));
}

TEST_F(VirtualFiles, FoldersAndFiles) {
  COVStringW dir = FS::CombineQNC(u"OSRoot:", Utf8ToUtf16(root_ + "/a/b/c").c_str());
  EXPECT_FALSE(FS::IsDirectoryExist(dir));
  EXPECT_TRUE(FS::CreateDirectoryW(dir));
  EXPECT_TRUE(FS::IsDirectoryExist(dir));
  COVStringW file = dir + u"/f.dat";
  IOVFile* f = nullptr;
  EXPECT_EQ(FS::CreateFileW(file, FS::OVFILE_READ, &f), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(FS::CreateFileW(file, FS::OVFILE_WRITE | FS::OVFILE_CREATE, &f), S_OK);
  UINT n = 0;
  EXPECT_EQ(f->Write("hello", 5, &n), S_OK);
  ULONGLONG size = 0, pos = 9;
  EXPECT_EQ(f->GetSize(&size), S_OK);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(f->Seek(1, 0, &pos), S_OK);
  char buf[8] = {};
  EXPECT_EQ(f->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "ello");
  f->Release();
  EXPECT_TRUE(FS::IsFileExist(file));
  EXPECT_FALSE(FS::IsDirectoryExist(file));
}

TEST(OVTime, DaysAndHoursOfASpan) {
  FILETIME base = U64ToFileTime(132000000000000000ULL);
  COVTime a(base);
  COVTime b(U64ToFileTime(132000000000000000ULL + (2ULL * 86400 + 5 * 3600 + 30) * 10000000ULL));
  COVTimeSpan s = b - a;
  EXPECT_EQ(s.GetDays(), 2);
  EXPECT_EQ(s.GetHours(), 5);
  EXPECT_EQ(s.GetTotalHours(), 53);
  EXPECT_EQ((a - b).GetDays(), -2);
  // The current local time is near the system time plus the zone's offset.
  COVTime now = COVTime::GetTickCount();
  FILETIME sys;
  GetSystemTimeAsFileTime(&sys);
  EXPECT_LT(std::llabs((now - COVTime(sys)).GetTotalHours()), 15);
}

}  // namespace
