/*
 * Wraps the life of one SQLite statement: prepare, bind, step, read the cells, finalize.
 * Parameters and columns are addressed by two running counters, m_nNextParam and m_nNextColumn, so
 * binds and reads must follow the order of the SQL text. A step sends the column counter back to
 * 0; reset and finalize restore both. Most results pass through CheckRslt, which logs failures
 * together with the SQL. ExecSqlite3 stands apart: it runs a whole text through sqlite3_exec and
 * hands rows to a callback chosen by m_nType.
 */
#include "tablestore/database_adapter.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tablestore/db_log.h"
#include "tablestore/statement_cache.h"

namespace Kore {

namespace {

COVStringW ErrorText(sqlite3* db) {
  const void* w = db ? sqlite3_errmsg16(db) : nullptr;
  return w ? COVStringW(static_cast<LPCWSTR>(w)) : COVStringW();
}

}  // namespace

CDataBaseAdapter::CDataBaseAdapter(int type)
    : m_nType(type),
      m_bPrepared(0),
      m_nNextParam(1),
      m_nNextColumn(0),
      m_pStmt(nullptr),
      m_pDB(nullptr),
      m_pCache(nullptr),
      m_pRowMutex(nullptr),
      m_nRowGuards(0) {}

CDataBaseAdapter::~CDataBaseAdapter() {
  if (m_bPrepared) Sqlite3FinalizeStmt();
}

int CDataBaseAdapter::Sqlite3Prepare(sqlite3* db, const COVStringW& sql) {
  m_pDB = db;
  if (!db) return SQLITE_MISUSE;
  // An adapter can be used again for another text. Finalizing puts the counters back to 1 and 0;
  // if the old statement's last step had failed, sqlite3_finalize repeats that error and the new
  // text is not prepared in this call.
  if (m_pStmt) {
    int rc = Sqlite3FinalizeStmt();
    if (rc != SQLITE_OK) return rc;
  }
  // Set before the outcome is known, so the destructor finalizes after a failed prepare too;
  // m_pStmt is then null, which sqlite3_finalize accepts as a no-op.
  m_bPrepared = 1;
  m_strSql = sql;
  COVStringA utf8 = Util::Convert::Utf8FromWS(sql.GetString(), sql.GetLength());
  return CheckRslt(sqlite3_prepare_v2(db, utf8.GetString(), utf8.GetLength(), &m_pStmt, nullptr));
}

int CDataBaseAdapter::Sqlite3Prepare(sqlite3* db, const COVStringW& sql, CStatementCache* cache) {
  if (!cache) return Sqlite3Prepare(db, sql);
  m_pDB = db;
  if (!db) return SQLITE_MISUSE;
  if (m_pStmt) {
    int rc = Sqlite3FinalizeStmt();
    if (rc != SQLITE_OK) return rc;
  }
  m_bPrepared = 1;
  m_strSql = sql;
  bool cached = false;
  int rc = cache->Take(db, sql.str(), &m_pStmt, &cached);
  // m_pCache decides how the statement ends: when set it goes back to the cache, when null this
  // adapter finalizes it as its own.
  if (cached) m_pCache = cache;
  return CheckRslt(rc);
}

int CDataBaseAdapter::Sqlite3Bind(int32_t value) { return Sqlite3Bind(static_cast<int64_t>(value)); }

// Widened before binding, so 4000000000 is stored as that positive number and not as -294967296.
int CDataBaseAdapter::Sqlite3Bind(uint32_t value) { return Sqlite3Bind(static_cast<int64_t>(value)); }

int CDataBaseAdapter::Sqlite3Bind(int64_t value) {
  // SQLite numbers parameters from 1, hence the counter's start value. It moves on even when the
  // bind fails.
  return CheckRslt(sqlite3_bind_int64(m_pStmt, m_nNextParam++, value));
}

int CDataBaseAdapter::Sqlite3Bind(const FILETIME& value) {
  // SQLite integers are signed, so a time with the top bit set is stored as a negative number; the
  // cast back in Sqlite3ColumnFILETIME restores the same bits.
  return Sqlite3Bind(static_cast<int64_t>(FileTimeToU64(value)));
}

// Texts are bound as UTF-8 made by the project's own converter, the one the
// readers and file-system paths use: SQLite's UTF-16 reader would pair a lone
// surrogate with the unit after it and so lose that character.
int CDataBaseAdapter::BindUtf16(LPCWSTR text, int length) {
  COVStringA utf8 = Util::Convert::Utf8FromWS(text, length);
  // utf8 is destroyed on return, so SQLite has to make its own copy (SQLITE_TRANSIENT).
  return CheckRslt(sqlite3_bind_text(m_pStmt, m_nNextParam++, utf8.GetString(), utf8.GetLength(), SQLITE_TRANSIENT));
}

int CDataBaseAdapter::Sqlite3Bind(const COVStringW& value) { return BindUtf16(value.GetString(), value.GetLength()); }

int CDataBaseAdapter::Sqlite3Bind(LPCWSTR value) {
  // A null pointer becomes SQL NULL, whereas an empty string is stored as an empty text.
  if (!value) return Sqlite3BindNull();
  return BindUtf16(value, -1);
}

int CDataBaseAdapter::Sqlite3Bind(const std::vector<BYTE>& value) {
  if (value.empty()) return SQLITE_ERROR;
  return BindBytes(value.data(), static_cast<int>(value.size()), true);
}

int CDataBaseAdapter::Sqlite3BindBLOB(const void* bytes, int length) { return BindBytes(bytes, length, false); }
int CDataBaseAdapter::Sqlite3BindFileID(const BYTE* id) { return BindBytes(id, 36, true); }
int CDataBaseAdapter::Sqlite3BindFolderID(const BYTE* key) { return BindBytes(key, 16, true); }
int CDataBaseAdapter::Sqlite3BindMD5(const BYTE* md5) { return BindBytes(md5, 16, true); }
int CDataBaseAdapter::Sqlite3BindSHA(const BYTE* sha) { return BindBytes(sha, 20, true); }

int CDataBaseAdapter::Sqlite3BindNull() { return CheckRslt(sqlite3_bind_null(m_pStmt, m_nNextParam++)); }

int CDataBaseAdapter::BindBytes(const void* bytes, int length, bool copy) {
  // Static storage matters when copy is false: SQLite then keeps only the pointer and reads it at
  // the step. A null pointer with a length above 40 is passed on, and SQLite binds that as NULL.
  static const BYTE kZero[40] = {};
  // A null id binds as zero bytes of its width.
  if (!bytes && length <= static_cast<int>(sizeof kZero)) bytes = kZero;
  return CheckRslt(sqlite3_bind_blob(m_pStmt, m_nNextParam++, bytes, length,
                                     copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

int CDataBaseAdapter::Sqlite3Step() {
  // Each step lands on a new row, so reading starts again at column 0.
  m_nNextColumn = 0;
  return CheckRslt(sqlite3_step(m_pStmt));
}

CDataBaseAdapter::RowGuard::RowGuard(const CDataBaseAdapter& adapter) : m_adapter(adapter) {
  // The readers open a guard of their own inside a caller's guard. The count then goes 1, 2, back
  // to 1 after the read, and 0 when the caller's guard ends; only the first and last of these
  // touch the mutex.
  if (adapter.m_nRowGuards++ > 0) return;
  // Null outside the serialized threading mode; entering null does nothing.
  adapter.m_pRowMutex = adapter.m_pStmt ? sqlite3_db_mutex(sqlite3_db_handle(adapter.m_pStmt)) : nullptr;
  sqlite3_mutex_enter(adapter.m_pRowMutex);
}

CDataBaseAdapter::RowGuard::~RowGuard() {
  // Leaves the mutex saved on entry instead of asking the statement again, since m_pStmt may have
  // been finalized in between.
  if (--m_adapter.m_nRowGuards == 0) sqlite3_mutex_leave(m_adapter.m_pRowMutex);
}

sqlite3_value* CDataBaseAdapter::NextValue() const {
  // sqlite3_data_count is 0 when there is no current row, for example after SQLITE_DONE, so the
  // readers built on this leave their output untouched.
  if (!m_pStmt || m_nNextColumn >= sqlite3_data_count(m_pStmt)) return nullptr;
  return sqlite3_column_value(m_pStmt, m_nNextColumn);
}

// Each reader looks at its cell once (sqlite3_column_value) and reads type
// and value off it with the connection's mutex held, as each column call of
// SQLite's would take it: one mutex turn a cell instead of one a call.
void CDataBaseAdapter::Sqlite3ColumnInt(int32_t& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_type(v) == SQLITE_INTEGER) out = static_cast<int32_t>(sqlite3_value_int64(v));
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnULong(uint32_t& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  // Only the low 32 bits are kept: a stored 4294967301 is read as 5, while values written by the
  // uint32_t bind come back unchanged.
  if (v && sqlite3_value_type(v) == SQLITE_INTEGER) out = static_cast<uint32_t>(sqlite3_value_int64(v));
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnInt64(int64_t& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_type(v) == SQLITE_INTEGER) out = sqlite3_value_int64(v);
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnUInt64(uint64_t& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_type(v) == SQLITE_INTEGER) out = static_cast<uint64_t>(sqlite3_value_int64(v));
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnFILETIME(FILETIME& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_type(v) == SQLITE_INTEGER)
    out = U64ToFileTime(static_cast<ULONGLONG>(sqlite3_value_int64(v)));
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnString(COVStringW& out) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_type(v) == SQLITE_TEXT) {
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    // Asked after sqlite3_value_text, so that the count is the length of the UTF-8 form just
    // fetched.
    int bytes = sqlite3_value_bytes(v);
    out = Util::Convert::Utf8ToWS(text ? text : "", text ? bytes : 0);
  }
  ++m_nNextColumn;
}

// Goes by the exact byte count, not by the cell's type. With size 16, a NULL cell (0 bytes) or a
// 20-byte blob leaves out as the caller had it, so callers that need a known value on a mismatch
// must set it beforehand.
void CDataBaseAdapter::ReadFixed(BYTE* out, int size) {
  RowGuard guard(*this);
  sqlite3_value* v = NextValue();
  if (v && sqlite3_value_bytes(v) == size) {
    const void* blob = sqlite3_value_blob(v);
    if (blob && out) std::memcpy(out, blob, static_cast<size_t>(size));
  }
  ++m_nNextColumn;
}

void CDataBaseAdapter::Sqlite3ColumnFileId(BYTE* id) { ReadFixed(id, 36); }
void CDataBaseAdapter::Sqlite3ColumnFolderId(BYTE* key) { ReadFixed(key, 16); }
void CDataBaseAdapter::Sqlite3ColumnMD5(BYTE* md5) { ReadFixed(md5, 16); }
void CDataBaseAdapter::Sqlite3ColumnSHA(BYTE* sha) { ReadFixed(sha, 20); }

void CDataBaseAdapter::Sqlite3ColumnNoteId(BYTE* id) {
  // Differs from ReadFixed on a mismatch: the buffer is cleared, also when there is no statement
  // or no column left, so a reused buffer does not keep the previous row's id.
  if (m_pStmt && m_nNextColumn < sqlite3_column_count(m_pStmt) &&
      sqlite3_column_bytes(m_pStmt, m_nNextColumn) == 40) {
    const void* blob = sqlite3_column_blob(m_pStmt, m_nNextColumn);
    if (blob && id) std::memcpy(id, blob, 40);
  } else if (id) {
    std::memset(id, 0, 40);
  }
  ++m_nNextColumn;
}

const void* CDataBaseAdapter::Sqlite3ColumnBLOB(int& length) {
  length = 0;
  const void* blob = nullptr;
  if (m_pStmt && m_nNextColumn < sqlite3_column_count(m_pStmt)) {
    // The blob is fetched before its size, the order SQLite advises. Null with length 0 can mean
    // no column left, a NULL cell or an empty blob.
    blob = sqlite3_column_blob(m_pStmt, m_nNextColumn);
    length = sqlite3_column_bytes(m_pStmt, m_nNextColumn);
  }
  ++m_nNextColumn;
  return blob;
}

// Reads a fixed position and does not move m_nNextColumn, so it can be mixed with the sequential
// readers.
void CDataBaseAdapter::Sqlite3ColumnStringForColumnName(COVStringW& out) {
  if (m_pStmt && sqlite3_column_count(m_pStmt) > 1 && sqlite3_column_type(m_pStmt, 1) == SQLITE_TEXT) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, 1));
    out = Util::Convert::Utf8ToWS(text ? text : "", text ? sqlite3_column_bytes(m_pStmt, 1) : 0);
  }
}

