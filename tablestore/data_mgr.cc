/*
 * Gives table managers a common start: Initialize runs Open and, only when that succeeds, the
 * derived InitTables, with the last result kept in m_bOpened. The connection is static, so the
 * first object to open one settles the file for all later objects, and Reset drops a single table
 * through it.
 */
#include "tablestore/data_mgr.h"

#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/fs_paths.h"
#include "tablestore/sqlite_open.h"
#include "tablestore/table_names.h"

namespace Kore {

sqlite3* CDataMgr::m_pRDBConntion = nullptr;

CDataMgr::CDataMgr(const COVStringW& filePath, const COVStringW& tableName)
    : m_bOpened(0),
      m_strFilePath(filePath),
      m_strFolder(TablestorePaths::FolderOf(filePath)),
      m_strTableName(tableName) {}

CDataMgr::~CDataMgr() = default;

int CDataMgr::Open() {
  // With a connection present, this object's own m_strFilePath is not looked at.
  if (m_pRDBConntion) return 1;
  if (!TablestorePaths::FolderExists(m_strFolder) && !TablestorePaths::CreateFolderTree(m_strFolder)) return 0;
  m_pRDBConntion = SqliteOpen::OpenFile(m_strFilePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!m_pRDBConntion) return 0;
  return SqliteOpen::ApplyPragmas(m_pRDBConntion, SqliteOpen::kSyncOff) == SQLITE_OK ? 1 : 0;
}

int CDataMgr::Initialize() {
  m_bOpened = Open();
  if (!m_bOpened) return 0;
  m_bOpened = InitTables();
  return m_bOpened;
}

int CDataMgr::Reset() {
  // A table name cannot be bound as a parameter and goes into the SQL text, so it is checked
  // before Format.
  if (!TableNames::IsPlainIdentifier(m_strTableName)) {
    TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"Reset refused, table name is not plain: %s", m_strTableName.GetString());
    return 0;
  }
  COVStringW sql;
  sql.Format(u"drop table if exists '%s';", m_strTableName.GetString());
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(m_pRDBConntion, sql) != SQLITE_OK) return 0;
  return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

}  // namespace Kore
