// Kore::CStatementCache: the prepared statements of one connection, kept by
// SQL text so that a statement that runs again and again is prepared once.
// A statement is lent to one adapter at a time and comes back reset with its
// bindings cleared. Owned by the connection's manager and used only under
// that manager's lock; it holds no lock of its own.
#pragma once

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "tablestore/tablestore_export.h"

namespace Kore {

class TABLESTORE_API CStatementCache {
 public:
  CStatementCache() = default;
  ~CStatementCache();
  CStatementCache(const CStatementCache&) = delete;
  CStatementCache& operator=(const CStatementCache&) = delete;

  // Lends the statement of that text, preparing it when it is not kept yet.
  // When it is lent already (a nested use of the same text), *cached is
  // false and the caller owns a statement of its own. SQLite's result code.
  int Take(sqlite3* db, const std::u16string& sql, sqlite3_stmt** stmt, bool* cached);
  // Takes a lent statement back: reset, bindings cleared.
  void Give(sqlite3_stmt* stmt);
  // Finalizes every statement that is not lent; before the connection closes.
  void Clear();

 private:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  // More distinct texts than this (one per folder table) and the idle ones
  // are dropped.
  static constexpr size_t kMaxEntries = 256;

  sqlite3* m_db = nullptr;
  std::unordered_map<std::u16string, Entry> m_entries;
  std::unordered_map<sqlite3_stmt*, std::u16string> m_lent;
};

}  // namespace Kore
