/*
 * Works out which installed programs can open a file extension, from the desktop's MIME and
 * association files. BuildOpenWithList runs the stages in order: CollectProgramNames turns the
 * extension into MIME types and those into desktop ids, then FindProgramPaths turns the ids into
 * existing files. The second stage also fills m_entries and m_runDllParts, keyed by path, and the
 * last loop reads them to fill in names, icons and command parts. List order is preference order
 * throughout, so the searches and duplicate checks keep the first hit.
 */
#include "corekit/openwith/open_with.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "win/environment.h"
#include "win/version.h"

namespace {

// A list of pairs and not a map, because file order matters and a key may occur more than once.
typedef std::vector<std::pair<std::string, std::string>> Section;

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", "/"); }

// Empty pieces are dropped: "a;;b;" gives "a" and "b". Callers rely on this when they look at the
// first character of a piece.
std::vector<std::string> SplitList(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which bytes above 127 can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// $XDG_DATA_HOME first, then $XDG_DATA_DIRS.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs{Env("XDG_DATA_HOME", Home() + "/.local/share")};
  for (const std::string& d : SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
    dirs.push_back(d);
  return dirs;
}

// One section of a desktop-style key file, keys in file order.
Section ReadSection(const std::string& path, const std::string& wanted) {
  Section out;
  std::ifstream in(path);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A heading without "]" sets an empty name, so the lines under it are skipped just like
      // those before the first heading. A heading that occurs twice has its keys joined.
      current = close == std::string::npos ? std::string() : line.substr(1, close - 1);
      continue;
    }
    if (current != wanted) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first "=", so later ones stay in the value: "Exec=env A=1 prog" gives the key
    // "Exec" and the value "env A=1 prog".
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    out.emplace_back(key, value);
  }
  return out;
}

// The desktop ids that a section lists for the MIME types, in order.
void AppendIds(const Section& section, const std::vector<std::string>& types,
               std::vector<std::string>& ids) {
  // The types form the outer loop, so the ids of the first type precede those of the second,
  // whatever their order in the file. Duplicates are kept; callers deal with them.
  for (const std::string& type : types) {
    for (const auto& kv : section) {
      if (kv.first != type) continue;
      for (const std::string& id : SplitList(kv.second, ';')) ids.push_back(id);
    }
  }
}

// The MIME types whose glob is "*.<ext>".
std::vector<std::string> MimeTypesOf(const std::string& ext) {
  std::vector<std::string> types;
  const std::string lowerGlob = "*." + Lower(ext);
  for (const std::string& dir : DataDirs()) {
    std::ifstream in(dir + "/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      size_t start = 0;
      // Cuts up to three fields: weight, type and glob. "50:text/plain:*.txt" runs out of colons
      // at the third, takes the rest and moves start past the end, so no flags are added below.
      // "50:text/x-c++src:*.C:cs" leaves start at "cs", which becomes the fourth field.
      for (int i = 0; i < 3; ++i) {
        const size_t colon = line.find(':', start);
        if (colon == std::string::npos) {
          f.push_back(line.substr(start));
          start = line.size() + 1;
          break;
        }
        f.push_back(line.substr(start, colon - start));
        start = colon + 1;
      }
      if (start <= line.size()) f.push_back(line.substr(start));  // flags
      if (f.size() < 3) continue;
      const bool caseSensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
      // With the "cs" flag the case must agree: "*.C" matches the extension "C" but not "c".
      // Otherwise both sides are lowered first.
      const bool match = caseSensitive ? f[2] == "*." + ext : Lower(f[2]) == lowerGlob;
      if (match && std::find(types.begin(), types.end(), f[1]) == types.end()) types.push_back(f[1]);
    }
  }
  return types;
}

