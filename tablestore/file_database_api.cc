/*
 * Runs SQL for the database managers built on it: single statements, schema checks, transactions
 * and clip rows. The usual path takes the manager's lock, prepares a statement through an adapter,
 * binds values and steps it, turning the SQLite code into 1 or 0; the transaction calls use codes
 * of their own, with 0 for success. The transaction depth and the cached column count are shared
 * state, read and changed under the same lock except in HasLibExt, which takes none itself.
 */
#include "tablestore/file_database_api.h"

#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/table_names.h"

namespace Kore {

// The event is manual-reset: once signalled it stays so until someone resets it. If an event of
// this name exists already, the call opens that one and its current state stands.
CFileDataBaseAPI::CFileDataBaseAPI(const COVStringW& filePath)
    : DataBaseMgr(filePath), m_nTransactionDepth(0), m_nDiskColumnCount(0), m_hSearchCanceled(nullptr) {
  // Another component cancels a running name search by signalling it.
  m_hSearchCanceled = CreateEventW(nullptr, TRUE, FALSE, u"SearchCanceledEvent");
}

CFileDataBaseAPI::~CFileDataBaseAPI() {
  if (m_hSearchCanceled) CloseHandle(m_hSearchCanceled);
}

// Only SQLITE_DONE counts as success, so a statement that returns a row gives 0 here. Queries need
// the methods that read rows.
int CFileDataBaseAPI::StepOnce(CDataBaseAdapter& adapter) { return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : 0; }

int CFileDataBaseAPI::Exec(const COVStringW& sql) {
  CAutoLock lock(m_lock);
  // Declared after the lock and therefore destroyed before it, so the statement is let go while
  // the lock is still held. The other methods keep this order too.
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  return StepOnce(adapter);
}

int CFileDataBaseAPI::GetInt64Value(const COVStringW& sql, int64_t& value) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  // The output is written only when a row came back; otherwise the caller's value is unchanged.
  if (adapter.Sqlite3Step() != SQLITE_ROW) return 0;
  adapter.Sqlite3ColumnInt64(value);
  return 1;
}

int CFileDataBaseAPI::GetPicCount(const COVStringW& sql, int& count) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  if (adapter.Sqlite3Step() != SQLITE_ROW) return 0;
  int32_t v = count;
  adapter.Sqlite3ColumnInt(v);
  count = v;
  return 1;
}

int CFileDataBaseAPI::IsTableExist(const COVStringW& tableName) {
  if (tableName.IsEmpty()) return 0;
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, u"select count(*) from sqlite_master where type='table' and name=?;") != SQLITE_OK)
    return 0;
  if (adapter.Sqlite3Bind(tableName) != SQLITE_OK) return 0;
  if (adapter.Sqlite3Step() != SQLITE_ROW) return 0;
  // count(*) yields a row even when nothing matches, so the number decides and not the presence of
  // a row.
  int64_t count = 0;
  adapter.Sqlite3ColumnInt64(count);
  return count > 0 ? 1 : 0;
}

int CFileDataBaseAPI::IsTableExists(const COVStringW& tableName) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  // Unlike IsTableExist, this has no type filter and looks at tbl_name, which indexes and triggers
  // also carry for the table they belong to.
  if (Prepare(adapter, u"select * from 'sqlite_master' where tbl_name = ?") != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(tableName) != SQLITE_OK) return 0;
  return adapter.Sqlite3Step() == SQLITE_ROW ? 1 : 0;
}

int CFileDataBaseAPI::IsColumnExists(const COVStringW& tableName, const COVStringW& columnName) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  // The table-valued form of PRAGMA TABLE_INFO takes the table name as a
  // bound value; its rows have the name in column 1 as the pragma's do.
  if (Prepare(adapter, u"select * from pragma_table_info(?);") != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(tableName) != SQLITE_OK) return 0;
  // A table that does not exist gives no rows and so ends as 0. The name comparison is exact,
  // although SQLite itself ignores case in column names.
  while (adapter.Sqlite3Step() == SQLITE_ROW) {
    COVStringW name;
    adapter.Sqlite3ColumnStringForColumnName(name);
    if (name == columnName) return 1;
  }
  return 0;
}

