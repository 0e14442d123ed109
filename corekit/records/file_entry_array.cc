/*
 * Converts a list of entries to an array of buffers and back, one extended image per entry, using
 * the entry's own encoder and decoder.
 */
#include "corekit/records/file_entry_array.h"

namespace Kore {

int EncodeFileEntryArray(std::vector<_FileEntry>& entries, IOVArray* array) {
  if (!array) return 0;
  for (const _FileEntry& e : entries) {
    IOVBuffer* buf = nullptr;
    if (FAILED(Util::Data::CreateOVBuffer(&buf)) || !buf) return 0;
    bool ok = e.EncodeToOVBufferEx(buf) && SUCCEEDED(array->Append(buf));
    // Releases the local reference before the result is tested, so a failed append does not leak
    // the buffer.
    buf->Release();
    if (!ok) return 0;
  }
  return 1;
}

int DecodeFileEntryArray(IOVArray* array, std::vector<_FileEntry>& entries) {
  if (!array) return 0;
  // Collects into a local list, so a corrupt item halfway through leaves the caller's entries as
  // they were.
  std::vector<_FileEntry> decoded;
  const UINT count = array->GetCount();
  decoded.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    IOVBuffer* buf = nullptr;
    if (FAILED(array->GetAt(i, &buf)) || !buf) continue;
    _FileEntry e;
    int ok = e.DecodeFromBSTREx(buf);
    buf->Release();
    if (!ok) return 0;  // a corrupt image is not dropped silently
    decoded.push_back(e);
  }
  entries = decoded;
  return 1;
}

int IsVersionEqual(COVBSTR a, COVBSTR b) {
  if (a.IsEmpty() || b.IsEmpty()) return 0;
  return a == b ? 1 : 0;
}

void CheckStatInfo(IOVData* /*data*/) {}

}  // namespace Kore
