// Open-with programs from the desktop's MIME associations, in temporary XDG
// folders holding real MIME globs, desktop entries, MIME application lists
// and program files; rundll32 commands; program descriptions read from PE
// files made by the test with the MinGW-w64 resource compiler and linker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "corekit/config/config_center.h"
#include "corekit/openwith/open_with.h"
#include "shellicon/shellicon.h"
#include "temp_folder.h"
#include "testing/pe/pe_maker.h"

namespace {

// Gives a test a temporary root and points the XDG folders, PATH and language at it, so lookups
// meet the files the test writes rather than the machine's desktop. Helpers take paths relative to
// that root, with a leading slash. SetUp must fill saved_ through Save before TearDown can put the
// environment back.
class OpenWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("openwith-");
    for (const char* d : {"/home/mime", "/home/applications", "/sys1/mime", "/sys1/applications",
                          "/sys2/applications", "/config", "/etcxdg", "/bin"}) {
      ASSERT_EQ(std::system(("mkdir -p '" + root_ + d + "'").c_str()), 0);
    }
    Save("XDG_DATA_HOME", root_ + "/home");
    // Order counts: sys1 comes before sys2, as XDG_DATA_DIRS is a list by preference.
    Save("XDG_DATA_DIRS", root_ + "/sys1:" + root_ + "/sys2");
    Save("XDG_CONFIG_HOME", root_ + "/config");
    Save("XDG_CONFIG_DIRS", root_ + "/etcxdg");
    // The test's bin folder comes first so its programs win over installed ones of the same name.
    // The system folders stay because mkdir and rm are run through the shell.
    Save("PATH", root_ + "/bin:/usr/bin:/bin");
    // Localized names are expected in Chinese. LC_ALL and LC_MESSAGES outrank LANG, so the
    // machine's own values are replaced as well.
    Save("LANG", "zh_CN.UTF-8");
    Save("LC_ALL", "");
    Save("LC_MESSAGES", "");
    // A globs2 line is weight:type:pattern with optional flags, and "cs" makes the pattern
    // case-sensitive. So "txt" gives text/plain here, while "TXT" gives text/x-readme too.
    Write("/sys1/mime/globs2",
          "# globs\n50:text/plain:*.txt\n50:image/png:*.png\n50:text/x-readme:*.TXT:cs\n");
    // A second type for "*.txt", from the user's folder and with a higher weight. It adds to
    // text/plain rather than replacing it: the first test expects programs of both types in one
    // list.
    Write("/home/mime/globs2", "60:text/x-notes:*.txt\n");
  }
  void TearDown() override {
    for (auto& s : saved_) {
      // A variable that was set but empty is put back as empty, and one that was not set is
      // removed; the text alone could not tell them apart.
      if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
      else unsetenv(s.name.c_str());
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // The old value is copied into saved_ before setenv runs, since setenv may invalidate the
  // pointer from getenv. Save a name once per test: TearDown restores in the order of saving, so a
  // second record, holding the test's own value, would be written last.
  void Save(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    setenv(name, value.c_str(), 1);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once. An existing file is replaced; the folder must exist already.
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + rel) << text;
  }
  // Returns the absolute path, which tests compare with szAppPath. The mode is set by hand because
  // a stream creates files without the execute bit.
  std::string Program(const std::string& name) {
    const std::string path = root_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  // The entry is named after its own id, so an expected name such as "notes.desktop" shows that no
  // localized name was used. Lines in extra land in the same [Desktop Entry] group.
  void Desktop(const std::string& dir, const std::string& id, const std::string& exec,
               const std::string& extra = "") {
    Write(dir + "/" + id, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
  }
  // A new builder per call keeps one list from affecting the next. The result must be 1 even when
  // no program is found, so an empty list counts as success.
  std::vector<OpenWithCandidate> Build(const char* ext) {
    OpenWithListBuilder builder;
    std::vector<OpenWithCandidate> out;
    EXPECT_EQ(builder.BuildOpenWithList(COVStringW(UTF8, ext), out), 1);
    return out;
  }
  static std::string Text(const WCHAR* w) { return COVStringW(w).ToUtf8(); }
  // A square PNG of one colour (0xRRGGBB), written by gdk-pixbuf.
  void Png(const std::string& rel, int size, unsigned rgb) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    // gdk-pixbuf takes the colour as RGBA, so opaque red 0xFF0000 becomes 0xFF0000FF here, while
    // the icon tests read the same pixel back as ARGB 0xFFFF0000.
    gdk_pixbuf_fill(p, (rgb << 8) | 0xFF);
    ASSERT_TRUE(gdk_pixbuf_save(p, (root_ + rel).c_str(), "png", nullptr, nullptr));
    g_object_unref(p);
  }

  struct Saved { std::string name, value; bool had; };
  std::string root_;
  std::vector<Saved> saved_;
};

}  // namespace

