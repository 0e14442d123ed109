// Mainstay's virtual file system: paths "<root>:<path>". The root "OSRoot:"
// is the operating system's file system (an absolute POSIX path follows);
// other roots are folders mounted with FS::MountRoot ("platformtheme:" for
// the theme's files, for instance), below which "\" and "/" both separate
// levels and ".." is refused.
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

// The virtual path of a path under a root name ("OSRoot:" + "/home/u").
COVStringW CombineQNC(LPCWSTR root, LPCWSTR path);
// Mounts a folder as a root name (ending in ':'); an empty folder unmounts.
void MountRoot(LPCWSTR root, const std::string& folder);
// The POSIX path of a virtual path; false for an unknown root or a path
// that leaves its root.
bool ResolvePath(LPCWSTR vpath, std::string* out);

BOOL IsDirectoryExist(LPCWSTR vpath);
BOOL IsFileExist(LPCWSTR vpath);
// Creates the folder and its missing parents; TRUE when it exists afterwards.
BOOL CreateDirectoryW(LPCWSTR vpath);
// S_OK and a file; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when missing,
// E_INVALIDARG for an unresolvable path.
HRESULT CreateFileW(LPCWSTR vpath, DWORD flags, IOVFile** file);

}  // namespace FS