int CFileDataBaseAPI::AddNewColumn(const COVStringW& tableName, const COVStringW& columnName) {
  // Names cannot be bound in ALTER TABLE, so both are checked before they become part of the SQL.
  if (!TableNames::IsPlainIdentifier(tableName) || !TableNames::IsPlainIdentifier(columnName)) {
    TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"AddNewColumn refused, not a plain name: %s.%s", tableName.GetString(),
           columnName.GetString());
    return 0;
  }
  COVStringW sql;
  // SQLite accepts a NOT NULL column on an existing table only with a non-null default; rows
  // already present read as 0. A column that exists already makes the statement fail.
  sql.Format(u"ALTER TABLE %s ADD %s INT NOT NULL DEFAULT 0", tableName.GetString(), columnName.GetString());
  return Exec(sql);
}

int CFileDataBaseAPI::BeginTransaction() {
  CAutoLock lock(m_lock);
  // Transactions do not nest: a second begin before the commit is refused without reaching SQLite.
  if (m_nTransactionDepth > 0) return kTransactionBeginFailed;
  CDataBaseAdapter adapter;
  int rc = adapter.ExecSqlite3(m_pDB, u"begin transaction", nullptr);
  if (rc == SQLITE_OK || rc == SQLITE_DONE) {
    m_nTransactionDepth = 1;
    return 0;
  }
  const void* err = m_pDB ? sqlite3_errmsg16(m_pDB) : nullptr;
  TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"BeginTransaction err: code(%d), err(%s)", rc + kTransactionCommitFailedBase,
         err ? static_cast<LPCWSTR>(err) : u"");
  return kTransactionBeginFailed;
}

int CFileDataBaseAPI::CommitTransaction() {
  CAutoLock lock(m_lock);
  uint32_t depth = m_nTransactionDepth;
  // Lowered before the commit runs, so a failed commit also leaves the depth at 0 and a later
  // begin is not refused.
  m_nTransactionDepth = depth > 0 ? depth - 1 : 0;
  CDataBaseAdapter adapter;
  // No begin was counted here. The commit is still sent, its result is ignored, and 1 tells the
  // caller of the mismatch.
  if (depth != 1) {
    adapter.ExecSqlite3(m_pDB, u"commit transaction", nullptr);
    m_nTransactionDepth = 0;
    return 1;
  }
  int rc = adapter.ExecSqlite3(m_pDB, u"commit transaction", nullptr);
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return 0;
  const void* err = m_pDB ? sqlite3_errmsg16(m_pDB) : nullptr;
  TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"CommitTransaction err: code(%d), err(%s)", rc,
         err ? static_cast<LPCWSTR>(err) : u"");
  // A commit that failed leaves the transaction open on the connection;
  // roll it back so that the connection (and the next BeginTransaction)
  // is usable again.
  if (m_pDB && !sqlite3_get_autocommit(m_pDB)) adapter.ExecSqlite3(m_pDB, u"rollback transaction", nullptr);
  // The SQLite code is added to the base: SQLITE_BUSY, which is 5, returns
  // kTransactionCommitFailedBase + 5.
  return kTransactionCommitFailedBase + rc;
}

int CFileDataBaseAPI::SetDiskColumnCount() {
  CAutoLock lock(m_lock);
  if (m_nDiskColumnCount != 0) return 1;
  CDataBaseAdapter adapter;
  // The limit returns no rows, so one step ends with SQLITE_DONE, yet the statement still knows
  // its columns. A count of 0 means not read yet; once set, it is kept.
  if (Prepare(adapter, u"select * from 'RemoteDataV0_5' limit 0, 0") != SQLITE_OK) return 0;
  if (adapter.Sqlite3Step() != SQLITE_DONE) return 0;
  m_nDiskColumnCount = adapter.ColumnCount();
  return 1;
}

bool CFileDataBaseAPI::HasLibExt(const CDataBaseAdapter& adapter) const {
  // True when the statement has more columns than the table on disk: with 20 on disk, a result of
  // 23 gives true and one of 20 gives false. Before SetDiskColumnCount has succeeded the answer is
  // false.
  return m_nDiskColumnCount != 0 && m_nDiskColumnCount < adapter.ColumnCount();
}

