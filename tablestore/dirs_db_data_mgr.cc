/*
 * Keeps the entries of each folder in a table of that folder's own, whose name CDirsTableNameMgr
 * supplies for the folder key. Replace, ReplaceOnMove and Delete keep three things in step: the
 * rows, the name manager's records and, on deletion, the folder version hooks. Table names cannot
 * be bound, so they must pass IsFolderTableName before they enter SQL text, while values are
 * bound. The same connection also serves the list of folder tables and the folder versions, read
 * through the two ExecDirsDB overloads.
 */
#include "tablestore/dirs_db_data_mgr.h"

#include <cstring>

#include "corekit/records/ids.h"
#include "corekit/util/format.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/dirs_table_name_mgr.h"
#include "tablestore/folder_version_hooks.h"
#include "tablestore/table_names.h"

namespace Kore {

namespace {
// A null pointer counts as all zero, so callers turn away a missing id and a blank one with a
// single test.
bool AllZero(const BYTE* p, size_t n) {
  if (!p) return true;
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
}  // namespace

CDirsDBDataMgr::CDirsDBDataMgr(const COVStringW& filePath) : CFileDataBaseAPI(filePath) {}

CDirsDBDataMgr::~CDirsDBDataMgr() = default;

// An empty result means no name manager, an unknown folder or a refused name. folderName is
// written only on success.
COVStringW CDirsDBDataMgr::TableOf(const BYTE* folderKey, COVStringW* folderName) {
  CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr();
  COVStringW table, name;
  if (!names || !names->GetFolderTableName(folderKey, table, name)) return COVStringW();
  if (!TableNames::IsFolderTableName(table)) return COVStringW();
  if (folderName) *folderName = name;
  return table;
}

// Returns 1 on every path, so the result does not tell whether a row was written; a missing table
// shows up only in the log.
int CDirsDBDataMgr::Replace(_FileEntry& entry) {
  CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr();
  if (!names) return 1;
  // The parent is made known before the lookup that follows asks for its table. Its name is passed
  // empty here.
  names->Add(entry.cParentFolderKey.bytes(), COVStringW());
  COVStringW table;
  if (names->IsFolderTableExist(entry.cParentFolderKey.bytes(), 1)) table = TableOf(entry.cParentFolderKey.bytes());
  if (!table.IsEmpty()) {
    ReplaceData(entry, table);
  } else {
    TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"ERROR!! table name is empty tablename:%s",
           ByteToString(entry.cFileId.bytes(), 36).GetString());
  }
  // A folder is a row in its parent's table and also a record of its own in the name manager. This
  // call gives that record the real name; UpdateFolderModifyTime and UpdateGrandParentKey do
  // nothing for a folder whose name is empty.
  if (entry.bFolder) names->Add(entry.cFileId.bytes(), entry.strName);
  return 1;
}

int CDirsDBDataMgr::ReplaceOnMove(_FileEntry& entry, const BYTE* previousParentKey) {
  if (!CDirsTableNameMgr::GetSingletonPtr()) return 1;
  // The old row sits in another table, where a replace into the new one cannot reach it. The order
  // matters for folders: Delete also removes the folder from the name manager, and Replace then
  // adds it again. The other way round, the fresh record would be lost.
  if (previousParentKey && IsFolderIdValid(previousParentKey)) Delete(entry.cFileId.bytes(), previousParentKey);
  Replace(entry);
  return 1;
}

int CDirsDBDataMgr::Delete(const BYTE* fileId, const BYTE* parentKey) {
  CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr();
  if (names) {
    // A folder's id starts with its key.
    if (names->IsFolderTableExist(fileId, 0)) names->DeleteFolder(fileId);
    // When the parent has no table, TableOf returns an empty string and DeleteData stops before
    // any SQL.
    DeleteData(fileId, TableOf(parentKey));
  }
  // Called for plain files as well, and also when there is no name manager.
  if (IFolderVersionHooks* versions = GetFolderVersionHooks()) versions->DeleteFolder(fileId);
  return 1;
}

int CDirsDBDataMgr::DeleteAll() {
  if (CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr()) names->DeleteAll();
  if (IFolderVersionHooks* versions = GetFolderVersionHooks()) versions->DeleteAll();
  return 1;
}

int CDirsDBDataMgr::ReplaceData(const _FileEntry& entry, const COVStringW& tableName) {
  if (!TableNames::IsFolderTableName(tableName)) return 0;
  if (!IsWritableEntry(entry)) return 0;
  COVStringW sql;
  // The statement names no columns, so values go in by the table's column order, and the number of
  // placeholders must agree with the 22 given to BindDiskValues.
  sql.Format(u"replace into '%s' values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", tableName.GetString());
  // Declared before the adapter on purpose of order: locals are destroyed in reverse, so the
  // statement returns to the shared cache while the lock is still held. The other methods here
  // keep the same order.
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  if (!BindDiskValues(a, entry, 22)) return 0;
  return a.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

int CDirsDBDataMgr::DeleteData(const BYTE* fileId, const COVStringW& tableName) {
  if (tableName.IsEmpty() || AllZero(fileId, 36)) return 0;
  if (!TableNames::IsFolderTableName(tableName)) return 0;
  COVStringW sql;
  sql.Format(u"delete from '%s' where %s=?;", tableName.GetString(), u"cFileId");
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindFileID(fileId) != SQLITE_OK) return 0;
  return StepOnce(a);
}

// A missing table, a failed query and a folder without children all give an empty vector, so the
// caller cannot tell them apart by the result.
std::vector<_FileEntry> CDirsDBDataMgr::GetChildrenByParent(const BYTE* folderKey) {
  std::vector<_FileEntry> entries;
  COVStringW table = TableOf(folderKey);
  if (table.IsEmpty()) {
    TS_LOG(0, 1, TABLESTORE_LOG_TAG,
           u"\u5f88\u5c34\u5c2c\uff0c\u7236\u76ee\u5f55\u7684tablename\u5c45\u7136\u4e3a\u7a7a\uff0c"
           u"GetChildrenByParent folderid:%s",
           ByteToString(folderKey, 16).GetString());
    return entries;
  }
  COVStringW sql;
  sql.Format(u"select * from '%s' where %s=?;", table.GetString(), u"cParentFolderKey");
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindFolderID(folderKey) != SQLITE_OK) return entries;
  GetFileEntryFromdbAdapter(a, entries);
  return entries;
}

