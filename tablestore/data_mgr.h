// Kore::CDataMgr: base of host table managers whose tables share one
// process-wide connection (m_pRDBConntion), opened by the first Initialize
// and never closed by the class. No lock: owners serialise their use of the
// shared connection.
#pragma once

#include <sqlite3.h>

#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class TABLESTORE_API CDataMgr {
 public:
  // tableName must be a plain SQL identifier (letters, digits, '_');
  // operations on any other name fail.
  CDataMgr(const COVStringW& filePath, const COVStringW& tableName);
  virtual ~CDataMgr();
  CDataMgr(const CDataMgr&) = delete;
  CDataMgr& operator=(const CDataMgr&) = delete;

  // Implemented by the derived class: creates its tables.
  virtual int InitTables() = 0;

  // Open, then InitTables; non-zero on success.
  int Initialize();
  // Drops the table of this object's name; non-zero when that completes.
  int Reset();

  static sqlite3* GetSharedConnection() { return m_pRDBConntion; }

 protected:
  int m_bOpened;
  COVStringW m_strFilePath;
  COVStringW m_strFolder;
  COVStringW m_strTableName;
  static sqlite3* m_pRDBConntion;

 private:
  int Open();
};

}  // namespace Kore
