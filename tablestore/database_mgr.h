// Kore::DataBaseMgr: one connection to one SQLite file; every statement on
// it runs under the manager's lock (recursive for its holder), so any thread
// may call it.
//
// The connection runs with the write-ahead log: a process that dies inside a
// transaction leaves the file as it was before the transaction began.
#pragma once

#include <sqlite3.h>

#include "corekit/thread/lock.h"
#include "mainstay/OVString.h"
#include "tablestore/statement_cache.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class CDataBaseAdapter;

class TABLESTORE_API DataBaseMgr {
 public:
  explicit DataBaseMgr(const COVStringW& filePath);
  // Does not close the connection: owners call UnInit first.
  virtual ~DataBaseMgr();
  DataBaseMgr(const DataBaseMgr&) = delete;
  DataBaseMgr& operator=(const DataBaseMgr&) = delete;

  // Non-zero when the connection is open.
  int Initialize();
  // Closes the connection, deletes the file and opens a new, empty one.
  int ResetDataBase();
  // Closes the connection; 1.
  int UnInit();

  const COVStringW& GetFilePath() const { return m_strFilePath; }
  sqlite3* GetConnection() const { return m_pDB; }
  CLock& GetLock() { return m_lock; }

 protected:
  int m_bOpened;
  COVStringW m_strFilePath;
  COVStringW m_strFolder;
  sqlite3* m_pDB;
  CLock m_lock;
  // Statements kept prepared on the connection; under m_lock.
  CStatementCache m_statements;

  // Prepares through the statement cache; call with m_lock held for the
  // adapter's whole life.
  int Prepare(CDataBaseAdapter& adapter, const COVStringW& sql);

 private:
  int Open();
  void CloseConnection();
};

}  // namespace Kore
