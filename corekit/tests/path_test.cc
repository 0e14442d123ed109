// Path texts over tables of POSIX paths.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "corekit/util/path.h"

namespace {

// Feeds literal paths to the Kore path functions and compares what comes back with fixed results.
// W turns a UTF-8 literal into the wide string those functions take, and U8 turns their output
// back for comparison. Splitting into name, folder and extension runs as a parameterised test with
// one case per table row, while the other tests loop over local tables. Some outputs are filled
// beforehand, to show whether a function replaces or appends.
std::string U8(const COVStringW& s) { return s.ToUtf8(); }
COVStringW W(const char* s) { return COVStringW(UTF8, s); }

struct PartsCase {
  const char* path;
  const char* name;
  const char* folder;      // GetFilePath
  const char* ext;
  const char* splitFolder; // GetFilePathAndNameWithoutSlash
  const char* splitName;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PartsCase; without it a failing case is printed as raw bytes.
void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.path; }


// The two folder columns differ on purpose. For "/dir//file.txt" GetFilePath drops both slashes,
// while the split removes just the last one and leaves "/dir/". For "/b" the first keeps the root
// and the second is empty, and for "plain" the split gives the whole text as folder too. The
// extension is what follows the last dot of the whole path, so a dot in a folder counts.
const PartsCase kParts[] = {
    {"/dir//file.txt", "file.txt", "/dir", "txt", "/dir/", "file.txt"},
    {"/home/me/a.tar.gz", "a.tar.gz", "/home/me", "gz", "/home/me", "a.tar.gz"},
    {"/dir.old/file", "file", "/dir.old", "old/file", "/dir.old", "file"},
    {"a/b/c", "c", "a/b", "", "a/b", "c"},
    {"a\\b/c", "c", "a\\b", "", "a\\b", "c"},
    {"a/b\\c", "b\\c", "a", "", "a", "b\\c"},  // a backslash is part of a POSIX name
    {"/b", "b", "/", "", "", "b"},
    {"//b", "b", "/", "", "/", "b"},
    {"/dir/", "", "/dir", "", "/dir", ""},
    {"plain", "plain", "", "", "plain", "plain"},
    {"", "", "", "", "", ""},
};

class PathParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PathParts, NameFolderExtension) {
  const PartsCase& c = GetParam();
  COVStringW name, name2, folder, sf, sn;
  Kore::GetFileName(W(c.path), name);
  Kore::GetFileNameWithoutSlash(W(c.path), name2);
  Kore::GetFilePath(W(c.path), folder);
  Kore::GetFilePathAndNameWithoutSlash(W(c.path), sf, sn);
  EXPECT_EQ(U8(name), c.name);
  EXPECT_EQ(U8(name2), c.name);
  EXPECT_EQ(U8(folder), c.folder);
  EXPECT_EQ(U8(Kore::GetFileExt(W(c.path))), c.ext);
  EXPECT_EQ(U8(sf), c.splitFolder);
  EXPECT_EQ(U8(sn), c.splitName);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathParts, ::testing::ValuesIn(kParts));

TEST(PathText, CombineAndNameAndExt) {
  struct { const char* folder; const char* name; const char* out; } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "b"}, {"/", "b", "/b"}, {"/a\\", "b", "/a\\/b"}};
  for (const auto& c : cases) {
    // The old text must be gone afterwards, so a CombinePath that appended to its output would
    // fail here.
    COVStringW out(u"old");
    Kore::CombinePath(W(c.folder), W(c.name), out);
    EXPECT_EQ(U8(out), c.out);
  }
  COVStringW n, e;
  Kore::GetFileNameAndExt(u"/x/a.b.c", n, e);
  EXPECT_EQ(U8(n), "/x/a.b");
  EXPECT_EQ(U8(e), "c");
  // Reuses n and e, so the extension "c" from the call before has to be cleared when there is no
  // dot.
  Kore::GetFileNameAndExt(u"/x/abc", n, e);
  EXPECT_EQ(U8(n), "/x/abc");
  EXPECT_EQ(U8(e), "");
}

TEST(PathText, LevelsAndSplitting) {
  EXPECT_EQ(Kore::GetPathLevel(u"a/b/c", u"/"), 2);
  // A separator at the very end adds no level: three slashes here, but level 2. A leading one does
  // count, as the next case shows.
  EXPECT_EQ(Kore::GetPathLevel(u"a/b/c/", u"/"), 2);
  EXPECT_EQ(Kore::GetPathLevel(u"/a/b", u"/"), 2);
  EXPECT_EQ(Kore::GetPathLevel(u"", u"/"), 0);
  EXPECT_EQ(Kore::GetPathLevel(u"a/b", nullptr), 0);
  EXPECT_EQ(Kore::GetPathLevel(u"abc", u"/"), 0);
  // A separator of several characters is stepped over whole.
  EXPECT_EQ(Kore::GetPathLevel(u"a::b::c", u"::"), 2);
  EXPECT_EQ(Kore::GetPathLevel(u"a::b::", u"::"), 1);
  // The first two colons are consumed as one separator; the third alone does not match, which
  // leaves level 1.
  EXPECT_EQ(Kore::GetPathLevel(u"a:::b", u"::"), 1);

  // Empty pieces are kept at the start and in the middle but not at the end: "::a::::b::" gives
  // "", "a", "", "b".
  struct { const char* path; const char16_t* sep; std::vector<std::string> pieces; } cases[] = {
      {"a//b", u"/", {"a", "", "b"}}, {"/a", u"/", {"", "a"}}, {"a/b/", u"/", {"a", "b"}}, {"abc", u"/", {"abc"}},
      {"a::b", u"::", {"a", "b"}}, {"::a::::b::", u"::", {"", "a", "", "b"}}, {"a:::b", u"::", {"a", ":b"}}};
  for (const auto& c : cases) {
    // SplitPath appends, so this entry must survive; hence the size check with + 1 and the index i
    // + 1 below.
    std::vector<COVStringW> out = {u"kept"};
    Kore::SplitPath(W(c.path), out, c.sep);
    ASSERT_EQ(out.size(), c.pieces.size() + 1) << c.path;
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(U8(out[i + 1]), c.pieces[i]) << c.path;
  }
  std::vector<COVStringW> none;
  Kore::SplitPath(u"", none, u"/");
  Kore::SplitPath(u"a/b", none, nullptr);
  EXPECT_TRUE(none.empty());
}

