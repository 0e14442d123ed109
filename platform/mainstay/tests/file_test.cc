/*
 * Tests the virtual file layer, which turns a root name ending in a colon plus a path into a real
 * path, and the span arithmetic of COVTime. A root is first mounted or added under its name, after
 * which file and folder calls accept paths that begin with it. OSRoot: needs no mounting here and
 * takes absolute paths. The files live under the fixture's root_ folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    // Compared just when ok is true.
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
  // Both slash kinds separate parts, and ".." is refused as a whole part: "a..b" passes while
  // "a/../../x" fails. A path without a known root fails too.
  for (const auto& c : cases) {
    // Cleared so that the path of the previous case can't pass for this one's result.
    p.clear();
    EXPECT_EQ(FS::ResolvePath(c.vpath, &p), c.ok) << Utf16ToUtf8(c.vpath);
    if (c.ok) { EXPECT_EQ(p, c.want); }
  }
  EXPECT_EQ(FS::CombineQNC(u"OSRoot:", u"/tmp"), COVStringW(u"OSRoot:/tmp"));
}

TEST_F(VirtualFiles, FoldersAndFiles) {
  COVStringW dir = FS::CombineQNC(u"OSRoot:", Utf8ToUtf16(root_ + "/a/b/c").c_str());
  EXPECT_FALSE(FS::IsDirectoryExist(dir));
  // One call is enough for a/b/c, though nothing here made a or b first.
  EXPECT_TRUE(FS::CreateDirectoryW(dir));
  EXPECT_TRUE(FS::IsDirectoryExist(dir));
  COVStringW file = dir + u"/f.dat";
  IOVFile* f = nullptr;
  // Reading alone does not create the file; the error is the Win32 code wrapped as an HRESULT.
  EXPECT_EQ(FS::CreateFileW(file, FS::OVFILE_READ, &f), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(FS::CreateFileW(file, FS::OVFILE_WRITE | FS::OVFILE_CREATE, &f), S_OK);
  UINT n = 0;
  EXPECT_EQ(f->Write("hello", 5, &n), S_OK);
  ULONGLONG size = 0, pos = 9;
  EXPECT_EQ(f->GetSize(&size), S_OK);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(f->Seek(1, 0, &pos), S_OK);
  char buf[8] = {};
  // After the seek to offset 1, four of the five bytes are left, so asking for 8 still succeeds
  // with n = 4. The handle was opened with OVFILE_WRITE and can be read as well.
  EXPECT_EQ(f->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "ello");
  f->Release();
  EXPECT_TRUE(FS::IsFileExist(file));
  EXPECT_FALSE(FS::IsDirectoryExist(file));
}

TEST_F(VirtualFiles, AddFileSystemKindsAndNumbers) {
  std::string global = root_ + "/Documents/Orvane Files/All Users/CirrolaDisk";
  std::u16string g = Utf8ToUtf16(global);
  struct Case {
    DWORD kind;
    std::u16string path;
    const char16_t* name;
    DWORD readOnly, create, replace;
    HRESULT want;
  } cases[] = {
      {FS::OVFS_FOLDER, g + u"/", u"GlobalDataRoot:", 0, 0, 1, S_OK},
      {FS::OVFS_REGISTRY_FILE, g + u"/Registry.db", u"GlobalDataRegistry:", 0, 1, 1, S_OK},
      {FS::OVFS_FOLDER, g + u"/Misc", u"GlobalDataMisc:", 0, 1, 1, S_OK},
      // Kept: the name is registered and replace is 0.
      {FS::OVFS_FOLDER, u"/elsewhere", u"GlobalDataRoot:", 0, 0, 0, S_FALSE},
      {3, g, u"Other:", 0, 0, 1, E_INVALIDARG},
      {FS::OVFS_FOLDER, u"relative/dir", u"Other:", 0, 0, 1, E_INVALIDARG},
      {FS::OVFS_FOLDER, g, u"NoColon", 0, 0, 1, E_INVALIDARG},
      {FS::OVFS_FOLDER, g, u"a/b:", 0, 0, 1, E_INVALIDARG},
      {FS::OVFS_FOLDER, g, u":", 0, 0, 1, E_INVALIDARG},
      {FS::OVFS_FOLDER, g, u"OSRoot:", 0, 0, 1, E_INVALIDARG},
  };
  // The order of the cases matters: the S_FALSE one needs GlobalDataRoot: from the first. Refused
  // are an unknown kind, a relative folder, and a name that has no colon, contains a slash, is
  // just a colon, or is OSRoot:.
  for (const auto& c : cases) {
    EXPECT_EQ(FS::AddFileSystem(c.kind, c.path.c_str(), c.name, c.readOnly, c.create, c.replace), c.want)
        << Utf16ToUtf8(c.name);
  }
  // create 0 made nothing; create 1 made Misc and the registry file's folder.
  struct stat st;
  EXPECT_EQ(stat((global + "/Misc").c_str(), &st), 0);
  std::string p;
  // The root was added with a trailing slash, yet the result has a single one before Misc.
  EXPECT_TRUE(FS::ResolvePath(u"GlobalDataRoot:Misc/x.dat", &p));
  EXPECT_EQ(p, global + "/Misc/x.dat");
  EXPECT_TRUE(FS::ResolvePath(u"GlobalDataRegistry:", &p));
  EXPECT_EQ(p, global + "/Registry.db");
  // A registry file root stands for one file: the bare name resolves to it, and a path after the
  // colon is refused.
  EXPECT_FALSE(FS::ResolvePath(u"GlobalDataRegistry:inside", &p));
  // Replacing moves the name.
  EXPECT_EQ(FS::AddFileSystem(FS::OVFS_FOLDER, u"/elsewhere", u"GlobalDataRoot:", 0, 0, 1), S_OK);
  EXPECT_TRUE(FS::ResolvePath(u"GlobalDataRoot:a", &p));
  EXPECT_EQ(p, "/elsewhere/a");
}

TEST_F(VirtualFiles, ReadOnlyFileSystemRefusesWrites) {
  std::string dir = root_ + "/ro";
  // The flags are read-only, create and replace. Creating makes the folder that the stream below
  // needs. Read-only binds the virtual name, so the stream can still write through the real path.
  ASSERT_EQ(FS::AddFileSystem(FS::OVFS_FOLDER, Utf8ToUtf16(dir).c_str(), u"ReadOnlyTest:", 1, 1, 1), S_OK);
  { std::ofstream(dir + "/kept.txt") << "kept"; }
  IOVFile* f = nullptr;
  // Asking for write access is enough to be refused, whether the file exists or not.
  EXPECT_EQ(FS::CreateFileW(u"ReadOnlyTest:kept.txt", FS::OVFILE_WRITE, &f), E_ACCESSDENIED);
  EXPECT_EQ(FS::CreateFileW(u"ReadOnlyTest:new.txt", FS::OVFILE_WRITE | FS::OVFILE_CREATE, &f), E_ACCESSDENIED);
  EXPECT_FALSE(FS::CreateDirectoryW(u"ReadOnlyTest:sub"));
  EXPECT_TRUE(FS::CreateDirectoryW(u"ReadOnlyTest:"));  // exists already
  ASSERT_EQ(FS::CreateFileW(u"ReadOnlyTest:kept.txt", FS::OVFILE_READ, &f), S_OK);
  char buf[8] = {};
  UINT n = 0;
  f->Read(buf, 8, &n);
  EXPECT_EQ(std::string(buf, n), "kept");
  f->Release();
}

TEST_F(VirtualFiles, WhichPathsBelongToTheFileSystem) {
  FS::MountRoot(u"platformconfig:", root_ + "/config");
  ASSERT_EQ(FS::AddFileSystem(FS::OVFS_FOLDER, u"/tmp", u"GlobalDataPublic:", 0, 0, 1), S_OK);
  struct Case {
    const char16_t* path;
    BOOL want;
  } cases[] = {
      {u"platformconfig:PlatformConfig.xml", TRUE},
      {u"GlobalDataPublic:", TRUE},
      {u"OSRoot:/opt/kernel.xml.ovd", TRUE},
      {u"/opt/cirrola/kernel.xml.ovd", FALSE},
      {u"/opt/a:b/kernel.xml.ovd", FALSE},
      {u"unknown:kernel.xml", FALSE},
      {u"kernel.xml", FALSE},
      {u"", FALSE},
  };
  // What counts is a known root in front of the colon, not the file, which nothing here creates.
  // "/opt/a:b/kernel.xml.ovd" has a colon, but "/opt/a:" is no root.
  for (const auto& c : cases) EXPECT_EQ(FS::IsFileSystemFile(c.path), c.want) << Utf16ToUtf8(c.path);
  EXPECT_FALSE(FS::IsFileSystemFile(nullptr));
}

TEST(OVTime, DaysAndHoursOfASpan) {
  FILETIME base = U64ToFileTime(132000000000000000ULL);
  COVTime a(base);
  // FILETIME counts units of 100 nanoseconds, 10000000 to the second. The distance is 172800 +
  // 18000 + 30 = 190830 seconds.
  COVTime b(U64ToFileTime(132000000000000000ULL + (2ULL * 86400 + 5 * 3600 + 30) * 10000000ULL));
  COVTimeSpan s = b - a;
  EXPECT_EQ(s.GetDays(), 2);
  // GetHours is what remains after whole days, while GetTotalHours covers the whole span: 2 * 24 +
  // 5 = 53, with the 30 seconds dropped.
  EXPECT_EQ(s.GetHours(), 5);
  EXPECT_EQ(s.GetTotalHours(), 53);
  // Negative spans are cut toward zero; rounding down would give -3.
  EXPECT_EQ((a - b).GetDays(), -2);
  // The current local time is near the system time plus the zone's offset.
  COVTime now = COVTime::GetTickCount();
  FILETIME sys;
  GetSystemTimeAsFileTime(&sys);
  // One side is local time and the other UTC. Zone offsets reach at most 14 hours, so the limit of
  // 15 holds wherever the test runs.
  EXPECT_LT(std::llabs((now - COVTime(sys)).GetTotalHours()), 15);
}

}  // namespace