int CDataBaseAdapter::ColumnCount() const { return m_pStmt ? sqlite3_column_count(m_pStmt) : 0; }

// sqlite3_reset keeps the bound values, and the next binds overwrite them from position 1. Its
// result repeats the error of a failed step, which CheckRslt has logged already, so it is returned
// directly.
int CDataBaseAdapter::Sqlite3ResetStmt() {
  m_nNextParam = 1;
  m_nNextColumn = 0;
  return sqlite3_reset(m_pStmt);
}

int CDataBaseAdapter::Sqlite3FinalizeStmt() {
  m_bPrepared = 0;
  m_nNextParam = 1;
  m_nNextColumn = 0;
  sqlite3_stmt* stmt = m_pStmt;
  // Cleared before the statement is handed on, so a second call finds null and has nothing left to
  // release.
  m_pStmt = nullptr;
  if (m_pCache) {
    CStatementCache* cache = m_pCache;
    m_pCache = nullptr;
    cache->Give(stmt);
    return SQLITE_OK;
  }
  return CheckRslt(sqlite3_finalize(stmt));
}

int64_t CDataBaseAdapter::LastInsertRowId() const { return Sqlite3GetLastInsertId(m_pDB); }

// The id belongs to the connection, not to a statement: another insert on the same connection
// replaces it, so read it under the same lock as the insert. LastInsertRowId still works after
// finalize because m_pDB is kept.
int64_t CDataBaseAdapter::Sqlite3GetLastInsertId(sqlite3* db) { return db ? sqlite3_last_insert_rowid(db) : 0; }