int CDirsDBDataMgr::GetFileEntryByParentAndFileId(const BYTE* parentKey, const BYTE* fileId, _FileEntry& entry) {
  CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr();
  COVStringW table;
  if (names && names->IsFolderTableExist(parentKey, 1)) table = TableOf(parentKey);
  if (table.IsEmpty()) {
    TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"NO table name tablename:%s", ByteToString(parentKey, 16).GetString());
    return 0;
  }
  COVStringW sql;
  sql.Format(u"select * from '%s' where %s=?;", table.GetString(), u"cFileId");
  std::vector<_FileEntry> found;
  if (!QueryBytes(sql, fileId, 36, found)) return 0;
  // Relies on QueryBytes returning non-zero only when it found at least one entry; front() on an
  // empty vector is undefined.
  entry = found.front();
  return 1;
}

int CDirsDBDataMgr::GetSyncByParentAndName(const BYTE* parentKey, const COVStringW& name, _FileEntry& entry) {
  CDirsTableNameMgr* names = CDirsTableNameMgr::GetSingletonPtr();
  COVStringW table;
  if (names && names->IsFolderTableExist(parentKey, 1)) table = TableOf(parentKey);
  if (table.IsEmpty()) {
    TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"NO table name tablename:%s", ByteToString(parentKey, 16).GetString());
    return 0;
  }
  COVStringW sql;
  sql.Format(u"select * from '%s' where %s=?;", table.GetString(), u"strName");
  std::vector<_FileEntry> found;
  if (!QueryText(sql, name, found)) return 0;
  entry = found.front();
  return 1;
}

int CDirsDBDataMgr::GetChildrenFolderKey(const BYTE* folderKey, std::vector<HashVal<16>>& keys) {
  COVStringW table = TableOf(folderKey);
  if (table.IsEmpty()) return 0;
  COVStringW sql;
  sql.Format(u"select %s from '%s' where %s=? and %s=1;", u"cFileId", table.GetString(), u"cParentFolderKey",
             u"bFolder");
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindFolderID(folderKey) != SQLITE_OK) return 0;
  while (a.Sqlite3Step() == SQLITE_ROW) {
    // A new id for each row: Sqlite3ColumnFileId leaves the buffer alone when the cell is not 36
    // bytes, so a shared one would repeat the previous row's id.
    HashVal<36> id;
    a.Sqlite3ColumnFileId(id.bytes());
    // Bytes 0 to 15 of the 36-byte id become the key and the other 20 are dropped. Keys are
    // appended to what the caller's vector already holds.
    keys.push_back(HashVal<16>(id.bytes()));
  }
  return 1;
}

