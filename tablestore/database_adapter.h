// Kore::CDataBaseAdapter: one SQLite statement, prepared on a connection,
// values bound by position, rows read column by column; finalized when the
// adapter goes out of scope. Also runs whole SQL texts with a row callback.
//
// Owned by one thread for its whole life and used inside the lock of the
// manager that owns the connection; it has no lock of its own. Not copied.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"
#include "win/filetime.h"

namespace Kore {

class CStatementCache;

class TABLESTORE_API CDataBaseAdapter {
 public:
  // Row-callback kinds of ExecSqlite3.
  enum { DB_TYPE_NONE = 0, DB_TYPE_INT = 1, DB_TYPE_STRING = 2, DB_TYPE_VECTOR = 3, DB_TYPE_BSTR = 4 };
  typedef int (*SqlCallback)(void* context, int count, char** values, char** names);

  explicit CDataBaseAdapter(int type = DB_TYPE_NONE);
  ~CDataBaseAdapter();
  CDataBaseAdapter(const CDataBaseAdapter&) = delete;
  CDataBaseAdapter& operator=(const CDataBaseAdapter&) = delete;

  void SetDBType(int type) { m_nType = type; }

  int Sqlite3Prepare(sqlite3* db, const COVStringW& sql);
  // The same, borrowing the statement from the connection's cache: it is
  // prepared the first time only, and given back (reset, bindings cleared)
  // where it would be finalized.
  int Sqlite3Prepare(sqlite3* db, const COVStringW& sql, CStatementCache* cache);

  int Sqlite3Bind(int32_t value);
  int Sqlite3Bind(uint32_t value);
  int Sqlite3Bind(int64_t value);
  int Sqlite3Bind(const FILETIME& value);
  int Sqlite3Bind(const COVStringW& value);
  int Sqlite3Bind(LPCWSTR value);
  // An empty vector is refused: 1, nothing bound, no position taken.
  int Sqlite3Bind(const std::vector<BYTE>& value);
  // Not copied: the bytes must stay alive until the statement is stepped.
  int Sqlite3BindBLOB(const void* bytes, int length);
  int Sqlite3BindFileID(const BYTE* id36);
  int Sqlite3BindFolderID(const BYTE* key16);
  int Sqlite3BindMD5(const BYTE* md5);
  int Sqlite3BindSHA(const BYTE* sha);
  int Sqlite3BindNull();

  int Sqlite3Step();

  // Holds the connection's own mutex while the caller reads a row, so that
  // each column read inside takes it again at once (SQLite's connection mutex
  // is recursive) rather than taking and giving it back once per call. Only
  // for the reads of one row: no waiting on other work while it is held.
  class RowGuard {
   public:
    explicit RowGuard(const CDataBaseAdapter& adapter);
    ~RowGuard();
    RowGuard(const RowGuard&) = delete;
    RowGuard& operator=(const RowGuard&) = delete;

   private:
    const CDataBaseAdapter& m_adapter;
  };

  // Each reader takes the cell at the next column when its type fits and
  // advances the next column whether it took the value or not.
  void Sqlite3ColumnInt(int32_t& out);
  void Sqlite3ColumnULong(uint32_t& out);
  void Sqlite3ColumnInt64(int64_t& out);
  void Sqlite3ColumnUInt64(uint64_t& out);
  void Sqlite3ColumnFILETIME(FILETIME& out);
  void Sqlite3ColumnString(COVStringW& out);
  void Sqlite3ColumnFileId(BYTE* id36);
  void Sqlite3ColumnFolderId(BYTE* key16);
  void Sqlite3ColumnMD5(BYTE* md5);
  void Sqlite3ColumnSHA(BYTE* sha);
  // A cell of another size zeroes the 40 bytes.
  void Sqlite3ColumnNoteId(BYTE* id40);
  // The cell's bytes, valid until the next step, reset or finalize.
  const void* Sqlite3ColumnBLOB(int& length);
  // Column 1 of the current row (the name cell of PRAGMA TABLE_INFO rows).
  void Sqlite3ColumnStringForColumnName(COVStringW& out);
  int ColumnCount() const;

  int Sqlite3ResetStmt();
  int Sqlite3FinalizeStmt();

  int64_t LastInsertRowId() const;
  static int64_t Sqlite3GetLastInsertId(sqlite3* db);

  int CheckRslt(int code);

  int ExecSqlite3(sqlite3* db, const COVStringW& sql, void* context);
  SqlCallback ChoiceCallBack() const;

  static int _sql_callback_Int(void* context, int count, char** values, char** names);
  static int _sql_callback_String(void* context, int count, char** values, char** names);
  static int _sql_callback_String_BStr(void* context, int count, char** values, char** names);
  static int _sql_callback_Vector(void* context, int count, char** values, char** names);

  sqlite3_stmt* GetStmt() const { return m_pStmt; }

 private:
  int BindBytes(const void* bytes, int length, bool copy);
  // length -1: up to the first NUL.
  int BindUtf16(LPCWSTR text, int length);
  // The type of the next column, or 0 when there is no statement.
  // The cell at the next column of the current row, or null past the last.
  sqlite3_value* NextValue() const;
  void ReadFixed(BYTE* out, int size);

  int m_nType;
  int m_bPrepared;
  int m_nNextParam;
  int m_nNextColumn;
  sqlite3_stmt* m_pStmt;
  sqlite3* m_pDB;
  COVStringW m_strSql;
  CStatementCache* m_pCache;  // set while the statement is borrowed
  // The connection mutex taken by row guards of this adapter, and how many
  // of them hold it (nested guards take it once).
  mutable sqlite3_mutex* m_pRowMutex;
  mutable int m_nRowGuards;
};

}  // namespace Kore
