// The programs offered to open a file of a given extension.
//
// On this platform the associations are those of the desktop (freedesktop
// shared-mime-info and MIME applications): the extension's MIME types come
// from the "globs2" files of $XDG_DATA_HOME/mime and $XDG_DATA_DIRS/*/mime;
// the user's choices (the "[Default Applications]" and "[Added
// Associations]" of $XDG_CONFIG_HOME/mimeapps.list) come first, in file
// order, as Explorer's per-user history does; then the machine-wide lists
// ($XDG_CONFIG_DIRS/*/mimeapps.list, $XDG_DATA_DIRS/*/applications/
// mimeapps.list and mimeinfo.cache) add the programs not yet named, less
// those the user removed ("[Removed Associations]"). Each name is a desktop
// file id; its "Exec" names the program (looked up in PATH when not
// absolute) and its "Name" (localised by LANG) is the display name; a
// program whose entry has no name is named by the description in its
// version resource when it is a PE file (GetFileDescription).
//
// An "Exec" that names rundll32.exe (a Windows library run through a
// compatibility layer) is cut with SplitRunDllCommand: the program listed
// is the library, its command parts go with it.
//
// Thread: any; a builder lives for one build.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"
#include "shellicon/shellicon.h"

namespace Kore {

// One program offered for an extension, as the configuration center hands
// it out; hIcon (null when the program has no icon) belongs to the center's
// cache and lives until CConfigCenter::FreeOpenWithList.
struct OpenWithListItem {
  WCHAR szAppPath[260];
  WCHAR szAppName[260];
  HICON hIcon;
  std::vector<COVStringW> vecRunDllParts;
};

}  // namespace Kore

// The builder's record of one program. Texts longer than 259 characters are
// cut.
struct COREKIT_API OpenWithCandidate {
  WCHAR szAppPath[260];
  WCHAR szAppName[260];
  // Where the icon comes from: the desktop entry's "Icon" (a theme icon
  // name or a file), else the program path.
  WCHAR szIconSource[260];
  std::vector<COVStringW> vecRunDllParts;
  uint16_t nIconIndex;
};

class COREKIT_API OpenWithListBuilder {
 public:
  // ext without its dot; appends one candidate per program; result 1.
  int BuildOpenWithList(const COVStringW& ext, std::vector<OpenWithCandidate>& out);
  // The desktop file ids registered for the extension, the user's first.
  void CollectProgramNames(const COVStringW& ext, std::vector<COVStringW>& names);
  // The existing program files that the names' entries start, each once.
  void FindProgramPaths(const std::vector<COVStringW>& names, std::vector<COVStringW>& paths);

  // Cuts a rundll32 command, lower-cased, into the rundll32 part (up to
  // and including "rundll32.exe", with any quotation mark before it), the
  // library path (up to the quotation mark after ".dll", quotation marks
  // removed, the blank that separated it from rundll32 kept) and the rest;
  // environment variables of the first two are expanded. 1 and the three
  // parts appended to parts (the library path also in libPath); 0 when the
  // command does not name rundll32.exe or its library path is not quoted
  // (outputs untouched).
  static int SplitRunDllCommand(const COVStringW& command, COVStringW& libPath, std::vector<COVStringW>& parts);
  // The "FileDescription" text of the first translation in the version
  // resource of a PE program file. 1 (name set to the text when there is
  // one), or 0 when the file has no translation table (not a PE file, no
  // version resource, or none in it; name untouched).
  static int GetFileDescription(const COVStringW& path, COVStringW& name);

 private:
  struct Entry {
    COVStringW name;
    COVStringW icon;
  };
  // Per program path: its entry's name and icon (the first entry that
  // named the program).
  std::map<COVStringW, Entry> m_entries;
  // Per library path: the parts of the rundll32 command that named it (the
  // last such command).
  std::map<COVStringW, std::vector<COVStringW>> m_runDllParts;
};
