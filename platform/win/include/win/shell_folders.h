// Special folders in their XDG sense.
//   CSIDL_APPDATA          $XDG_CONFIG_HOME, else ~/.config (roaming settings)
//   CSIDL_LOCAL_APPDATA    $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA   the same as CSIDL_LOCAL_APPDATA (per user here)
//   CSIDL_PERSONAL         XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents
//   CSIDL_DESKTOPDIRECTORY XDG_DESKTOP_DIR, else ~/Desktop
//   CSIDL_MYPICTURES, CSIDL_MYVIDEO, CSIDL_MYMUSIC  XDG_PICTURES/VIDEOS/MUSIC_DIR
//   CSIDL_PROFILE          $HOME
//   CSIDL_INTERNET_CACHE   $XDG_CACHE_HOME, else ~/.cache
#pragma once

#include <string>

#include "win/handle.h"
#include "win/types.h"

struct HWND__;
typedef HWND__* HWND;

constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_INTERNET_CACHE = 0x0020;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// Writes the folder (at most MAX_PATH characters with the terminator) into
// path; with CSIDL_FLAG_CREATE the folder is created when missing.
// S_OK, E_INVALIDARG for an unknown folder, E_FAIL when it cannot be made or
// does not fit.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// The folder as a UTF-8 POSIX path, empty for an unknown folder.
std::string SpecialFolderPath(int csidl);
