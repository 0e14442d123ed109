// Lists of _FileEntry as Mainstay arrays of extended images, and two small
// helpers that sit with them. Any thread, one at a time per array.
#pragma once

#include <vector>

#include "corekit/corekit_export.h"
#include "corekit/records/file_entry.h"
#include "mainstay/OVData.h"

namespace Kore {

// Appends one new buffer per entry, in order, each holding the entry's
// extended image (the array is not cleared first). 1, or 0 for a null
// array or when a buffer cannot be made or filled (entries appended before
// the failure stay).
COREKIT_API int EncodeFileEntryArray(std::vector<_FileEntry>& entries, IOVArray* array);
// Replaces entries with the entries decoded from the array's items, in item
// order. Items that are not buffers are left out; an item that is a buffer
// but not a well-formed extended image fails the call (0, entries
// untouched). 1, or 0 for a null array.
COREKIT_API int DecodeFileEntryArray(IOVArray* array, std::vector<_FileEntry>& entries);
// 1 when both texts are non-empty and equal.
COREKIT_API int IsVersionEqual(COVBSTR a, COVBSTR b);
// A hook for statistics; does nothing.
COREKIT_API void CheckStatInfo(IOVData* data);

}  // namespace Kore