int CDataBaseAdapter::CheckRslt(int code) {
  // Three codes count as success and are returned unchanged, because callers of Sqlite3Step must
  // tell a row from the end.
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return code;
  TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"sqlite3 execute(%s) error: %s", m_strSql.GetString(),
         ErrorText(m_pDB).GetString());
  return code;
}

CDataBaseAdapter::SqlCallback CDataBaseAdapter::ChoiceCallBack() const {
  // The kind also fixes what context must point to, and the callbacks cast it unchecked: an int
  // for INT, a COVStringW for STRING and BSTR, a vector of COVStringW vectors for VECTOR. For
  // other kinds there is no callback and rows are dropped.
  switch (m_nType) {
    case DB_TYPE_INT: return &_sql_callback_Int;
    case DB_TYPE_STRING: return &_sql_callback_String;
    case DB_TYPE_VECTOR: return &_sql_callback_Vector;
    case DB_TYPE_BSTR: return &_sql_callback_String_BStr;
    default: return nullptr;
  }
}

int CDataBaseAdapter::ExecSqlite3(sqlite3* db, const COVStringW& sql, void* context) {
  if (!db) return SQLITE_ERROR;
  COVStringA utf8 = Util::Convert::Utf8FromWS(sql.GetString(), sql.GetLength());
  SqlCallback callback = ChoiceCallBack();
  char* err = nullptr;
  int rc = SQLITE_OK;
  // Only SQLITE_BUSY is tried again, up to six runs with a pause of 1 ms after each; another
  // result ends the loop at once.
  for (int attempt = 0; attempt < 6; ++attempt) {
    // sqlite3_exec overwrites err, so the message of the previous run has to be freed first or it
    // would leak.
    if (err) {
      sqlite3_free(err);
      err = nullptr;
    }
    rc = sqlite3_exec(db, utf8.GetString(), callback, callback ? context : nullptr, &err);
    if (rc != SQLITE_BUSY) break;
    usleep(1000);
  }
  if (rc == SQLITE_OK) {
    sqlite3_free(err);
    return SQLITE_OK;
  }
  COVStringW text = err ? Util::Convert::Utf8ToWS(err, -1) : ErrorText(db);
  TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"SQL(%s) Error: %s\n", sql.GetString(), text.GetString());
  sqlite3_free(err);
  return rc;
}

