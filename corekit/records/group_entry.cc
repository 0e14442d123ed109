/*
 * Copies, moves and clears a picture group, leaving the work on each picture to _FileEntry.
 */
#include "corekit/records/group_entry.h"

GroupEntry::GroupEntry() : nGroupId(0), nCreateTime(0), nModifyTime(0), nPicCount(0) {}
// Delegates to the default constructor so the numbers are initialised before the assignment runs.
GroupEntry::GroupEntry(const GroupEntry& o) : GroupEntry() { *this = o; }
GroupEntry::GroupEntry(GroupEntry&& o) noexcept = default;
GroupEntry& GroupEntry::operator=(GroupEntry&& o) noexcept = default;
GroupEntry::~GroupEntry() = default;

GroupEntry& GroupEntry::operator=(const GroupEntry& o) {
  if (this == &o) return *this;
  nGroupId = o.nGroupId;
  strGroupName = o.strGroupName;
  nCreateTime = o.nCreateTime;
  nModifyTime = o.nModifyTime;
  nPicCount = o.nPicCount;
  vecFiles = o.vecFiles;  // element by element with _FileEntry's assignment
  return *this;
}

// nPicCount is a separate number, not derived from vecFiles, so both are cleared here.
void GroupEntry::Reset() {
  nGroupId = 0;
  strGroupName.Empty();
  nCreateTime = nModifyTime = 0;
  nPicCount = 0;
  vecFiles.clear();
}
