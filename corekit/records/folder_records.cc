/*
 * Implements construction, copying, moving and clearing for four small table-row records. They
 * hold no pointers or shared state, so copying works member by member, written out for
 * tagDirsInfoItem and defaulted for the others. The special members are defined here rather than
 * in the header, so the library holds their code. Unlike _FileEntry::Reset, the Reset methods here
 * also empty the texts.
 */
#include "corekit/records/folder_records.h"

// ---- tagDirsInfoItem ----

tagDirsInfoItem::tagDirsInfoItem() : nLevel(0) {}
// Written out by hand, as is the copy assignment below: a new member must be added to both or
// copies will lose it.
tagDirsInfoItem::tagDirsInfoItem(const tagDirsInfoItem& o)
    : cFolderKey(o.cFolderKey), strFolderName(o.strFolderName), nLevel(o.nLevel) {}
tagDirsInfoItem::tagDirsInfoItem(tagDirsInfoItem&& o) noexcept = default;
tagDirsInfoItem& tagDirsInfoItem::operator=(tagDirsInfoItem&& o) noexcept = default;
tagDirsInfoItem::~tagDirsInfoItem() = default;
tagDirsInfoItem& tagDirsInfoItem::operator=(const tagDirsInfoItem& o) {
  if (this == &o) return *this;
  cFolderKey = o.cFolderKey;
  strFolderName = o.strFolderName;
  nLevel = o.nLevel;
  return *this;
}
// Name and level play no part: two rows with the same key are equal even if their names differ,
// and neither sorts before the other.
bool tagDirsInfoItem::operator==(const tagDirsInfoItem& o) const { return cFolderKey == o.cFolderKey; }
bool tagDirsInfoItem::operator<(const tagDirsInfoItem& o) const { return cFolderKey < o.cFolderKey; }
void tagDirsInfoItem::Reset() {
  cFolderKey.Reset();
  strFolderName.Empty();
  nLevel = 0;
}

// ---- tagDirsTablesInfo ----

tagDirsTablesInfo::tagDirsTablesInfo() = default;
tagDirsTablesInfo::tagDirsTablesInfo(const tagDirsTablesInfo& o) = default;
tagDirsTablesInfo::tagDirsTablesInfo(tagDirsTablesInfo&& o) noexcept = default;
tagDirsTablesInfo::~tagDirsTablesInfo() = default;
tagDirsTablesInfo& tagDirsTablesInfo::operator=(const tagDirsTablesInfo& o) = default;
tagDirsTablesInfo& tagDirsTablesInfo::operator=(tagDirsTablesInfo&& o) noexcept = default;
// Brings the record back to its freshly constructed state; the constructor needs no initialisers
// because there are no plain numbers here.
void tagDirsTablesInfo::Reset() {
  cFolderKey.Reset();
  strTableName.Empty();
  strName.Empty();
}

// ---- tagFolderVersion ----

tagFolderVersion::tagFolderVersion() : nOldDataComplete(0) {}
tagFolderVersion::tagFolderVersion(const tagFolderVersion& o) = default;
tagFolderVersion::tagFolderVersion(tagFolderVersion&& o) noexcept = default;
tagFolderVersion::~tagFolderVersion() = default;
tagFolderVersion& tagFolderVersion::operator=(const tagFolderVersion& o) = default;
tagFolderVersion& tagFolderVersion::operator=(tagFolderVersion&& o) noexcept = default;
void tagFolderVersion::Reset() {
  cFolderKey.Reset();
  strServerVersion.Empty();
  nOldDataComplete = 0;
}

// ---- tagLibVersion ----

tagLibVersion::tagLibVersion() : nLIBID(0), nOldDataComplete(0) {}
tagLibVersion::tagLibVersion(const tagLibVersion& o) = default;
tagLibVersion::tagLibVersion(tagLibVersion&& o) noexcept = default;
tagLibVersion::~tagLibVersion() = default;
tagLibVersion& tagLibVersion::operator=(const tagLibVersion& o) = default;
tagLibVersion& tagLibVersion::operator=(tagLibVersion&& o) noexcept = default;
// The library id is cleared as well, so it must be set again before the record is reused.
void tagLibVersion::Reset() {
  nLIBID = 0;
  strServerVersion.Empty();
  nOldDataComplete = 0;
}