int CDirsDBDataMgr::UpdateFolderModifyTime(const BYTE* parentKey, const BYTE* folderKey, int64_t time) {
  if (time == 0 || AllZero(parentKey, 16) || AllZero(folderKey, 16)) return 0;
  COVStringW name;
  COVStringW table = TableOf(parentKey, &name);
  if (table.IsEmpty() || name.IsEmpty()) return 0;
  HashVal<36> id;
  // Rows are found by the full 36-byte id, so the key fills the first 16 bytes and bytes 16 to 35
  // keep what a new HashVal holds.
  std::memcpy(id.bytes(), folderKey, 16);
  COVStringW sql;
  sql.Format(u"update '%s' set %s=? where %s=?;", table.GetString(), u"ftModify", u"cFileId");
  return ExecInt64Bytes(sql, time, id.bytes(), 36);
}

// Changes the parent key inside the row but leaves the row in folderKey's table.
// GetChildrenByParent and GetChildrenFolderKey also filter by cParentFolderKey, so they stop
// listing it under folderKey once the key differs.
int CDirsDBDataMgr::UpdateGrandParentKey(const BYTE* fileId, const BYTE* folderKey, const BYTE* newParentKey) {
  if (AllZero(folderKey, 16)) return 0;
  COVStringW name;
  COVStringW table = TableOf(folderKey, &name);
  if (table.IsEmpty() || name.IsEmpty()) return 0;
  COVStringW sql;
  sql.Format(u"update '%s' set %s=? where %s=?;", table.GetString(), u"cParentFolderKey", u"cFileId");
  return ExecBytes2(sql, newParentKey, 16, fileId, 36);
}

int CDirsDBDataMgr::ReplaceDirsTablesInfo(const tagDirsTablesInfo& info) {
  // The name is bound as a value here, but it is later used as a table name, so it is checked on
  // the way in as well as on the way out.
  if (!TableNames::IsFolderTableName(info.strTableName)) return 0;
  COVStringW sql;
  sql.Format(u"replace into '%s'  values(?,?,?);", TABLE_DIRS_TABLES_NAME);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  if (a.Sqlite3BindFolderID(info.cFolderKey.bytes()) != SQLITE_OK || a.Sqlite3Bind(info.strTableName) != SQLITE_OK ||
      a.Sqlite3Bind(info.strName) != SQLITE_OK)
    return 0;
  return StepOnce(a);
}

// Cells are read by position, so the query must return folder key, table name and folder name in
// that order. Rows that fail a check are skipped and the rest are still delivered.
int CDirsDBDataMgr::ExecDirsDB(const COVStringW& sql, std::vector<tagDirsTablesInfo>& infos) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  while (a.Sqlite3Step() == SQLITE_ROW) {
    tagDirsTablesInfo info;
    a.Sqlite3ColumnFolderId(info.cFolderKey.bytes());
    a.Sqlite3ColumnString(info.strTableName);
    a.Sqlite3ColumnString(info.strName);
    if (!IsFolderIdValid(info.cFolderKey.bytes())) continue;
    // A name read back from the file reaches SQL text later: only ours.
    if (!TableNames::IsFolderTableName(info.strTableName)) {
      TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"table name refused: %s", info.strTableName.GetString());
      continue;
    }
    infos.push_back(std::move(info));
  }
  return 1;
}

// Expects folder key, server version and the completeness number, in that order. The result is 1
// even when no row matched.
int CDirsDBDataMgr::ExecDirsDB(const COVStringW& sql, std::vector<tagFolderVersion>& versions) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  while (a.Sqlite3Step() == SQLITE_ROW) {
    tagFolderVersion v;
    a.Sqlite3ColumnFolderId(v.cFolderKey.bytes());
    a.Sqlite3ColumnString(v.strServerVersion);
    a.Sqlite3ColumnInt(v.nOldDataComplete);
    if (IsFolderIdValid(v.cFolderKey.bytes())) versions.push_back(std::move(v));
  }
  return 1;
}

}  // namespace Kore
