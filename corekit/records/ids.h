// Id helpers of namespace Kore: copy, clear, compare, test, widen, narrow and
// print the id kinds (file id 36 bytes, folder key 16, MD5 16, SHA-1 20,
// note id 40), plus a unique-id generator and the bracketed list text.
// Raw pointers point at the first byte of a value of the kind's width.
// Any thread; no state.
#pragma once

#include <string>
#include <vector>

#include "corekit/corekit_export.h"
#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"
#include "win/filetime.h"

namespace Kore {

// A null source gives all zero.
COREKIT_API void CopyFileId(HashVal<36>& dest, const BYTE* src);
// Never faults on an unreadable source: the copy stops where the source
// cannot be read (the destination keeps what was written so far).
COREKIT_API void CopyFileId(BYTE* dest, const BYTE* src);
COREKIT_API void CopyFolderKey(HashVal<16>& dest, const BYTE* src);
// The length is accepted and not used: 16 bytes are copied.
COREKIT_API void CopyFolderKey(BYTE* dest, const BYTE* src, int len);
COREKIT_API void CopyFolderKey(BYTE* dest, const BYTE* src);
COREKIT_API void CopyMd5(BYTE* dest, const BYTE* src);
COREKIT_API void CopySha(BYTE* dest, const BYTE* src);
COREKIT_API void CopyNoteKey(BYTE* dest, const BYTE* src);

COREKIT_API void ResetFileId(BYTE* p);
COREKIT_API void ResetFolderKey(BYTE* p);
COREKIT_API void ResetMd5(BYTE* p);
COREKIT_API void ResetSha(BYTE* p);

COREKIT_API bool IsFileIdEqual(const BYTE* a, const BYTE* b);
COREKIT_API bool IsFolderIdEqual(const BYTE* a, const BYTE* b);
COREKIT_API bool IsMd5Equal(const BYTE* a, const BYTE* b);
COREKIT_API bool IsShaEqual(const BYTE* a, const BYTE* b);

COREKIT_API bool IsFileIdValid(const BYTE* p);
COREKIT_API bool IsFolderIdValid(const BYTE* p);
COREKIT_API bool IsMd5Valid(const BYTE* p);
COREKIT_API bool IsShaValid(const BYTE* p);
COREKIT_API bool IsNoteIdValid(const BYTE* p);

// The 16 key bytes followed by 20 zero bytes.
COREKIT_API HashVal<36> FolderKeyToFileId(const BYTE* folderKey);
// The first 16 bytes.
COREKIT_API HashVal<16> FileIdToFolderKey(const BYTE* fileId);

// Lower-case hexadecimal, two digits a byte; empty for a null pointer.
COREKIT_API COVStringW Md52String(const BYTE* md5);
COREKIT_API COVStringW Sha2String(const BYTE* sha);
COREKIT_API COVStringW ToString(const HashVal<16>& v);
COREKIT_API COVStringW ToString(const HashVal<20>& v);
// The 40 bytes as they are (zero bytes stay inside the string).
COREKIT_API std::string NoteIdToStdString(HashVal<40>& id);

// A new globally unique id in registry form ("{8-4-4-4-12}", upper case).
COREKIT_API COVStringW GetUniqueId();

COREKIT_API bool operator==(const FILETIME& a, const FILETIME& b);

// Strips '[' and ']' from both ends of each item (the items change) and
// appends "[item]" for each to out.
COREKIT_API void EncodeVectorToString(std::vector<COVStringW>& items, COVStringW& out);
// Appends the top-level bracketed items of text (inner brackets kept).
COREKIT_API void DecodeStringToVector(std::vector<COVStringW>& items, const COVStringW& text);

}  // namespace Kore