int CFileDataBaseAPI::GetClipData(const COVStringW& sql, std::vector<ClipDataItem>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  int rc = adapter.Sqlite3Step();
  // An empty result returns 0 before the clear, so the caller's items survive.
  if (rc != SQLITE_ROW) return 0;
  items.clear();
  while (rc == SQLITE_ROW) {
    ClipDataItem item;
    // The fields are read in the order in which WriteClip binds them; change both together.
    adapter.Sqlite3ColumnInt64(item.nClipDataId);
    adapter.Sqlite3ColumnInt64(item.nCreateTime);
    adapter.Sqlite3ColumnString(item.strContent);
    adapter.Sqlite3ColumnInt(item.nContentType);
    adapter.Sqlite3ColumnInt64(item.nVersion);
    items.push_back(std::move(item));
    rc = adapter.Sqlite3Step();
  }
  return 1;
}

namespace {

// 1 written, 0 skipped (empty content), -1 statement failure.
int WriteClip(sqlite3* db, CStatementCache* cache, const COVStringW& tableName, const ClipDataItem& item) {
  if (item.strContent.IsEmpty()) return 0;
  COVStringW sql;
  // There is no column list, so the table must have exactly five columns in the order of the binds
  // below.
  sql.Format(u"replace into '%s' values(?,?,?,?,?);", tableName.GetString());
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(db, sql, cache) != SQLITE_OK) return -1;
  if (adapter.Sqlite3Bind(item.nClipDataId) != SQLITE_OK || adapter.Sqlite3Bind(item.nCreateTime) != SQLITE_OK ||
      adapter.Sqlite3Bind(item.strContent) != SQLITE_OK || adapter.Sqlite3Bind(item.nContentType) != SQLITE_OK ||
      adapter.Sqlite3Bind(item.nVersion) != SQLITE_OK)
    return -1;
  return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : -1;
}

}  // namespace

int CFileDataBaseAPI::ReplaceClipItem(const COVStringW& tableName, const ClipDataItem& item) {
  CAutoLock lock(m_lock);
  // An item skipped for empty content gives 0, the same as a failure.
  return WriteClip(m_pDB, &m_statements, tableName, item) == 1 ? 1 : 0;
}

int CFileDataBaseAPI::ReplaceClipItems(const COVStringW& tableName, const std::vector<ClipDataItem>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  // A savepoint is one unit both alone and inside a transaction the host
  // has begun on this manager.
  if (adapter.ExecSqlite3(m_pDB, u"savepoint replace_clips", nullptr) != SQLITE_OK) return 0;
  COVStringW clear;
  clear.Format(u"delete from '%s' ;", tableName.GetString());
  // Clearing inside the savepoint means that a later failure brings the old rows back. Exec takes
  // the manager's lock again on this thread, so it must allow re-entry.
  int result = Exec(clear) ? 1 : -1;
  // Only -1 stops the loop. Three items of which the second is empty give 1, 0, 1, and two rows
  // are written.
  for (size_t i = 0; result != -1 && i < items.size(); ++i) result = WriteClip(m_pDB, &m_statements, tableName, items[i]);
  if (result == -1) {
    // Rolling back to a savepoint undoes the changes but leaves the savepoint open; the release
    // after it removes it.
    adapter.ExecSqlite3(m_pDB, u"rollback to replace_clips", nullptr);
    adapter.ExecSqlite3(m_pDB, u"release replace_clips", nullptr);
    return 0;
  }
  // Outside a transaction, releasing the outermost savepoint is the commit itself and can fail, so
  // the changes are undone here as well.
  if (adapter.ExecSqlite3(m_pDB, u"release replace_clips", nullptr) != SQLITE_OK) {
    adapter.ExecSqlite3(m_pDB, u"rollback to replace_clips", nullptr);
    adapter.ExecSqlite3(m_pDB, u"release replace_clips", nullptr);
    return 0;
  }
  return result;
}

}  // namespace Kore
