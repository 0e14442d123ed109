// File-system tests and operations of namespace Kore over POSIX paths. The
// results are 1 for success or yes and 0 otherwise; a failing operation
// leaves the Windows error code of its cause for GetLastError (2 not found,
// 3 path not found, 5 access denied, 183 already exists, ...). There is no
// long-path form on POSIX: paths are used as given. Any thread.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "corekit/util/win_file_info.h"
#include "mainstay/OVString.h"

namespace Kore {

// Windows move flags taken by MoveFileW.
constexpr uint32_t kMoveFileReplaceExisting = 0x1;
constexpr uint32_t kMoveFileCopyAllowed = 0x2;
constexpr uint32_t kMoveFileWriteThrough = 0x8;

// 1 when the path names something that is not a folder (links followed), or
// when it cannot be examined because access is denied.
COREKIT_API int IsFileExist(const COVStringW& path);
// 1 when the path is a folder (links followed).
COREKIT_API int IsFolder(const COVStringW& path);
// As IsFolder; access denied counts as existing.
COREKIT_API int IsFolderExist(const COVStringW& path);
COREKIT_API int GetFileSize(const COVStringW& path, int64_t& size);
// Fills info from the path's entry (links followed); 0 leaves info as it was.
COREKIT_API int GetFileInfo(const COVStringW& path, WinFileInfo& info);
// Creates the folder and every missing folder above it. POSIX sense of "the
// path must carry a drive": the path must be absolute. 1 only when the
// folder exists afterwards.
COREKIT_API int CreateFolder(const COVStringW& path);
// Creates or truncates the file; a non-zero time (UTC milliseconds) becomes
// its last-write time. 0 when the path is invalid, the file cannot be made,
// or its time cannot be set.
COREKIT_API int CreateFileW(const COVStringW& path, const long long& utcMs);
// Copies content, permission bits and last-write time through a temporary
// file beside the destination, so a failed copy never harms an existing
// destination. overwrite 0: an existing destination fails the copy.
COREKIT_API int CopyFileW(const COVStringW& src, const COVStringW& dest, int overwrite);
// Moves with the Windows move flags (replace existing, copy allowed across
// file systems for files, write through).
COREKIT_API int MoveFileW(const COVStringW& src, const COVStringW& dest, uint32_t flags);
// Moves with the write-through flag only (an existing destination fails).
COREKIT_API int RenameFile(const COVStringW& src, const COVStringW& dest);
// Deletes a file or link. POSIX sense of a read-only file: one without the
// owner's write permission is not deleted (error 5). A folder is not deleted.
COREKIT_API int DeleteFileW(const COVStringW& path);
// Removes an empty folder.
COREKIT_API int DeleteFolder(const COVStringW& path);
// Deletes the folder with everything in it. Links are removed, never
// followed (a link given as the folder deletes nothing and gives 0); entries
// are reached relative to their open folder, so no path is ever built or
// cut short. Failures of single entries do not stop the walk; the result is
// the removal of the folder itself.
COREKIT_API int DeleteFolderRecursive(const COVStringW& path);
// Moves the file or folder to the user's trash (the freedesktop.org trash
// in the XDG data folder); 1 on success. The trash must lie on the same
// file system: nothing is copied.
COREKIT_API int DeleteFileToRecycleBin(const COVStringW& path);
// Sets the last-write time (UTC milliseconds, clamped to 1970-3000 as the
// time conversions clamp). 1 on success; 0 when the file cannot be opened
// or its time cannot be set (passing conditions are retried: 6 opens 200 ms
// apart, 5 settings 100 ms apart).
COREKIT_API int SetFileTime(const COVStringW& path, const long long& utcMs);
// 510012 / 510019 (path not found, shorter / not shorter than 255
// characters), 510023 (access denied), 510014 (already exists), 510048.
COREKIT_API int GetFileOpLastErrorToDiskCode(const COVStringW& path, uint32_t winError);
// An office document is copied into a private folder below the save temp
// folder and copyPath names the copy; whatever the kind, a copyPath that is
// empty or names no file becomes the source.
COREKIT_API void CopyToTempDirIfOfficeFile(const COVStringW& src, COVStringW& copyPath);
// A security descriptor that lets only the current logon session in: one
// access-allowed entry, all access, inherited by files and folders, for the
// logon security id of the process's token (win/security.h says how the
// logon session is read here and what objects made under the descriptor
// become). 1 and *descriptor set (freed with LocalFree); 0 when the token,
// its groups, a logon group or a conversion is missing.
COREKIT_API int GetLogonSessionOnlyDACL(void** descriptor);

}  // namespace Kore