// An id may stand for a file in a subfolder, with "-" in place of "/". For "kde-foo-bar.desktop"
// the candidates are the id itself, "kde/foo-bar.desktop" and "kde/foo/bar.desktop". Folders form
// the outer loop, so any match in the user's data folder wins over the machine's.
std::string FindDesktopFile(const std::string& id) {
  std::vector<std::string> candidates{id};
  std::string nested = id;
  for (size_t dash; (dash = nested.find('-')) != std::string::npos;) {
    // Each pass removes one dash, which is what ends the loop.
    nested[dash] = '/';
    candidates.push_back(nested);
  }
  for (const std::string& dir : DataDirs()) {
    for (const std::string& rel : candidates) {
      const std::string path = dir + "/applications/" + rel;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  }
  return std::string();
}

// The words of an Exec line (quoting as the desktop entry format has it).
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  // any records that a word has begun, even when it has no characters yet, so a quoted empty
  // string yields an empty word while a run of blanks yields none.
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      // Inside quotes a backslash makes the next character literal, so an escaped quotation mark
      // does not close the word. Outside quotes it is an ordinary character.
      if (c == '\\' && i + 1 < exec.size()) word += exec[++i];
      else if (c == '"') inQuotes = false;
      else word += c;
    } else if (c == '"') {
      inQuotes = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsProgram(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program file an Exec line starts, or empty.
std::string ProgramOf(const std::string& exec) {
  std::vector<std::string> words = ExecWords(exec);
  size_t i = 0;
  // Skips a leading "env" and its assignments to reach the real program: "env A=1 wine x.exe"
  // gives "wine".
  if (i < words.size() && words[i] == "env") {
    ++i;
    while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
  }
  if (i >= words.size()) return std::string();
  const std::string& program = words[i];
  if (program.find('/') != std::string::npos) {
    // A path with a slash must be absolute; a relative one would depend on the current folder.
    // Relative PATH entries are passed over below for the same reason.
    return (program[0] == '/' && IsProgram(program)) ? program : std::string();
  }
  for (const std::string& dir : SplitList(Env("PATH", "/usr/local/bin:/usr/bin:/bin"), ':')) {
    const std::string path = dir + "/" + program;
    if (dir[0] == '/' && IsProgram(path)) return path;
  }
  return std::string();
}

// Name[ll_CC], Name[ll], Name, by the message locale.
std::string DisplayName(const Section& entry) {
  // LC_ALL overrides LC_MESSAGES, which overrides LANG.
  std::string locale = Env("LC_ALL", Env("LC_MESSAGES", Env("LANG", "")));
  // Drops the encoding and the modifier: "de_DE.UTF-8" becomes "de_DE", and the next line takes
  // "de" from it. A locale without "_" gives the same text for both.
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::string lang = locale.substr(0, locale.find('_'));
  std::string plain, byLang, byLocale;
  for (const auto& kv : entry) {
    if (kv.first == "Name") plain = kv.second;
    else if (!locale.empty() && kv.first == "Name[" + locale + "]") byLocale = kv.second;
    else if (!lang.empty() && kv.first == "Name[" + lang + "]") byLang = kv.second;
  }
  return !byLocale.empty() ? byLocale : !byLang.empty() ? byLang : plain;
}

// The first match counts. A missing key and an empty value look the same to the caller.
std::string Value(const Section& entry, const char* key) {
  for (const auto& kv : entry)
    if (kv.first == key) return kv.second;
  return std::string();
}

void CopyCut(WCHAR (&dst)[260], const COVStringW& src) {
  // Leaves room for the terminator: a text of 300 characters is cut to 259, and dst[259] is set to
  // 0.
  const int n = std::min(src.GetLength(), 259);
  std::memcpy(dst, src.GetString(), sizeof(WCHAR) * static_cast<size_t>(n));
  dst[n] = 0;
}

bool ContainsNoCase(const std::vector<COVStringW>& list, const COVStringW& s) {
  for (const COVStringW& item : list)
    if (item.CompareNoCase(s) == 0) return true;
  return false;
}

COVStringW Wide(const std::string& s) { return COVStringW(UTF8, s.c_str(), static_cast<int>(s.size())); }

}  // namespace

void OpenWithListBuilder::CollectProgramNames(const COVStringW& ext, std::vector<COVStringW>& names) {
  const std::vector<std::string> types = MimeTypesOf(ext.ToUtf8());
  // An extension without a MIME type has nothing to look up in the lists, so names stays as it
  // was.
  if (types.empty()) return;
  const std::string configHome = Env("XDG_CONFIG_HOME", Home() + "/.config");

  // The user's own choices, in order, as they stand.
  std::vector<std::string> ids;
  const std::string userList = configHome + "/mimeapps.list";
  AppendIds(ReadSection(userList, "Default Applications"), types, ids);
  AppendIds(ReadSection(userList, "Added Associations"), types, ids);
  // Neither duplicates nor removals are filtered here. An id named twice is harmless, since
  // FindProgramPaths lists a path once.
  for (const std::string& id : ids) names.push_back(Wide(id));

  // Removed by the user (or by a list of the machine).
  std::vector<std::string> removed;
  std::vector<std::string> machineLists;
  for (const std::string& d : SplitList(Env("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) machineLists.push_back(d + "/mimeapps.list");
  for (const std::string& d : DataDirs()) machineLists.push_back(d + "/applications/mimeapps.list");
  AppendIds(ReadSection(userList, "Removed Associations"), types, removed);
  // All removals are gathered before any machine entry is added, so a removal in a later list also
  // covers an id from an earlier one.
  for (const std::string& list : machineLists) AppendIds(ReadSection(list, "Removed Associations"), types, removed);

  // The machine's lists add what is not yet named.
  std::vector<std::string> machine;
  for (const std::string& list : machineLists) {
    AppendIds(ReadSection(list, "Default Applications"), types, machine);
    AppendIds(ReadSection(list, "Added Associations"), types, machine);
  }
  // The caches come last, so programs the lists name explicitly stand ahead of those that merely
  // declare the type.
  for (const std::string& d : DataDirs())
    AppendIds(ReadSection(d + "/applications/mimeinfo.cache", "MIME Cache"), types, machine);
  for (const std::string& id : machine) {
    // If the user's list names a.desktop and removes b.desktop, a machine list with
    // "a.desktop;b.desktop;c.desktop" adds just c.desktop.
    if (std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
    const COVStringW name = Wide(id);
    if (!ContainsNoCase(names, name)) names.push_back(name);
  }
}

void OpenWithListBuilder::FindProgramPaths(const std::vector<COVStringW>& names,
                                           std::vector<COVStringW>& paths) {
  for (const COVStringW& name : names) {
    if (name.IsEmpty()) continue;
    const std::string file = FindDesktopFile(name.ToUtf8());
    if (file.empty()) continue;
    const Section entry = ReadSection(file, "Desktop Entry");
    // In the desktop entry format, Hidden=true means the entry is to be treated as deleted.
    if (Value(entry, "Hidden") == "true") continue;
    const std::string exec = Value(entry, "Exec");
    if (Lower(exec).find("rundll32.exe") != std::string::npos) {
      COVStringW library;
      std::vector<COVStringW> parts;
      if (!SplitRunDllCommand(Wide(exec), library, parts)) continue;
      // The library path keeps the blank that followed a quoted rundll32
      // path; the file is looked for without it.
      library.Trim();
      // Stored before the duplicate check, so a later command for the same library replaces the
      // parts, while the name and icon below stay those of the first entry.
      m_runDllParts[library] = parts;
      if (std::find(paths.begin(), paths.end(), library) != paths.end() || !IsFile(library.ToUtf8())) continue;
      paths.push_back(library);
      m_entries[library] = Entry{Wide(DisplayName(entry)), Wide(Value(entry, "Icon"))};
      continue;
    }
    const std::string program = ProgramOf(exec);
    if (program.empty()) continue;
    const COVStringW path = Wide(program);
    // Paths are case-sensitive here: the same program is the same text.
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(path);
    // Written together with the push above, so every path added here has an entry. Two desktop
    // files that start the same program give one path, with the name and icon of the first.
    m_entries[path] = Entry{Wide(DisplayName(entry)), Wide(Value(entry, "Icon"))};
  }
}

// Appends to out without clearing it. Candidates keep the order of the paths, so the user's
// choices stay in front.
int OpenWithListBuilder::BuildOpenWithList(const COVStringW& ext, std::vector<OpenWithCandidate>& out) {
  std::vector<COVStringW> names, paths;
  CollectProgramNames(ext, names);
  FindProgramPaths(names, paths);
  for (const COVStringW& path : paths) {
    const Entry& entry = m_entries[path];
    COVStringW name = entry.name;
    // Tried just for entries without a name. If the file has no description either, the name stays
    // empty.
    if (name.IsEmpty()) GetFileDescription(path, name);
    OpenWithCandidate c;
    CopyCut(c.szAppPath, path);
    CopyCut(c.szAppName, name);
    CopyCut(c.szIconSource, entry.icon.IsEmpty() ? path : entry.icon);
    // Looked up with find, because indexing would insert an empty record for every ordinary
    // program.
    auto parts = m_runDllParts.find(path);
    if (parts != m_runDllParts.end()) c.vecRunDllParts = parts->second;
    c.nIconIndex = 0;
    out.push_back(c);
  }
  return 1;
}

// Traced on "C:\Win\rundll32.exe" "C:\App\v.dll",Open with its quotation marks: the first part is
// "c:\win\rundll32.exe with the opening mark kept, the library is c:\app\v.dll with a leading
// blank, and the rest is ,open in lower case. The blank stays because the closing mark after
// rundll32.exe stands before it and stops TrimLeft. Both early returns come before any output is
// written.
int OpenWithListBuilder::SplitRunDllCommand(const COVStringW& command, COVStringW& libPath,
                                            std::vector<COVStringW>& parts) {
  static const WCHAR kRunDll[] = u"rundll32.exe";
  COVStringW c = command;
  c.MakeLower();
  const int at = c.Find(kRunDll);
  if (at < 0) return 0;
  const COVStringW r = c.Left(at + static_cast<int>(WStrLen(kRunDll)));
  c.Replace(r, u"");
  c.TrimLeft();
  const int dll = c.Find(u".dll\"");
  if (dll < 0) return 0;
  // 5 is the length of .dll with its quotation mark, so the closing mark leaves the remainder
  // together with the path.
  COVStringW l = c.Left(dll + 5);
  c.Replace(l, u"");
  l.Replace(u"\"", u"");
  libPath = COVStringW(ExpandEnvironmentText(l.str()));
  parts.push_back(COVStringW(ExpandEnvironmentText(r.str())));
  parts.push_back(libPath);
  parts.push_back(c);
  return 1;
}

int OpenWithListBuilder::GetFileDescription(const COVStringW& path, COVStringW& name) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (!size) return 0;
  // table and text below point into this block, so it has to live until name has been built.
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return 0;
  LPVOID table = nullptr;
  UINT tableBytes = 0;
  // A table shorter than one translation counts as empty.
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &table, &tableBytes) || tableBytes < 4) return 0;
  WORD translation[2];
  // Copied out, since the block is a byte array and the pointer need not be aligned for WORD.
  std::memcpy(translation, table, sizeof translation);
  COVStringW key;
  // The key is the language and the code page as four hex digits each: 0x0409 and 0x04b0 give
  // \StringFileInfo\040904b0\FileDescription.
  key.Format(u"\\StringFileInfo\\%04x%04x\\FileDescription", translation[0], translation[1]);
  LPVOID text = nullptr;
  UINT chars = 0;
  // A translation without a description still returns 1 and leaves name as it was.
  if (VerQueryValueW(block.data(), key, &text, &chars) && text) {
    // The text ends at its terminator, at the length the block gives, and at
    // the end of the block whatever the length says.
    const WCHAR* t = static_cast<const WCHAR*>(text);
    // Bytes from the text to the end of the block, halved into 16-bit characters: 41 bytes left
    // give room for 20.
    const size_t room = static_cast<size_t>(block.data() + block.size() - static_cast<const BYTE*>(text)) / 2;
    size_t n = 0;
    while (n < chars && n < room && t[n]) ++n;
    name = COVStringW(t, static_cast<int>(n));
  }
  return 1;
}
