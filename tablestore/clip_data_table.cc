/*
 * Builds the SQL for the clip table and lets the file-record database manager run it. The
 * constructor creates the table if the manager already exists; otherwise Initialize has to be
 * called once it does. Loading and replacing go through the manager's clip methods, while the
 * delete by time and version prepares its own statement on the manager's connection and therefore
 * takes the manager's lock itself.
 */
#include "tablestore/clip_data_table.h"

#include "tablestore/database_adapter.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

ClipDataTable::ClipDataTable() : m_pFileDataBaseMgr(nullptr) {
  if (Mgr()) CreateTableInternal();
}

ClipDataTable::~ClipDataTable() = default;

CFileDataBaseMgr* ClipDataTable::Mgr() {
  // Fetched anew for each operation, so a pointer kept from an earlier call is not used after the
  // manager has gone.
  m_pFileDataBaseMgr = CFileDataBaseMgr::GetSingletonPtr();
  return m_pFileDataBaseMgr;
}

int ClipDataTable::Initialize() { return Mgr() ? CreateTableInternal() : 0; }

int ClipDataTable::CreateTableInternal() {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr) return 0;
  COVStringW sql;
  // An existing table is left as it is, so repeated calls do no harm. The creation time is unique:
  // two rows cannot share one.
  sql.Format(
      u"create table if not exists '%s'(Column_nClipDataId BIGINT, Column_nCreateTime BIGINT, "
      u"Column_strContent TEXT, Column_nContentType INT, Column_nVersion BIGINT, UNIQUE(Column_nCreateTime));",
      TABLE_CLIP_DATA);
  return mgr->Exec(sql);
}

int ClipDataTable::LoadClipData(std::vector<ClipDataItem>& items) {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr) return 0;
  COVStringW sql;
  sql.Format(u"select * from '%s' ", TABLE_CLIP_DATA);
  return mgr->GetClipData(sql, items);
}

int ClipDataTable::ReplaceClipData(const std::vector<ClipDataItem>& items) {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr || items.empty()) return 0;
  return mgr->ReplaceClipItems(TABLE_CLIP_DATA, items);
}

int ClipDataTable::UpdataClipData(const ClipDataItem& item) {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr) return 0;
  return mgr->ReplaceClipItem(TABLE_CLIP_DATA, item);
}

int ClipDataTable::DelClipData(int64_t createTime, int64_t version) {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr) return 0;
  COVStringW sql;
  sql.Format(u"delete from '%s' where %s=? and %s=?;", TABLE_CLIP_DATA, u"Column_nCreateTime", u"Column_nVersion");
  CAutoLock lock(mgr->GetLock());
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(mgr->GetConnection(), sql) != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(createTime) != SQLITE_OK || adapter.Sqlite3Bind(version) != SQLITE_OK) return 0;
  return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

int ClipDataTable::ClearClipData() {
  CFileDataBaseMgr* mgr = Mgr();
  if (!mgr) return 0;
  COVStringW sql;
  sql.Format(u"delete from '%s' ;", TABLE_CLIP_DATA);
  return mgr->Exec(sql);
}

}  // namespace Kore
