/*
 * Holds one connection to one file and lends derived managers cached statements on it. Initialize
 * opens it, creating the folder when needed, and ResetDataBase closes, deletes and opens again. If
 * opening fails m_pDB stays null, and Prepare then returns SQLITE_MISUSE.
 */
#include "tablestore/database_mgr.h"

#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/fs_paths.h"
#include "tablestore/sqlite_open.h"

namespace Kore {

DataBaseMgr::DataBaseMgr(const COVStringW& filePath)
    : m_bOpened(0), m_strFilePath(filePath), m_strFolder(TablestorePaths::FolderOf(filePath)), m_pDB(nullptr) {}

DataBaseMgr::~DataBaseMgr() = default;

int DataBaseMgr::Initialize() {
  m_bOpened = Open();
  return m_bOpened;
}

int DataBaseMgr::Open() {
  CAutoLock lock(m_lock);
  if (m_pDB) return 1;
  if (!TablestorePaths::FolderExists(m_strFolder) && !TablestorePaths::CreateFolderTree(m_strFolder)) return 0;
  m_pDB = SqliteOpen::OpenFile(m_strFilePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!m_pDB) return 0;
  SqliteOpen::ApplyPragmas(m_pDB, SqliteOpen::kSyncNormal);
  return 1;
}

int DataBaseMgr::Prepare(CDataBaseAdapter& adapter, const COVStringW& sql) {
  return adapter.Sqlite3Prepare(m_pDB, sql, &m_statements);
}

void DataBaseMgr::CloseConnection() {
  // The cached statements belong to this connection and must go first: sqlite3_close_v2 keeps a
  // connection alive while statements on it remain.
  m_statements.Clear();
  if (m_pDB) {
    sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
  }
}

int DataBaseMgr::ResetDataBase() {
  CAutoLock lock(m_lock);
  CloseConnection();
  TablestorePaths::DeleteDatabaseFiles(m_strFilePath);
  // Open finds m_pDB null here, so it really opens the file instead of returning early.
  m_bOpened = Open();
  return m_bOpened;
}

int DataBaseMgr::UnInit() {
  CAutoLock lock(m_lock);
  CloseConnection();
  return 1;
}

}  // namespace Kore
