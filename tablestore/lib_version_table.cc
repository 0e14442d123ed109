/*
 * Caches one version record per library in a map and writes changes through to a table. Init finds
 * the database, creates the table and fills the map, so it must come before the updates, which
 * otherwise return 1 and change nothing. An update changes the map under m_lock, copies the record
 * out and writes that copy, while GetLibVersion touches only the map.
 */
#include "tablestore/lib_version_table.h"

#include <vector>

#include "corekit/records/folder_records.h"
#include "tablestore/database_adapter.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

namespace {
constexpr const char16_t* kTable = u"LibFilesVersionV0_5";
}  // namespace

CLibVersionTable::CLibVersionTable() = default;
CLibVersionTable::~CLibVersionTable() = default;

int CLibVersionTable::Init() {
  m_pDB = CFileDataBaseMgr::GetSingletonPtr();
  if (!m_pDB) return 0;
  CreateTableInternal();
  LoadData();
  return 1;
}

int CLibVersionTable::UnInit() {
  CAutoLock hold(m_lock);
  m_versions.clear();
  m_pDB = nullptr;
  return 1;
}

int CLibVersionTable::CreateTableInternal() {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"create table if not exists %s(nLIBID INT primary key, ServerVersion_Str TEXT, nOldDataComplete INT);",
             kTable);
  return m_pDB->Exec(sql);
}

int CLibVersionTable::LoadData() {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"select nLIBID, ServerVersion_Str, nOldDataComplete from %s;", kTable);
  std::vector<tagLibVersion> rows;
  // The query runs before m_lock is taken, so readers of the map do not wait for it. Loaded rows
  // overwrite matching entries and leave others in place.
  int rc = m_pDB->ExecDirsDB(sql, rows);
  CAutoLock hold(m_lock);
  for (const tagLibVersion& row : rows) {
    Version& v = m_versions[row.nLIBID];
    v.text = row.strServerVersion;
    v.oldDataComplete = row.nOldDataComplete;
  }
  return rc;
}

int CLibVersionTable::GetLibVersion(int libId, COVStringW& version, int& oldDataComplete) {
  CAutoLock hold(m_lock);
  auto it = m_versions.find(libId);
  if (it == m_versions.end()) return 0;
  version = it->second.text;
  oldDataComplete = it->second.oldDataComplete;
  return 1;
}

int CLibVersionTable::Write(int libId, const Version& v) {
  if (libId == kMemoryOnlyLib) return 1;
  COVStringW sql;
  sql.Format(u"replace into %s(nLIBID, ServerVersion_Str, nOldDataComplete) values(?,?,?);", kTable);
  return m_pDB->ExecBound(sql, [&](CDataBaseAdapter& a) {
    return a.Sqlite3Bind(static_cast<int32_t>(libId)) == SQLITE_OK && a.Sqlite3Bind(v.text) == SQLITE_OK &&
           a.Sqlite3Bind(static_cast<int32_t>(v.oldDataComplete)) == SQLITE_OK;
  });
}

int CLibVersionTable::UpdateLibVersion(int libId, const COVStringW& version) {
  if (!m_pDB) return 1;
  Version v;
  {
    CAutoLock hold(m_lock);
    // A missing record is created here with flag 0. The whole record is copied out because the
    // statement replaces the full row: a new library 7 with text "12" writes 7, "12", 0.
    Version& entry = m_versions[libId];
    entry.text = version;
    v = entry;
  }
  return Write(libId, v);
}

int CLibVersionTable::UpdateOldDataComplete(int libId, int oldDataComplete) {
  if (!m_pDB) return 1;
  Version v;
  {
    CAutoLock hold(m_lock);
    Version& entry = m_versions[libId];
    entry.oldDataComplete = oldDataComplete;
    v = entry;
  }
  return Write(libId, v);
}

void CLibVersionTable::DeleteLib(int libId) {
  {
    CAutoLock hold(m_lock);
    // An unknown library ends here, without a statement.
    if (m_versions.find(libId) == m_versions.end()) return;
  }
  if (m_pDB) {
    COVStringW sql;
    sql.Format(u"delete from %s where nLIBID=?;", kTable);
    m_pDB->ExecInt(sql, libId);
  }
  CAutoLock hold(m_lock);
  // Erasing by key does nothing if another thread removed the entry while the lock was free.
  m_versions.erase(libId);
}

int CLibVersionTable::DeleteAll() {
  if (m_pDB) {
    COVStringW sql;
    sql.Format(u"delete from %s;", kTable);
    m_pDB->Exec(sql);
  }
  CAutoLock hold(m_lock);
  m_versions.clear();
  return 1;
}

}  // namespace Kore
