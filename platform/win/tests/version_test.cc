// Version resources read from PE files that the test makes with the
// MinGW-w64 resource compiler and linker, and from damaged copies of them:
// every shorter length of a file, every byte of its headers and resources
// changed, and hand-made hostile version blocks. Also built with
// AddressSanitizer as a test of its own, so a read outside what was read
// from the file fails the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "testing/pe/pe_maker.h"
#include "win/utf.h"
#include "win/version.h"

namespace {

using testing_pe::MakePe;
using testing_pe::PeKind;
using testing_pe::VersionScript;

const char kTwoTables[] =
    "    BLOCK \"080404b0\"\n    BEGIN\n      VALUE \"FileDescription\", \"图片查看器\"\n    END\n"
    "    BLOCK \"040904b0\"\n    BEGIN\n      VALUE \"FileDescription\", \"Picture Viewer\"\n"
    "      VALUE \"ProductName\", \"Viewer\"\n    END\n";

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cirrola_testing::MakeTempFolder("version-");
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Make(const std::string& name, const std::string& rc, PeKind kind = PeKind::kExe64) {
    std::string path, error;
    EXPECT_TRUE(MakePe(dir_, name, rc, kind, &path, &error)) << error;
    return path;
  }

  // The version block of a file, empty when it has none (the last error
  // then says why).
  static std::vector<BYTE> Block(const std::string& path) {
    const std::u16string p = Utf8ToUtf16(path);
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(p.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (!size) return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(p.c_str(), 0, size, block.data())) return {};
    return block;
  }

  // A value of the block as text; "-" when the path names none. A value
  // handed out lies inside the block whatever its unit (characters for a
  // text, bytes else); a text is read up to the block's end at most, as a
  // damaged block may mark it as binary.
  static std::string Text(const std::vector<BYTE>& block, const char16_t* query) {
    LPVOID value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), query, &value, &len)) return "-";
    const auto* p = static_cast<const BYTE*>(value);
    const BYTE* end = block.data() + block.size();
    EXPECT_GE(p, block.data());
    EXPECT_LE(p + len, end);
    const auto* t = static_cast<const WCHAR*>(value);
    const size_t most = std::min<size_t>(len, static_cast<size_t>(end - p) / 2);
    size_t n = 0;
    while (n < most && t[n]) ++n;
    return Utf16ToUtf8(t, n);
  }

  // What GetFileDescription reads: the description of the first translation.
  static std::string Description(const std::vector<BYTE>& block) {
    if (block.empty()) return "no block";
    LPVOID table = nullptr;
    UINT bytes = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &table, &bytes) || bytes < 4)
      return "no table";
    EXPECT_LE(static_cast<const BYTE*>(table) + bytes, block.data() + block.size());
    WORD t[2];
    std::memcpy(t, table, 4);
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileDescription", t[0], t[1]);
    return Text(block, Utf8ToUtf16(key).c_str());
  }

  std::string dir_;
};

}  // namespace

TEST_F(VersionTest, ProgramsOfEveryKindGiveTheirBlock) {
  const struct {
    PeKind kind;
    const char* name;
  } kinds[] = {{PeKind::kExe64, "viewer64.exe"}, {PeKind::kExe32, "viewer32.exe"}, {PeKind::kDll64, "view.dll"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::vector<BYTE> block = Block(Make(k.name, VersionScript(kTwoTables, "0x804, 1200, 0x409, 1200"), k.kind));
    ASSERT_FALSE(block.empty());
    LPVOID table = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &table, &bytes));
    ASSERT_EQ(bytes, 8u);
    WORD pairs[4];
    std::memcpy(pairs, table, 8);
    EXPECT_EQ(pairs[0], 0x804);
    EXPECT_EQ(pairs[1], 1200);
    EXPECT_EQ(pairs[2], 0x409);
    EXPECT_EQ(Description(block), "图片查看器");  // the first translation's
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\FileDescription"), "Picture Viewer");
    // Keys without regard to case, separators repeated or left out at the ends.
    EXPECT_EQ(Text(block, u"\\stringfileinfo\\040904B0\\PRODUCTNAME"), "Viewer");
    EXPECT_EQ(Text(block, u"StringFileInfo\\\\040904b0\\ProductName\\"), "Viewer");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\CompanyName"), "-");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\04090000\\FileDescription"), "-");
    LPVOID fixed = nullptr;
    UINT fixedBytes = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &fixed, &fixedBytes));
    ASSERT_EQ(fixedBytes, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed, sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
  }
}

