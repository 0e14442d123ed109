// GroupEntry: one picture group with its pictures. Owned by the caller,
// which owns the vector of entries it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "corekit/corekit_export.h"
#include "corekit/records/file_entry.h"

struct COREKIT_API GroupEntry {
  int32_t nGroupId;
  COVStringW strGroupName;
  int64_t nCreateTime;
  int64_t nModifyTime;
  int32_t nPicCount;
  std::vector<_FileEntry> vecFiles;

  GroupEntry();
  GroupEntry(const GroupEntry& o);
  // Moves take the name and the pictures over.
  GroupEntry(GroupEntry&& o) noexcept;
  ~GroupEntry();
  GroupEntry& operator=(const GroupEntry& o);
  GroupEntry& operator=(GroupEntry&& o) noexcept;
  // Zeroes the numbers, empties the name, destroys the pictures (the vector
  // keeps its capacity).
  void Reset();
};
