/*
 * Stores a work list of folders as database rows keyed by the folder key. Initialize borrows the
 * file database singleton and must run first; until then the writers return 1 without writing and
 * Load returns nothing. Table names are formatted into the statements and values are bound, while
 * execution is left to the database manager.
 */
#include "tablestore/full_sync_folder_info_mgr.h"

#include "tablestore/database_adapter.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

namespace {
constexpr const char16_t* kTable = u"Table_FullSyncTmpDirsInfo";
}  // namespace

CFullSyncFolderInfoMgr::CFullSyncFolderInfoMgr() = default;
CFullSyncFolderInfoMgr::~CFullSyncFolderInfoMgr() = default;

int CFullSyncFolderInfoMgr::Initialize() {
  m_pDB = CFileDataBaseMgr::GetSingletonPtr();
  if (!m_pDB) return 0;
  CreateTableInternal();
  return 1;
}

int CFullSyncFolderInfoMgr::UnInit() {
  m_pDB = nullptr;
  return 1;
}

int CFullSyncFolderInfoMgr::CreateTableInternal() {
  if (!m_pDB) return 1;
  COVStringW sql;
  sql.Format(u"create table if not exists %s(cFolderKey BLOB primary key, strFolderName TEXT, nLevel INT);", kTable);
  return m_pDB->Exec(sql);
}

int CFullSyncFolderInfoMgr::AddDirsInfo(const BYTE* folderKey, const COVStringW& folderName, int level) {
  if (!m_pDB) return 1;
  COVStringW sql;
  // The folder key is the primary key, so a second add overwrites the name and level.
  // UpdateDirsInfoLevel relies on this and therefore needs the name as well.
  sql.Format(u"replace into %s(cFolderKey, strFolderName, nLevel) values(?,?,?);", kTable);
  return m_pDB->ExecBound(sql, [&](CDataBaseAdapter& a) {
    return a.Sqlite3BindFolderID(folderKey) == SQLITE_OK && a.Sqlite3Bind(folderName) == SQLITE_OK &&
           a.Sqlite3Bind(static_cast<int32_t>(level)) == SQLITE_OK;
  });
}

int CFullSyncFolderInfoMgr::UpdateDirsInfoLevel(const BYTE* folderKey, const COVStringW& folderName, int level) {
  return AddDirsInfo(folderKey, folderName, level);
}

int CFullSyncFolderInfoMgr::RemoveDirsInfo(const BYTE* folderKey) {
  if (!m_pDB) return 1;
  COVStringW sql;
  sql.Format(u"delete from %s where cFolderKey=?;", kTable);
  return m_pDB->ExecBytes(sql, folderKey, 16);
}

std::vector<tagDirsInfoItem> CFullSyncFolderInfoMgr::Load() {
  std::vector<tagDirsInfoItem> items;
  if (!m_pDB) return items;
  COVStringW columns;
  GetDirsInfoColumn(columns);
  COVStringW sql;
  sql.Format(u"select %s from %s;", columns.GetString(), kTable);
  m_pDB->GetFullSyncDirsInfoFromCache(sql, items);
  return items;
}

int CFullSyncFolderInfoMgr::GetDirsInfoColumn(COVStringW& columns) {
  // The order must match the reads in GetFullSyncDirsInfoFromCache: key, name, level.
  columns = u"cFolderKey,strFolderName,nLevel";
  return 1;
}

}  // namespace Kore
