/*
 * Keeps prepared statements by SQL text for one connection at a time. Take lends an entry and
 * records its handle in a second map; Give looks the handle up there, cleans the statement and
 * marks the entry idle again. Clear finalizes idle entries and passes over lent ones. A caller
 * returns a statement through Give when cached came back true and finalizes it itself otherwise.
 */
#include "tablestore/statement_cache.h"

#include "mainstay/OVString.h"

namespace Kore {

CStatementCache::~CStatementCache() { Clear(); }

int CStatementCache::Take(sqlite3* db, const std::u16string& sql, sqlite3_stmt** stmt, bool* cached) {
  *stmt = nullptr;
  *cached = false;
  if (db != m_db) {
    Clear();
    m_db = db;
  }
  auto it = m_entries.find(sql);
  if (it != m_entries.end() && it->second.lent) {
    COVStringA utf8 = Util::Convert::Utf8FromWS(sql.c_str(), static_cast<int>(sql.size()));
    return sqlite3_prepare_v2(db, utf8.GetString(), utf8.GetLength(), stmt, nullptr);
  }
  if (it != m_entries.end()) {
    it->second.lent = true;
    *stmt = it->second.stmt;
    *cached = true;
    m_lent[*stmt] = sql;
    return SQLITE_OK;
  }
  // When 256 texts are kept, the next new one first drops the idle entries. Lent ones stay, so the
  // map can still grow past the limit.
  if (m_entries.size() >= kMaxEntries) Clear();
  COVStringA utf8 = Util::Convert::Utf8FromWS(sql.c_str(), static_cast<int>(sql.size()));
  int rc = sqlite3_prepare_v3(db, utf8.GetString(), utf8.GetLength(), SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
  // SQLite reports success with a null statement for text that holds no SQL, such as a lone
  // comment; nothing is stored then.
  if (rc != SQLITE_OK || !*stmt) return rc;
  Entry& e = m_entries[sql];
  e.stmt = *stmt;
  e.lent = true;
  *cached = true;
  m_lent[*stmt] = sql;
  return SQLITE_OK;
}

void CStatementCache::Give(sqlite3_stmt* stmt) {
  auto it = m_lent.find(stmt);
  // A handle that is not on loan from here is left untouched.
  if (it == m_lent.end()) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto entry = m_entries.find(it->second);
  if (entry != m_entries.end()) entry->second.lent = false;
  m_lent.erase(it);
}

void CStatementCache::Clear() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // An adapter still holds this pointer, so finalizing it would leave the adapter with a dead
    // statement.
    if (it->second.lent) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = m_entries.erase(it);
  }
}

}  // namespace Kore