// Covers the order of sources: the user's default, the user's added associations, the system-wide
// default, then the MIME cache. Collecting names and building the list are checked apart, because
// names without a usable program drop out in the second step.
TEST_F(OpenWithTest, UserChoicesFirstThenMachineListsEachProgramOnce) {
  const std::string editor = Program("editor");
  const std::string viewer = Program("viewer");
  const std::string notes = Program("notes");
  // The program exists, so removed.desktop can be missing from the names just because the user
  // removed the association.
  Program("gone-soon");
  Desktop("/home/applications", "editor.desktop", "\"" + editor + "\" %f",
          "Name[zh_CN]=编辑器\nName[zh]=编辑\nIcon=accessories-text-editor\n");
  // A bare program name, to be found through PATH. With no Name[zh_CN] present, the language zh_CN
  // falls back to Name[zh].
  Desktop("/sys1/applications", "viewer.desktop", "viewer %U", "Name[zh]=查看器\n");
  // The "env LANG=C" prefix and the arguments have to be skipped to reach the program. It is the
  // same file as in viewer.desktop, so it must not give a second item.
  Desktop("/sys2/applications", "viewer-again.desktop", "env LANG=C " + viewer + " --new %f");
  Desktop("/sys1/applications", "notes.desktop", notes);
  Desktop("/sys1/applications", "removed.desktop", root_ + "/bin/gone-soon");
  Desktop("/sys1/applications", "missing-program.desktop", root_ + "/bin/not-there %f");
  // This is the user's own file and outranks the one in /etcxdg: editor.desktop comes first as the
  // default, then viewer.desktop as an added association.
  Write("/config/mimeapps.list",
        "[Default Applications]\ntext/plain=editor.desktop\n"
        "[Added Associations]\ntext/plain=viewer.desktop;\n"
        "[Removed Associations]\ntext/plain=removed.desktop\n");
  Write("/etcxdg/mimeapps.list", "[Default Applications]\ntext/x-notes=notes.desktop\n");
  // VIEWER.desktop differs from the earlier viewer.desktop in case alone and counts as a repeat,
  // so it adds no name.
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=VIEWER.desktop;removed.desktop;missing-program.desktop;viewer-again.desktop;\n");

  OpenWithListBuilder builder;
  std::vector<COVStringW> names;
  // Names are unique by desktop id and not yet checked against program files, so
  // missing-program.desktop and viewer-again.desktop are both still here.
  builder.CollectProgramNames(u"txt", names);
  std::vector<std::string> got;
  for (const COVStringW& n : names) got.push_back(n.ToUtf8());
  EXPECT_EQ(got, (std::vector<std::string>{"editor.desktop", "viewer.desktop", "notes.desktop",
                                           "missing-program.desktop", "viewer-again.desktop"}));

  const auto list = Build("txt");
  // Five names give three programs: missing-program has no file, and viewer-again leads to the
  // path that viewer.desktop already gave.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Text(list[0].szAppPath), editor);
  EXPECT_EQ(Text(list[0].szAppName), "编辑器");
  EXPECT_EQ(Text(list[0].szIconSource), "accessories-text-editor");
  EXPECT_TRUE(list[0].vecRunDllParts.empty());
  EXPECT_EQ(list[0].nIconIndex, 0);
  EXPECT_EQ(Text(list[1].szAppPath), viewer);  // found in PATH, listed once
  EXPECT_EQ(Text(list[1].szAppName), "查看器");
  // Without an Icon key the program's own path serves as the icon source.
  EXPECT_EQ(Text(list[1].szIconSource), viewer);
  EXPECT_EQ(Text(list[2].szAppPath), notes);
  EXPECT_EQ(Text(list[2].szAppName), "notes.desktop");
}

