// Mainstay's virtual file system: paths "<root>:<path>". The root "OSRoot:"
// is the operating system's file system (an absolute POSIX path follows);
// other roots are folders mounted with FS::MountRoot or FS::AddFileSystem
// ("platformtheme:" for the theme's files, for instance), below which "\"
// and "/" both separate levels and ".." is refused. A registry file system
// (kind 2) names one file: its bare root resolves to that file.
#pragma once

#include <string>

#include "mainstay/OVString.h"
#include "win/unknown.h"

extern const IID IID_IOVFile;

struct IOVFile : IUnknown {
  // Reads up to size bytes; *read gets the count (0 at the end).
  virtual HRESULT Read(void* buffer, UINT size, UINT* read) = 0;
  virtual HRESULT Write(const void* buffer, UINT size, UINT* written) = 0;
  // origin: 0 begin, 1 current, 2 end.
  virtual HRESULT Seek(LONGLONG offset, int origin, ULONGLONG* position) = 0;
  virtual HRESULT GetSize(ULONGLONG* size) = 0;
};

namespace FS {

// Flags of CreateFileW.
constexpr DWORD OVFILE_READ = 0;      // open an existing file for reading
constexpr DWORD OVFILE_WRITE = 1;     // open for reading and writing
constexpr DWORD OVFILE_CREATE = 2;    // create when missing (with OVFILE_WRITE)
constexpr DWORD OVFILE_TRUNCATE = 4;  // empty it first (with OVFILE_WRITE)

// Kinds of AddFileSystem.
constexpr DWORD OVFS_FOLDER = 1;         // a folder
constexpr DWORD OVFS_REGISTRY_FILE = 2;  // a registry store file

// The virtual path of a path under a root name ("OSRoot:" + "/home/u").
COVStringW CombineQNC(LPCWSTR root, LPCWSTR path);
// Mounts a folder as a root name (ending in ':'); an empty folder unmounts.
void MountRoot(LPCWSTR root, const std::string& folder);
// Registers a file system under a root name (ending in ':', without "/"):
// kind OVFS_FOLDER mounts the folder at path, OVFS_REGISTRY_FILE names the
// file at path (both absolute POSIX paths). The numbers:
//   readOnly  1: files below it open for reading only, no folder is made
//   create    1: a missing folder (kind 1) or the file's missing folder
//             (kind 2) is created, with its parents
//   replace   1: replaces an existing registration of the name; 0 keeps it
// S_OK; S_FALSE when the name was kept; E_INVALIDARG for another kind, a
// bad name, "OSRoot:" or a path that is not absolute. A failed creation is
// not reported: the registration is made with the path as it is.
HRESULT AddFileSystem(DWORD kind, LPCWSTR path, LPCWSTR name, DWORD readOnly, DWORD create, DWORD replace);
// TRUE when path begins with the name of a registered file system or
// "OSRoot:" (a virtual path), FALSE for a POSIX path or an unknown root.
BOOL IsFileSystemFile(LPCWSTR path);
// The POSIX path of a virtual path; false for an unknown root or a path
// that leaves its root.
bool ResolvePath(LPCWSTR vpath, std::string* out);

BOOL IsDirectoryExist(LPCWSTR vpath);
BOOL IsFileExist(LPCWSTR vpath);
// Creates the folder and its missing parents; TRUE when it exists afterwards.
BOOL CreateDirectoryW(LPCWSTR vpath);
// S_OK and a file; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when missing,
// E_INVALIDARG for an unresolvable path, E_ACCESSDENIED for a write below a
// read-only file system.
HRESULT CreateFileW(LPCWSTR vpath, DWORD flags, IOVFile** file);

}  // namespace FS
