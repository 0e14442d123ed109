// Path texts of namespace Kore (no file-system access). Paths are POSIX
// paths: the separator is "/" and a backslash is an ordinary character of a
// name. Where a rule was made for drive letters and backslashes, its POSIX
// sense is noted at the function. Any thread; no state.
#pragma once

#include <vector>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

struct IGantryStatic;

namespace Kore {

// out = folder, a "/" when out is not empty and does not end with one, name.
COREKIT_API void CombinePath(LPCWSTR folder, LPCWSTR name, COVStringW& out);
// The text after the last "." (anywhere in the path); empty when none.
COREKIT_API COVStringW GetFileExt(const COVStringW& path);
// No ".": name = path, ext empty; else split at the last ".".
COREKIT_API void GetFileNameAndExt(const COVStringW& path, COVStringW& name, COVStringW& ext);
// The text after the last "/"; the path when it has none.
COREKIT_API void GetFileName(const COVStringW& path, COVStringW& name);
COREKIT_API void GetFileNameWithoutSlash(const COVStringW& path, COVStringW& name);
// The text before the last "/", without the "/"s right before it; empty
// when there is no "/". POSIX sense of a drive root: when only the root is
// left ("/b", "//b") the folder is "/".
COREKIT_API void GetFilePath(const COVStringW& path, COVStringW& folder);
// Split at the last "/"; none: folder = name = path.
COREKIT_API void GetFilePathAndNameWithoutSlash(const COVStringW& path, COVStringW& folder, COVStringW& name);
// Occurrences of sep, less one when the path ends with it; 0 for an empty
// path or a null separator.
COREKIT_API int GetPathLevel(const COVStringW& path, LPCWSTR sep);
// Appends the pieces between occurrences of sep (empty pieces included) and
// the rest after the last one when not empty.
COREKIT_API void SplitPath(const COVStringW& path, std::vector<COVStringW>& out, LPCWSTR sep);
// 1 when folder is empty, or path lies below folder ("folder/..."). POSIX
// file names are case-sensitive, so the comparison is too.
COREKIT_API int IsChildPath(const COVStringW& folder, const COVStringW& path);
// As IsChildPath, and 1 for the same path.
COREKIT_API int IsChild_or_SamePath(const COVStringW& folder, const COVStringW& path);
// 1 when the lower-cased extension is "torrent".
COREKIT_API int IsBTFile(const COVStringW& path);
// Names the cloud's other clients reserve: CON, PRN, AUX, CLOCK$, NUL,
// COM0-9, LPT0-9 (any case).
COREKIT_API int IsDeviceFileName(const COVStringW& name);
// A name typed by the user (trimmed): not empty, under 260 characters, not
// "." or "..", not ending with ".", none of \ / : * ? " < > | CR LF.
COREKIT_API int IsFileNameValid(const COVStringW& name);
// 0 when valid; 510053 for 260 characters or more (trimmed); 510019 for a
// forbidden character. POSIX sense: "/" (the separator) and ":" are
// allowed, and the backslash is forbidden with * ? " < > |.
COREKIT_API int IsPathValid(const COVStringW& path);
// POSIX sense of "has a drive prefix": 1 when the trimmed path is absolute.
COREKIT_API int IsPartitionExist(COVStringW path);
// Shortens a path for display to exactly maxLen characters with "...".
COREKIT_API void ResizeFormatFileName(COVStringW& path, int maxLen);
// Fits the control's text, a path, into width pixels: when the text as it
// is is wider, the control is given the longest ResizeFormatFileName form
// that a binary search finds to fit (the form of length 0 when none does).
// Nothing happens without a control or its size calculation.
COREKIT_API void ResizeFormatFileNameByWidth(IGantryStatic* control, int width);

// 0 empty extension, 1 office document, 2 picture (substring test).
COREKIT_API int GetFileKind(const COVStringW& path);

}  // namespace Kore
