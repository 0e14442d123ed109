// Folder-table bookkeeping records, one row each of a local database table.
// Owned by the caller.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"

// A folder's key, name and level. It is the only record here with comparisons, so it can be sorted
// or searched by key.
struct COREKIT_API tagDirsInfoItem {
  HashVal<16> cFolderKey;
  COVStringW strFolderName;
  int32_t nLevel;

  tagDirsInfoItem();
  tagDirsInfoItem(const tagDirsInfoItem& o);
  tagDirsInfoItem(tagDirsInfoItem&& o) noexcept;  // takes the name over
  ~tagDirsInfoItem();
  tagDirsInfoItem& operator=(const tagDirsInfoItem& o);
  tagDirsInfoItem& operator=(tagDirsInfoItem&& o) noexcept;
  // By cFolderKey only.
  bool operator==(const tagDirsInfoItem& o) const;
  // Bytewise order of the key, consistent with operator==, so sorted containers treat rows with
  // one key as duplicates.
  bool operator<(const tagDirsInfoItem& o) const;
  void Reset();
};

// Ties a folder key to a table name and a second name. A new record has a zero key and empty
// texts.
struct COREKIT_API tagDirsTablesInfo {
  HashVal<16> cFolderKey;
  COVStringW strTableName;
  COVStringW strName;

  tagDirsTablesInfo();
  tagDirsTablesInfo(const tagDirsTablesInfo& o);
  tagDirsTablesInfo(tagDirsTablesInfo&& o) noexcept;
  ~tagDirsTablesInfo();
  tagDirsTablesInfo& operator=(const tagDirsTablesInfo& o);
  tagDirsTablesInfo& operator=(tagDirsTablesInfo&& o) noexcept;
  void Reset();
};

// The server version text held for one folder, with a completeness number that starts at 0.
struct COREKIT_API tagFolderVersion {
  HashVal<16> cFolderKey;
  COVStringW strServerVersion;
  int32_t nOldDataComplete;

  tagFolderVersion();
  tagFolderVersion(const tagFolderVersion& o);
  tagFolderVersion(tagFolderVersion&& o) noexcept;
  ~tagFolderVersion();
  tagFolderVersion& operator=(const tagFolderVersion& o);
  tagFolderVersion& operator=(tagFolderVersion&& o) noexcept;
  void Reset();
};

// The counterpart of tagFolderVersion for a library: the row is identified by the number nLIBID
// instead of a folder key.
struct COREKIT_API tagLibVersion {
  int32_t nLIBID;
  COVStringW strServerVersion;
  int32_t nOldDataComplete;

  tagLibVersion();
  tagLibVersion(const tagLibVersion& o);
  tagLibVersion(tagLibVersion&& o) noexcept;
  ~tagLibVersion();
  tagLibVersion& operator=(const tagLibVersion& o);
  tagLibVersion& operator=(tagLibVersion&& o) noexcept;
  void Reset();
};