int CDataBaseAdapter::_sql_callback_Int(void* context, int count, char** values, char**) {
  // Called once per row, so with several rows the last one wins, and with none the caller's value
  // stays. Returning 0 matters: a non-zero value would make sqlite3_exec abort.
  if (context && count > 0) *static_cast<int*>(context) = values[0] ? std::atoi(values[0]) : 0;
  return 0;
}

int CDataBaseAdapter::_sql_callback_String(void* context, int count, char** values, char**) {
  if (context && count > 0)
    *static_cast<COVStringW*>(context) = values[0] ? Util::Convert::Utf8ToWS(values[0], -1) : COVStringW();
  return 0;
}

int CDataBaseAdapter::_sql_callback_String_BStr(void* context, int count, char** values, char**) {
  if (context && count > 0) {
    // The older client's files hold text in the system code page.
    COVBSTR b(values[0] ? Util::Convert::AnsiToWS(values[0], -1) : COVStringW());
    *static_cast<COVStringW*>(context) = COVStringW(b);
  }
  return 0;
}

int CDataBaseAdapter::_sql_callback_Vector(void* context, int count, char** values, char**) {
  if (!context) return 0;
  std::vector<COVStringW> row;
  row.reserve(static_cast<size_t>(count));
  // NULL cells become empty strings, so a row keeps count entries and column positions stay
  // aligned.
  for (int i = 0; i < count; ++i) row.push_back(values[i] ? Util::Convert::Utf8ToWS(values[i], -1) : COVStringW());
  static_cast<std::vector<std::vector<COVStringW>>*>(context)->push_back(std::move(row));
  return 0;
}

}  // namespace Kore
