// Statements of the shared database machinery with integer and caller-bound
// values: one prepared text, the values bound in order, one step.
#include "corekit/records/file_entry.h"
#include "tablestore/database_adapter.h"
#include "tablestore/file_database_api.h"

namespace Kore {

int CFileDataBaseAPI::ExecInt(const COVStringW& sql, int32_t value) {
  return ExecBound(sql, [value](CDataBaseAdapter& a) { return a.Sqlite3Bind(value) == SQLITE_OK; });
}

int CFileDataBaseAPI::ExecInt2(const COVStringW& sql, int32_t first, int32_t second) {
  return ExecBound(sql, [first, second](CDataBaseAdapter& a) {
    // The order of && gives first to the first placeholder and second to the next; a failed bind
    // skips the rest.
    return a.Sqlite3Bind(first) == SQLITE_OK && a.Sqlite3Bind(second) == SQLITE_OK;
  });
}

int CFileDataBaseAPI::ExecIntBytes(const COVStringW& sql, int32_t value, const std::vector<BYTE>& bytes) {
  // bytes is captured by reference, which holds because ExecBound calls the lambda before it
  // returns.
  return ExecBound(sql, [value, &bytes](CDataBaseAdapter& a) {
    return a.Sqlite3Bind(value) == SQLITE_OK && a.Sqlite3Bind(bytes) == SQLITE_OK;
  });
}

int CFileDataBaseAPI::ExecBound(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind) {
  // Declared before the adapter, so the adapter is destroyed while the lock is still held.
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || !bind(a)) return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::QueryEntries(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind,
                                   std::vector<_FileEntry>& entries) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || !bind(a)) return 0;
  // The 1 below says that the statement was prepared and bound; a query without rows gives it too.
  GetFileEntryFromdbAdapter(a, entries);
  return 1;
}

// Gives -1 when the statement cannot be prepared or bound, which keeps 0 for a query without rows.
// The row on which read returns false is counted: stopping at the second row gives 2.
int CFileDataBaseAPI::QueryBound(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind,
                                 const std::function<bool(CDataBaseAdapter&)>& read) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || !bind(a)) return -1;
  int rows = 0;
  while (a.Sqlite3Step() == SQLITE_ROW) {
    ++rows;
    if (!read(a)) break;
  }
  return rows;
}

}  // namespace Kore