TEST_F(OpenWithTest, ExtensionCaseAndUnregisteredExtensions) {
  const std::string editor = Program("editor");
  const std::string readme = Program("readme");
  Desktop("/sys1/applications", "editor.desktop", editor);
  Desktop("/sys1/applications", "readme.desktop", readme);
  // One program per type, so the list shows which patterns matched the extension.
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=editor.desktop;\ntext/x-readme=readme.desktop;\n");
  auto upper = Build("TXT");  // "*.txt" is case-insensitive; "*.TXT" matches only so
  ASSERT_EQ(upper.size(), 2u);
  EXPECT_EQ(Text(upper[0].szAppPath), editor);
  EXPECT_EQ(Text(upper[1].szAppPath), readme);
  // The case-sensitive "*.TXT" does not match here, so readme is left out. text/x-notes matches
  // too but has no program.
  EXPECT_EQ(Build("txt").size(), 1u);
  EXPECT_TRUE(Build("png").empty());   // a type without programs
  EXPECT_TRUE(Build("zzz").empty());   // no type at all
}

// Each of the four entries fails for a reason of its own: a Hidden key, a program path with a
// folder but no leading slash, an empty command, and a desktop file that does not exist. Build
// still expects success.
TEST_F(OpenWithTest, HiddenEntriesAndRelativeProgramPathsGiveNoProgram) {
  // A real program, so that hidden.desktop is refused for its Hidden key and not for a missing
  // file.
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
  // Of 400 letters 259 remain. The name is plain ASCII, so bytes of UTF-8 and WCHARs count the
  // same here.
  EXPECT_EQ(Text(list[0].szAppName), std::string(259, 'n'));
}

namespace {

// The point (16, 16) is the middle of a 32x32 icon. If reading fails, 0 is returned, which matches
// none of the opaque colours the tests expect.
DWORD CentrePixel(HICON icon) {
  DWORD argb = 0;
  EXPECT_TRUE(GetIconPixel(icon, 16, 16, &argb));
  return argb;
}

}  // namespace