TEST_F(VersionTest, BlocksWithoutTranslationsOrTexts) {
  // No translation table at all.
  EXPECT_EQ(Description(Block(Make("notable.exe", VersionScript(kTwoTables, "")))), "no table");
  // A table whose first translation has no string table.
  EXPECT_EQ(Description(Block(Make("other.exe", VersionScript(kTwoTables, "0x407, 1252")))), "-");
  // A string table without the description.
  const char kNoDescription[] = "    BLOCK \"040904b0\"\n    BEGIN\n      VALUE \"ProductName\", \"Viewer\"\n    END\n";
  EXPECT_EQ(Description(Block(Make("nodesc.exe", VersionScript(kNoDescription, "0x409, 1200")))), "-");
}

TEST_F(VersionTest, FilesWithoutAVersionResource) {
  struct Case {
    std::string path;
    DWORD error;
  };
  const std::string text = dir_ + "/notes.txt";
  std::ofstream(text) << "MZ but nothing more";
  const std::string empty = dir_ + "/empty.exe";
  std::ofstream(empty).flush();
  std::vector<Case> cases = {
      {Make("data.exe", "1 RCDATA { \"abc\" }\n"), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {Make("bare.exe", ""), ERROR_RESOURCE_DATA_NOT_FOUND},
      {Make("bare32.exe", "", PeKind::kExe32), ERROR_RESOURCE_DATA_NOT_FOUND},
      {text, ERROR_BAD_EXE_FORMAT},
      {"/proc/self/exe", ERROR_BAD_EXE_FORMAT},  // an ELF program
      {empty, ERROR_FILE_NOT_FOUND},
      {dir_, ERROR_FILE_NOT_FOUND},
      {dir_ + "/missing.exe", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::u16string p = Utf8ToUtf16(c.path);
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(p.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    BYTE buffer[64];
    EXPECT_FALSE(GetFileVersionInfoW(p.c_str(), 0, sizeof buffer, buffer));
  }
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
}

TEST_F(VersionTest, ABufferTooSmallIsRefused) {
  const std::u16string p = Utf8ToUtf16(Make("viewer.exe", VersionScript(kTwoTables, "0x409, 1200")));
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(p.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  EXPECT_FALSE(GetFileVersionInfoW(p.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetFileVersionInfoW(p.c_str(), 0, size, nullptr));
  EXPECT_TRUE(GetFileVersionInfoW(p.c_str(), 0, size, block.data()));
}

// Every shorter copy of a program either has no block or the whole one.
TEST_F(VersionTest, TruncatedCopiesAreRefusedOrReadWhole) {
  for (PeKind kind : {PeKind::kExe64, PeKind::kExe32}) {
    const std::string path = Make("cut.exe", VersionScript(kTwoTables, "0x804, 1200, 0x409, 1200"), kind);
    const std::vector<BYTE> whole = Block(path);
    ASSERT_FALSE(whole.empty());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Cutting the file shorter and shorter: once the block is lost it never
    // comes back, and before that it is always read whole.
    off_t lostAt = -1;
    for (off_t len = st.st_size - 1; len >= 0; --len) {
      ASSERT_EQ(truncate(path.c_str(), len), 0);
      const std::vector<BYTE> block = Block(path);
      if (block.empty()) {
        if (lostAt < 0) lostAt = len;
        continue;
      }
      EXPECT_LT(lostAt, 0) << "read again at " << len << " after it was lost at " << lostAt;
      EXPECT_EQ(block, whole) << len;
    }
    EXPECT_GT(lostAt, 0);
  }
}

// Each byte of the headers and of the resources changed in turn: whatever
// the reader makes of it, it never reads or hands out anything outside what
// it read.
TEST_F(VersionTest, CorruptedCopiesNeverReachOutside) {
  for (PeKind kind : {PeKind::kExe64, PeKind::kExe32}) {
    const std::string path = Make("bad.exe", VersionScript(kTwoTables, "0x804, 1200, 0x409, 1200"), kind);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    int refused = 0, read = 0;
    for (size_t at = 0; at < original.size(); ++at) {
      for (unsigned char value : {0x00, 0xFF, 0x80, 0x7F}) {
        if (static_cast<unsigned char>(original[at]) == value) continue;
        ASSERT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
        const std::vector<BYTE> block = Block(path);
        if (block.empty()) {
          ++refused;
        } else {
          ++read;
          Description(block);  // checks that every value lies inside the block
          Text(block, u"\\StringFileInfo\\040904b0\\ProductName");
          Text(block, u"\\");
        }
      }
      ASSERT_EQ(pwrite(fd, &original[at], 1, static_cast<off_t>(at)), 1);
    }
    close(fd);
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
    EXPECT_EQ(Description(Block(path)), "图片查看器");  // restored
  }
}

namespace {

// A version block made by hand: a header, a key, a value and children.
std::vector<BYTE> MakeBlock(const std::u16string& key, uint16_t type, const std::vector<BYTE>& value,
                            uint16_t valueLength, const std::vector<std::vector<BYTE>>& children) {
  std::vector<BYTE> b(6);
  for (char16_t c : key) {
    b.push_back(static_cast<BYTE>(c));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  while (b.size() % 4) b.push_back(0);
  b.insert(b.end(), value.begin(), value.end());
  for (const auto& child : children) {
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), child.begin(), child.end());
  }
  b[0] = static_cast<BYTE>(b.size());
  b[1] = static_cast<BYTE>(b.size() >> 8);
  b[2] = static_cast<BYTE>(valueLength);
  b[3] = static_cast<BYTE>(valueLength >> 8);
  b[4] = static_cast<BYTE>(type);
  return b;
}

std::vector<BYTE> TextValue(const std::u16string& t) {
  std::vector<BYTE> v;
  for (char16_t c : t) {
    v.push_back(static_cast<BYTE>(c));
    v.push_back(static_cast<BYTE>(c >> 8));
  }
  return v;
}

}  // namespace

TEST_F(VersionTest, HostileBlocksAreWalkedSafely) {
  const std::vector<BYTE> desc = MakeBlock(u"FileDescription", 1, TextValue(u"Viewer"), 6, {});
  const std::vector<BYTE> table = MakeBlock(u"040904b0", 1, {}, 0, {desc});
  const std::vector<BYTE> good = MakeBlock(u"VS_VERSION_INFO", 0, {}, 0, {MakeBlock(u"StringFileInfo", 1, {}, 0, {table})});
  EXPECT_EQ(Text(good, u"\\StringFileInfo\\040904b0\\FileDescription"), "Viewer");

  // A text value without its terminator, longer than the block says: cut to
  // the block.
  {
    std::vector<BYTE> d = MakeBlock(u"FileDescription", 1, TextValue(u"Viewer"), 500, {});
    std::vector<BYTE> root = MakeBlock(u"VS_VERSION_INFO", 0, {}, 0, {d});
    EXPECT_EQ(Text(root, u"\\FileDescription"), "Viewer");
  }
  // A child whose length is 0 or runs past its parent ends the search.
  for (uint16_t length : {0, 1, 5, 0x7FFF}) {
    std::vector<BYTE> child = desc;
    child[0] = static_cast<BYTE>(length);
    child[1] = static_cast<BYTE>(length >> 8);
    std::vector<BYTE> root = MakeBlock(u"VS_VERSION_INFO", 0, {}, 0, {child});
    root.resize(root.size() + 64, 0xEE);  // room the block does not own
    EXPECT_EQ(Text(root, u"\\FileDescription"), "-") << length;
  }
  // A key without a terminator inside its block.
  {
    std::vector<BYTE> child = desc;
    child[0] = 12;  // header and three characters of the key
    child[1] = 0;
    std::vector<BYTE> root = MakeBlock(u"VS_VERSION_INFO", 0, {}, 0, {child});
    EXPECT_EQ(Text(root, u"\\File"), "-");
  }
  // A root that claims less than a header.
  {
    std::vector<BYTE> root = good;
    root[0] = 4;
    root[1] = 0;
    EXPECT_EQ(Text(root, u"\\StringFileInfo"), "-");
  }
  LPVOID value = nullptr;
  UINT len = 0;
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &len));
  EXPECT_FALSE(VerQueryValueW(good.data(), nullptr, &value, &len));
}
