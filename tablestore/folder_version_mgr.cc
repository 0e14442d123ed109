/*
 * Keeps a version text and an old-data-complete flag for each folder, in a map backed by a
 * database table. Lookups use the map alone, so Init has to load the table first. Updates change
 * the map under m_lock and write a copy to the table after releasing it. The object registers
 * itself as the folder-version hooks, through which folders can also be reset or deleted.
 */
#include "tablestore/folder_version_mgr.h"

#include <vector>

#include "corekit/records/folder_records.h"
#include "corekit/util/format.h"
#include "tablestore/database_adapter.h"
#include "tablestore/dirs_db_data_mgr.h"

namespace Kore {

namespace {

constexpr const char16_t* kTable = u"FolderVersionV0_1";

std::string KeyText(const BYTE* folderKey) { return ByteToString(folderKey, 16).ToUtf8(); }

}  // namespace

CFolderVersionMgr::CFolderVersionMgr() { SetFolderVersionHooks(this); }

CFolderVersionMgr::~CFolderVersionMgr() {
  // The slot is cleared only if it still holds this object, so a manager registered later stays in
  // place.
  if (GetFolderVersionHooks() == this) SetFolderVersionHooks(nullptr);
}

int CFolderVersionMgr::Init() {
  // The directories database must already exist; otherwise Init gives 0 and can be called again
  // later.
  m_pDB = CDirsDBDataMgr::GetSingletonPtr();
  if (!m_pDB) return 0;
  CreateTableInternal();
  LoadData();
  return 1;
}

int CFolderVersionMgr::UnInit() {
  CAutoLock hold(m_lock);
  m_versions.clear();
  // From here on the update methods return 1 without storing anything.
  m_pDB = nullptr;
  return 1;
}

int CFolderVersionMgr::CreateTableInternal() {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"create table if not exists %s(cFolderKey BLOB primary key, ServerVersion_Str TEXT, "
             u"nOldDataComplete INT);",
             kTable);
  return m_pDB->Exec(sql);
}

int CFolderVersionMgr::LoadData() {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"select cFolderKey, ServerVersion_Str, nOldDataComplete from %s;", kTable);
  std::vector<tagFolderVersion> rows;
  // The query runs before m_lock is taken, so the two locks are not nested.
  int rc = m_pDB->ExecDirsDB(sql, rows);
  CAutoLock hold(m_lock);
  for (const tagFolderVersion& row : rows) {
    // Rows are merged: a loaded row overwrites the entry of its folder, and entries without a row
    // stay.
    Version& v = m_versions[KeyText(row.cFolderKey.bytes())];
    v.text = row.strServerVersion;
    v.oldDataComplete = row.nOldDataComplete;
  }
  return rc;
}

int CFolderVersionMgr::GetFolderVersion(const BYTE* folderKey, COVStringW& version, int& oldDataComplete) {
  CAutoLock hold(m_lock);
  auto it = m_versions.find(KeyText(folderKey));
  // For an unknown folder both outputs keep their values.
  if (it == m_versions.end()) return 0;
  version = it->second.text;
  oldDataComplete = it->second.oldDataComplete;
  return 1;
}

int CFolderVersionMgr::Write(const BYTE* folderKey, const Version& v) {
  COVStringW sql;
  // The whole row is replaced, so both fields must be given even when only one changed. Callers
  // check m_pDB beforehand.
  sql.Format(u"replace into %s(cFolderKey, ServerVersion_Str, nOldDataComplete) values(?,?,?);", kTable);
  return m_pDB->ExecBound(sql, [&](CDataBaseAdapter& a) {
    return a.Sqlite3BindFolderID(folderKey) == SQLITE_OK && a.Sqlite3Bind(v.text) == SQLITE_OK &&
           a.Sqlite3Bind(static_cast<int32_t>(v.oldDataComplete)) == SQLITE_OK;
  });
}

int CFolderVersionMgr::UpdateFolderVersion(const BYTE* folderKey, const COVStringW& version) {
  if (!m_pDB) return 1;
  Version v;
  {
    CAutoLock hold(m_lock);
    // Creates the entry if the folder is new; the flag of a known folder is kept.
    Version& entry = m_versions[KeyText(folderKey)];
    entry.text = version;
    // The copy lets Write run without m_lock. Holding it there would nest the database lock inside
    // it, and a hook call arriving with the database lock held could then deadlock.
    v = entry;
  }
  return Write(folderKey, v);
}

int CFolderVersionMgr::UpdateOldDataComplete(const BYTE* folderKey, int oldDataComplete) {
  if (!m_pDB) return 1;
  Version v;
  {
    CAutoLock hold(m_lock);
    Version& entry = m_versions[KeyText(folderKey)];
    entry.oldDataComplete = oldDataComplete;
    v = entry;
  }
  return Write(folderKey, v);
}

void CFolderVersionMgr::ResetFolderVersion(const BYTE* folderKey) {
  if (!m_pDB) return;
  Version v;
  {
    CAutoLock hold(m_lock);
    // A default Version overwrites both fields and adds the folder if it was unknown.
    m_versions[KeyText(folderKey)] = v;
  }
  Write(folderKey, v);
}

void CFolderVersionMgr::DeleteFolder(const BYTE* folderKey) {
  const std::string key = KeyText(folderKey);
  {
    CAutoLock hold(m_lock);
    // An unknown folder costs no database statement.
    if (m_versions.find(key) == m_versions.end()) return;
  }
  if (m_pDB) {
    COVStringW sql;
    sql.Format(u"delete from %s where cFolderKey=?;", kTable);
    m_pDB->ExecBytes(sql, folderKey, 16);
  }
  CAutoLock hold(m_lock);
  // Erased by key, not by an iterator kept from above, because the map may have changed while the
  // lock was free.
  m_versions.erase(key);
}

void CFolderVersionMgr::DeleteAll() { DeleteAllVersions(); }

int CFolderVersionMgr::DeleteAllVersions() {
  if (m_pDB) {
    COVStringW sql;
    sql.Format(u"delete from %s;", kTable);
    m_pDB->Exec(sql);
  }
  CAutoLock hold(m_lock);
  // The map is emptied even when there is no database.
  m_versions.clear();
  return 1;
}

}  // namespace Kore