// The configuration center's lists: icons from the icon theme (a name), an
// image file, or the type of the program file; cached per extension until
// FreeOpenWithList destroys the icons.
TEST_F(OpenWithTest, CenterListsCarryIconsAndAreCachedUntilFreed) {
  ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/sys1/icons/hicolor/48x48/apps' '" + root_ +
                         "/sys1/icons/hicolor/32x32/mimetypes' '" + root_ + "/pics'")
                            .c_str()),
            0);
  // An icon theme lists its folders in index.theme; pictures in a folder not named there are not
  // found.
  Write("/sys1/icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,32x32/mimetypes\n\n"
        "[48x48/apps]\nSize=48\nType=Fixed\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n");
  // The three sources differ in colour and in size (48, 16 and 32 pixels), so the test can tell
  // where an icon came from and that it was scaled to 32x32.
  Png("/sys1/icons/hicolor/48x48/apps/test-editor.png", 48, 0xFF0000);
  Png("/pics/viewer.png", 16, 0x0000FF);
  // Whatever type the shell script is taken for, its icon is green here.
  for (const char* type : {"application-x-executable", "application-x-shellscript", "text-x-script",
                           "text-plain", "text-x-generic", "application-octet-stream", "application-x-generic"}) {
    Png(std::string("/sys1/icons/hicolor/32x32/mimetypes/") + type + ".png", 32, 0x00FF00);
  }
  const std::string editor = Program("editor");
  const std::string viewer = Program("viewer");
  const std::string plain = Program("plain");
  Desktop("/sys1/applications", "editor.desktop", editor, "Icon=test-editor\n");
  Desktop("/sys1/applications", "viewer.desktop", viewer, "Icon=" + root_ + "/pics/viewer.png\n");
  Desktop("/sys1/applications", "plain.desktop", plain);
  // The Icon key names nothing in the theme. This item must end without an icon, not with the
  // green one of its program's type, which plain.desktop gets by having no Icon key.
  Desktop("/sys1/applications", "noicon.desktop", Program("noicon"), "Icon=no-such-icon\n");
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=editor.desktop;viewer.desktop;plain.desktop;noicon.desktop;\n");

  // The count covers icons of the whole process, so the checks below compare with this starting
  // value instead of zero.
  const LONG before = GetLiveIconCount();
  // There is no delete for this object: Singleton's Release disposes of it at the end of the test.
  auto* center = new Kore::CConfigCenter();
  std::vector<Kore::OpenWithListItem> first;
  first.resize(1);  // replaced, not appended to
  center->GetOpenWithList(u"txt", first);
  ASSERT_EQ(first.size(), 4u);
  struct Want {
    std::string path;
    DWORD centre;  // 0: no icon
  };
  // Expected values are ARGB, so an opaque red image reads 0xFFFF0000. The order is that of
  // mimeinfo.cache.
  const Want want[] = {{editor, 0xFFFF0000}, {viewer, 0xFF0000FF}, {plain, 0xFF00FF00}, {root_ + "/bin/noicon", 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(Text(first[i].szAppPath), want[i].path);
    EXPECT_TRUE(first[i].vecRunDllParts.empty());
    if (!want[i].centre) {
      EXPECT_EQ(first[i].hIcon, nullptr);
      continue;
    }
    ASSERT_NE(first[i].hIcon, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(GetIconDimensions(first[i].hIcon, &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(CentrePixel(first[i].hIcon), want[i].centre);
  }
  EXPECT_EQ(Text(first[0].szAppName), "editor.desktop");
  // Four items but three icons, as noicon has none.
  EXPECT_EQ(GetLiveIconCount(), before + 3);

  // Cached: the same items and handles, also after the desktop changed.
  std::remove((root_ + "/sys1/applications/mimeinfo.cache").c_str());
  std::vector<Kore::OpenWithListItem> again;
  center->GetOpenWithList(u"txt", again);
  ASSERT_EQ(again.size(), 4u);
  // Both lists hold the very same handles, and the count does not grow. The center owns the icons,
  // so a caller must not destroy them.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i].hIcon, first[i].hIcon);
  EXPECT_EQ(GetLiveIconCount(), before + 3);
  // Another extension is built on its own.
  std::vector<Kore::OpenWithListItem> png;
  center->GetOpenWithList(u"png", png);
  EXPECT_TRUE(png.empty());

  // From here on the handles in first and again are dead, though the items still hold them.
  center->FreeOpenWithList();
  EXPECT_EQ(GetLiveIconCount(), before);
  EXPECT_FALSE(DestroyIcon(first[0].hIcon));  // already destroyed
  std::vector<Kore::OpenWithListItem> rebuilt;
  center->GetOpenWithList(u"txt", rebuilt);
  // The list was built anew from disk, where mimeinfo.cache was removed above, so no program is
  // left for text/plain.
  EXPECT_TRUE(rebuilt.empty());

  // The center's end frees what is cached then.
  Write("/sys1/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=editor.desktop;\n");
  // Freed once more so that the next request reads the file just written, whether or not the empty
  // list was kept.
  center->FreeOpenWithList();
  center->GetOpenWithList(u"txt", rebuilt);
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(GetLiveIconCount(), before + 1);
  Kore::Singleton<Kore::CConfigCenter>::Release();
  EXPECT_EQ(GetLiveIconCount(), before);
}

// The shell icon stand-in on its own: what a text names and what it gives.
TEST_F(OpenWithTest, ExtractAssociatedIconSourcesAndRewrites) {
  ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/sys1/icons/hicolor/48x48/apps' '" + root_ + "/pics'").c_str()), 0);
  Write("/sys1/icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
  Png("/sys1/icons/hicolor/48x48/apps/named.png", 48, 0x123456);
  Png("/pics/image.png", 64, 0x654321);
  Write("/pics/broken.png", "not a picture");
  // Each case gives the text passed in, the colour expected, and the text afterwards. A theme name
  // that is found is replaced by the path of its picture; a path, or a name that leads nowhere,
  // stays as it was.
  struct Case {
    std::string source;
    DWORD centre;         // 0: no icon
    std::string rewritten;  // the text afterwards
  } cases[] = {
      {"named", 0xFF123456, root_ + "/sys1/icons/hicolor/48x48/apps/named.png"},
      {root_ + "/pics/image.png", 0xFF654321, root_ + "/pics/image.png"},
      {"no-such-name", 0, "no-such-name"},
      {root_ + "/pics/missing.png", 0, root_ + "/pics/missing.png"},
      {root_ + "/pics", 0, root_ + "/pics"},  // a folder
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The buffer is both input and output, hence a writable array. It is zeroed first because the
    // copy below brings no terminator, and the source must be shorter than 260 characters.
    WCHAR text[260] = {0};
    const COVStringW w(UTF8, c.source.c_str());
    std::copy(w.GetString(), w.GetString() + w.GetLength(), text);
    WORD index = 7;
    HICON icon = ExtractAssociatedIconW(nullptr, text, &index);
    EXPECT_EQ(Text(text), c.rewritten);
    if (!c.centre) {
      EXPECT_EQ(icon, nullptr);
      continue;
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(CentrePixel(icon), c.centre);
    // The caller owns the icon from this function. The first DestroyIcon succeeds, and the second
    // must report failure because the handle is no longer live.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
  }
  // A file that is not an image has the icon of its type, when the theme
  // has one; the broken PNG is such a file and this theme has none.
  WCHAR broken[260] = {0};
  const COVStringW b(UTF8, (root_ + "/pics/broken.png").c_str());
  std::copy(b.GetString(), b.GetString() + b.GetLength(), broken);
  // The index argument may be null; the calls above pass a real one.
  EXPECT_EQ(ExtractAssociatedIconW(nullptr, broken, nullptr), nullptr);
}

// ---- rundll32 commands ----

namespace {

// Turns the parts into plain strings, so that they compare with literals and a failed check prints
// readable text.
std::vector<std::string> Utf8(const std::vector<COVStringW>& parts) {
  std::vector<std::string> out;
  for (const COVStringW& p : parts) out.push_back(p.ToUtf8());
  return out;
}

}  // namespace

TEST_F(OpenWithTest, RunDllCommandsAreCutIntoTheirThreeParts) {
  // The values hold capitals on purpose: the command's own text is lower-cased, but what a
  // variable brings is not. "%SystemRoot%\System32" therefore becomes "/opt/Windows\system32".
  Save("SystemRoot", "/opt/Windows");
  Save("ProgramFiles", "/opt/Program Files");
  // On success there are three parts: the rundll32 program, the library, and whatever follows the
  // library's closing quotation mark. The library is also given on its own, equal to the second
  // part. The third part is present even when it is empty.
  struct Case {
    const char* command;
    int result;
    const char* library;
    std::vector<std::string> parts;
  } cases[] = {
      // The quoted rundll32 path keeps its opening quotation mark, the
      // library path the blank after it; the rest is lower-cased.
      {"\"%SystemRoot%\\System32\\rundll32.exe\" \"%ProgramFiles%\\Viewer\\view.dll\", Show %1", 1,
       " /opt/Program Files\\viewer\\view.dll",
       {"\"/opt/Windows\\system32\\rundll32.exe", " /opt/Program Files\\viewer\\view.dll", ", show %1"}},
      // Unquoted rundll32: the blank before the library goes with the
      // leading white space.
      {"RunDll32.EXE \"C:\\Apps\\Photo.DLL\",ImageView_Fullscreen %1", 1, "c:\\apps\\photo.dll",
       {"rundll32.exe", "c:\\apps\\photo.dll", ",imageview_fullscreen %1"}},
      {"rundll32.exe \"/opt/lib/x.dll\"", 1, "/opt/lib/x.dll", {"rundll32.exe", "/opt/lib/x.dll", ""}},
      // An unknown variable stays as it is.
      {"rundll32.exe \"%NO_SUCH_VARIABLE%\\a.dll\",Run", 1, "%no_such_variable%\\a.dll",
       {"rundll32.exe", "%no_such_variable%\\a.dll", ",run"}},
      // The library path is not quoted, has no ".dll", or rundll32 is not named.
      {"rundll32.exe C:\\Apps\\photo.dll,Show %1", 0, "", {}},
      {"rundll32.exe \"C:\\Apps\\photo.ocx\",Show", 0, "", {}},
      {"\"C:\\Program Files\\App\\app.exe\" \"%1\"", 0, "", {}},
      {"", 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Both outputs start with known contents, to show that a refused command leaves them alone.
    COVStringW library(u"untouched");
    std::vector<COVStringW> parts{COVStringW(u"earlier")};
    EXPECT_EQ(OpenWithListBuilder::SplitRunDllCommand(COVStringW(UTF8, c.command), library, parts), c.result);
    if (!c.result) {
      EXPECT_EQ(library.ToUtf8(), "untouched");
      EXPECT_EQ(Utf8(parts), std::vector<std::string>{"earlier"});
      continue;
    }
    EXPECT_EQ(library.ToUtf8(), c.library);
    // The earlier element must survive in front: a success adds three parts to the vector and does
    // not clear it.
    std::vector<std::string> want{"earlier"};
    want.insert(want.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(Utf8(parts), want);  // appended
  }
}

TEST_F(OpenWithTest, RunDllEntriesListTheLibraryWithTheirCommandParts) {
  // Variables bring the letters that the lower-cased command loses.
  Save("RUNDLLDIR", root_ + "/Win");
  Save("VIEWERDIR", root_ + "/Viewer");
  // The Win folder stays empty. The entries are listed all the same, so it is the library that
  // must exist, not rundll32.exe.
  ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/Win' '" + root_ + "/Viewer'").c_str()), 0);
  std::ofstream(root_ + "/Viewer/view.dll") << "library";
  const std::string editor = Program("editor");
  // In this form the cut leaves a blank before the library path, as the test above shows. The list
  // must still give the path without it and treat it as the same program that again.desktop names.
  Desktop("/sys1/applications", "viewer.desktop",
          "\"%RUNDLLDIR%/rundll32.exe\" \"%VIEWERDIR%/view.dll\", Show %f", "Icon=viewer-icon\n");
  Desktop("/sys1/applications", "again.desktop", "rundll32.exe \"%VIEWERDIR%/view.dll\",Open %f");
  Desktop("/sys1/applications", "missing.desktop", "rundll32.exe \"%VIEWERDIR%/gone.dll\",Open %f");
  // An unquoted library cannot be cut into parts, so this entry must give no item, although
  // view.dll exists.
  Desktop("/sys1/applications", "unquoted.desktop", "rundll32.exe %VIEWERDIR%/view.dll,Open %f");
  Desktop("/sys1/applications", "editor.desktop", editor);
  Write("/sys1/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/plain=viewer.desktop;again.desktop;missing.desktop;unquoted.desktop;editor.desktop;\n");
  const auto list = Build("txt");
  // Five entries give two items: the first two share view.dll, the next two give nothing, and
  // editor is an ordinary program.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Text(list[0].szAppPath), root_ + "/Viewer/view.dll");
  EXPECT_EQ(Text(list[0].szAppName), "viewer.desktop");  // the first entry that named it
  EXPECT_EQ(Text(list[0].szIconSource), "viewer-icon");
  // The parts of the last command that named the library.
  EXPECT_EQ(Utf8(list[0].vecRunDllParts),
            (std::vector<std::string>{"rundll32.exe", root_ + "/Viewer/view.dll", ",open %f"}));
  EXPECT_EQ(Text(list[1].szAppPath), editor);
  EXPECT_TRUE(list[1].vecRunDllParts.empty());

  // The configuration center hands the parts on.
  auto* center = new Kore::CConfigCenter();
  std::vector<Kore::OpenWithListItem> items;
  // The center builds its own list from the same files, so its parts are compared with those of
  // the builder's list above.
  center->GetOpenWithList(u"txt", items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Utf8(items[0].vecRunDllParts), Utf8(list[0].vecRunDllParts));
  Kore::Singleton<Kore::CConfigCenter>::Release();
}

// ---- program descriptions from version resources ----

TEST_F(OpenWithTest, DescriptionsComeFromTheFirstTranslation) {
  // A block is named by language and code page in hex, four digits each: the translation 0x804,
  // 1200 leads to "080404b0", since 1200 is 0x4B0. Swapping the order of translations changes
  // which description is expected, while the tables stay the same.
  const std::string tables =
      "    BLOCK \"080404b0\"\n    BEGIN\n      VALUE \"FileDescription\", \"图片查看器\"\n    END\n"
      "    BLOCK \"040904b0\"\n    BEGIN\n      VALUE \"FileDescription\", \"Picture Viewer\"\n    END\n";
  struct Case {
    std::string name;
    std::string rc;  // empty: a program without resources
    // The cases mix 32-bit and 64-bit programs and a DLL, as the headers before the resources
    // differ in layout between the two widths.
    testing_pe::PeKind kind;
    int result;
    std::string description;  // "keep": the name is left as it was
  } cases[] = {
      {"viewer.exe", testing_pe::VersionScript(tables, "0x804, 1200, 0x409, 1200"), testing_pe::PeKind::kExe32, 1,
       "图片查看器"},
      {"viewer64.exe", testing_pe::VersionScript(tables, "0x409, 1200, 0x804, 1200"), testing_pe::PeKind::kExe64, 1,
       "Picture Viewer"},
      {"view.dll", testing_pe::VersionScript(tables, "0x409, 1200"), testing_pe::PeKind::kDll64, 1, "Picture Viewer"},
      // A translation whose string table is missing: 1, the name as it was.
      {"german.exe", testing_pe::VersionScript(tables, "0x407, 1252"), testing_pe::PeKind::kExe64, 1, "keep"},
      // No translation table, no version resource, no resources at all.
      {"notable.exe", testing_pe::VersionScript(tables, ""), testing_pe::PeKind::kExe64, 0, "keep"},
      {"data.exe", "1 RCDATA { \"abc\" }\n", testing_pe::PeKind::kExe64, 0, "keep"},
      {"bare.exe", "", testing_pe::PeKind::kExe32, 0, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path, error;
    ASSERT_TRUE(testing_pe::MakePe(root_, c.name, c.rc, c.kind, &path, &error)) << error;
    // A starting text that no version resource here contains, so an untouched name can be told
    // from one that was read.
    COVStringW name(u"keep");
    EXPECT_EQ(OpenWithListBuilder::GetFileDescription(COVStringW(UTF8, path.c_str()), name), c.result);
    EXPECT_EQ(name.ToUtf8(), c.description);
  }
  // Not programs, and a program cut short.
  std::string path, error;
  // The file is made complete first, with a description that could be read, so the failure below
  // comes from the cut alone.
  ASSERT_TRUE(testing_pe::MakePe(root_, "cut.exe", testing_pe::VersionScript(tables, "0x409, 1200"),
                                 testing_pe::PeKind::kExe64, &path, &error))
      << error;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
  // Begins with the two letters that open a PE file but has nothing behind them, so the signature
  // by itself must not be enough.
  Write("/notes.txt", "MZ\n");
  // The four paths are the halved program, the text file, a file that does not exist, and a
  // folder. All must give 0 and keep the name.
  for (const std::string& other : {path, root_ + "/notes.txt", root_ + "/missing.exe", root_}) {
    COVStringW name(u"keep");
    EXPECT_EQ(OpenWithListBuilder::GetFileDescription(COVStringW(UTF8, other.c_str()), name), 0) << other;
    EXPECT_EQ(name.ToUtf8(), "keep");
  }
}

TEST_F(OpenWithTest, ProgramsWithoutANameAreNamedByTheirDescription) {
  const std::string rc = testing_pe::VersionScript(
      "    BLOCK \"040904b0\"\n    BEGIN\n      VALUE \"FileDescription\", \"Photo Editor\"\n    END\n", "0x409, 1200");
  std::string program, error;
  // Made inside the bin folder and given the execute bit below, like the scripts that Program
  // writes.
  ASSERT_TRUE(testing_pe::MakePe(root_ + "/bin", "photo.exe", rc, testing_pe::PeKind::kExe32, &program, &error))
      << error;
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string plain = Program("plain");
  // An entry without a name: the version resource names the program; a
  // program without one keeps the empty name.
  Write("/sys1/applications/photo.desktop", "[Desktop Entry]\nType=Application\nExec=" + program + " %f\n");
  // Two ways to lack a name: photo.desktop has no Name key, this one has an empty value. Both are
  // written directly because the Desktop helper puts the id in as the name.
  Write("/sys1/applications/plain.desktop", "[Desktop Entry]\nType=Application\nName=\nExec=" + plain + "\n");
  Write("/sys1/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=photo.desktop;plain.desktop;\n");
  const auto list = Build("txt");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Text(list[0].szAppPath), program);
  EXPECT_EQ(Text(list[0].szAppName), "Photo Editor");
  // The shell script has no version resource to read. Neither its file name nor the desktop id is
  // used in its place.
  EXPECT_EQ(Text(list[1].szAppName), "");
}
