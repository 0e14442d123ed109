/*
 * Implements copying, resetting and comparing for the transfer record and the upload key record.
 * Comparisons use only the identifying fields, so equal records may still differ in the others.
 */
#include "corekit/records/transfer_records.h"

#include <cstring>

// ---- TransferRecordItem ----

TransferRecordItem::TransferRecordItem() { Reset(); }
TransferRecordItem::TransferRecordItem(const TransferRecordItem& o) : TransferRecordItem() { *this = o; }
TransferRecordItem::TransferRecordItem(TransferRecordItem&& o) noexcept = default;
TransferRecordItem& TransferRecordItem::operator=(TransferRecordItem&& o) noexcept = default;
TransferRecordItem::~TransferRecordItem() = default;

// The copy constructor runs this and then copy assignment, so a new field belongs in both.
void TransferRecordItem::Reset() {
  cFolderKey1.Reset();
  cFolderKey2.Reset();
  cFileId.Reset();
  strName.Empty();
  strText.Empty();
  nValue64 = 0;
  nValue1 = nValue2 = nValue3 = nValue4 = 0;
  bFlag = 0;
  nValue5 = 0;
}

TransferRecordItem& TransferRecordItem::operator=(const TransferRecordItem& o) {
  if (this == &o) return *this;
  cFolderKey1 = o.cFolderKey1;
  cFolderKey2 = o.cFolderKey2;
  cFileId = o.cFileId;
  strName = o.strName;
  strText = o.strText;
  nValue64 = o.nValue64;
  nValue1 = o.nValue1;
  nValue2 = o.nValue2;
  nValue3 = o.nValue3;
  nValue4 = o.nValue4;
  bFlag = o.bFlag;
  nValue5 = o.nValue5;
  return *this;
}

bool TransferRecordItem::operator==(const TransferRecordItem& o) const {
  // cFolderKey2 takes no part: records that differ only there are equal.
  return cFileId == o.cFileId && cFolderKey1 == o.cFolderKey1 && strName == o.strName;
}

// ---- UpLoadFileInfo ----

UpLoadFileInfo::UpLoadFileInfo() : nValueA(1), nValueB(0) {}
UpLoadFileInfo::UpLoadFileInfo(const BYTE* key, int32_t valueA, int32_t valueB)
    : cKey(key), nValueA(valueA), nValueB(valueB) {}
UpLoadFileInfo::UpLoadFileInfo(const UpLoadFileInfo& o) = default;
UpLoadFileInfo::UpLoadFileInfo(UpLoadFileInfo&& o) noexcept = default;
UpLoadFileInfo::~UpLoadFileInfo() = default;
UpLoadFileInfo& UpLoadFileInfo::operator=(const UpLoadFileInfo& o) = default;
UpLoadFileInfo& UpLoadFileInfo::operator=(UpLoadFileInfo&& o) noexcept = default;

bool UpLoadFileInfo::operator==(const UpLoadFileInfo& o) const {
  return cKey == o.cKey && nValueA == o.nValueA;
}

bool UpLoadFileInfo::operator<(const UpLoadFileInfo& o) const {
  // Covers the full 16-byte key, comparing bytes as unsigned, so 0x7F sorts before 0x80.
  int c = std::memcmp(cKey.data, o.cKey.data, 16);
  if (c != 0) return c < 0;
  // Ordering uses the same two fields as ==, so neither record is less than the other exactly when
  // they are equal. An ordered set would therefore treat records differing only in nValueB as
  // duplicates.
  return nValueA < o.nValueA;
}
