// Transfer task records and the upload key record. Owned by the caller.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"

struct COREKIT_API TransferRecordItem {
  HashVal<16> cFolderKey1;
  HashVal<16> cFolderKey2;
  HashVal<36> cFileId;
  COVStringW strName;
  COVStringW strText;
  int64_t nValue64;
  int32_t nValue1;
  int32_t nValue2;
  int32_t nValue3;
  int32_t nValue4;
  int32_t bFlag;
  int32_t nValue5;

  TransferRecordItem();
  TransferRecordItem(const TransferRecordItem& o);
  TransferRecordItem(TransferRecordItem&& o) noexcept;  // takes the texts over
  ~TransferRecordItem();
  TransferRecordItem& operator=(const TransferRecordItem& o);
  TransferRecordItem& operator=(TransferRecordItem&& o) noexcept;
  // cFileId, cFolderKey1 and strName equal.
  bool operator==(const TransferRecordItem& o) const;
  void Reset();
};

struct COREKIT_API UpLoadFileInfo {
  HashVal<16> cKey;
  int32_t nValueA;
  int32_t nValueB;

  UpLoadFileInfo();
  // key: 16 bytes, or null for zero.
  UpLoadFileInfo(const BYTE* key, int32_t valueA, int32_t valueB);
  UpLoadFileInfo(const UpLoadFileInfo& o);
  UpLoadFileInfo(UpLoadFileInfo&& o) noexcept;
  ~UpLoadFileInfo();
  UpLoadFileInfo& operator=(const UpLoadFileInfo& o);
  UpLoadFileInfo& operator=(UpLoadFileInfo&& o) noexcept;
  // cKey and nValueA equal (nValueB ignored).
  bool operator==(const UpLoadFileInfo& o) const;
  // cKey in memcmp order, then nValueA as signed.
  bool operator<(const UpLoadFileInfo& o) const;
};