struct ChildCase {
  const char* folder;
  const char* path;
  int child;
  int childOrSame;
};

TEST(PathText, ChildPaths) {
  // A shared prefix is not enough: "/ab" is no child of "/a" because no slash follows the prefix.
  // "/a/" counts as the same path, not as a child.
  const ChildCase cases[] = {
      {"", "/anything", 1, 1},
      {"/a", "/a/b", 1, 1},
      {"/a", "/a", 0, 1},
      {"/a", "/ab", 0, 0},
      {"/a", "/a/", 0, 1},
      {"/a", "/A/b", 0, 0},  // POSIX names are case-sensitive
      {"/a/b", "/a", 0, 0},
      {"/a", "/b/c", 0, 0},
  };
  for (const ChildCase& c : cases) {
    EXPECT_EQ(Kore::IsChildPath(W(c.folder), W(c.path)), c.child) << c.folder << " " << c.path;
    EXPECT_EQ(Kore::IsChild_or_SamePath(W(c.folder), W(c.path)), c.childOrSame) << c.folder << " " << c.path;
  }
}

TEST(PathText, NamesAndKinds) {
  // The whole name must match, in either letter case, and COM or LPT needs exactly one digit after
  // it.
  struct { const char* name; int device; } devices[] = {
      {"nul", 1}, {"CON", 1}, {"clock$", 1}, {"com0", 1}, {"LPT9", 1},
      {"COM10", 0}, {"LPT", 0}, {"CON.txt", 0}, {"COMa", 0}, {"", 0}};
  for (const auto& c : devices) EXPECT_EQ(Kore::IsDeviceFileName(W(c.name)), c.device) << c.name;

  struct { std::string name; int valid; } names[] = {
      {"", 0}, {"   ", 0}, {".", 0}, {"..", 0}, {"abc.", 0}, {"a:b", 0}, {"a/b", 0}, {"a\\b", 0},
      {"a\nb", 0}, {"a|b", 0}, {".a", 1}, {".abc", 1}, {"  ok  ", 1}, {std::string(259, 'x'), 1},
      {std::string(260, 'x'), 0}};
  for (const auto& c : names) EXPECT_EQ(Kore::IsFileNameValid(W(c.name.c_str())), c.valid) << c.name;

  // The last long path is 260 characters with its slash. A colon is accepted here, though
  // IsFileNameValid refuses it.
  struct { std::string path; int code; } paths[] = {
      {"/a", 0}, {"/a:b/c", 0}, {"/a\\b", 510019}, {"/a*", 510019}, {"/a?b", 510019},
      {"/" + std::string(259, 'x'), 510053}, {" /a ", 0}};
  for (const auto& c : paths) EXPECT_EQ(Kore::IsPathValid(W(c.path.c_str())), c.code) << c.path;

  EXPECT_EQ(Kore::IsPartitionExist(u" /home"), 1);
  EXPECT_EQ(Kore::IsPartitionExist(u"home/x"), 0);
  EXPECT_EQ(Kore::IsPartitionExist(u""), 0);

  EXPECT_EQ(Kore::IsBTFile(u"/x/a.TORRENT"), 1);
  EXPECT_EQ(Kore::IsBTFile(u"/x/a.torrents"), 0);

  struct { const char* path; int kind; } kinds[] = {
      {"a.docx", 1}, {"a.doc", 1}, {"a.X", 1}, {"a.PNG", 2}, {"a.jpe", 2}, {"a.pdf", 0}, {"a", 0}, {"a.", 0}};
  for (const auto& c : kinds) EXPECT_EQ(Kore::GetFileKind(W(c.path)), c.kind) << c.path;
}

struct ResizeCase {
  const char* path;
  int max;
  const char* out;
};

TEST(PathText, ResizeFormatFileName) {
  // The limit counts the three dots. With 20, "/report.docx" takes 12, leaving 8 for the folder:
  // "/c/U", the dots and "s".
  const ResizeCase cases[] = {
      {"/c/Users/name/Documents/report.docx", 20, "/c/U...s/report.docx"},
      {"/c/Users/name/Documents/report.docx", 31, "/c/Users/n...uments/report.docx"},
      {"averyveryverylongname.txt", 10, "aver...txt"},
      {"/c/dir/averyveryverylongname.txt", 20, "/c/...dir/aver...txt"},
      {"/short", 20, "/short"},
      {"/exactly-ten", 12, "/exactly-ten"},
  };
  for (const ResizeCase& c : cases) {
    COVStringW p = W(c.path);
    Kore::ResizeFormatFileName(p, c.max);
    EXPECT_EQ(U8(p), c.out) << c.path << " " << c.max;
    // Only paths over the limit must come out at exactly max; shorter ones keep their length.
    // Comparing bytes with characters works because these paths are ASCII.
    if (std::string(c.path).size() > static_cast<size_t>(c.max)) { EXPECT_EQ(p.GetLength(), c.max); }
  }
}

}  // namespace
