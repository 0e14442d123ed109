// The steps the SDK's SQLite stores share. Each store uses its own
// connection on the instance's worker thread.
#ifndef CIRROLASDK_SRC_SQLITE_STEPS_H_
#define CIRROLASDK_SRC_SQLITE_STEPS_H_

#include <sqlite3.h>

#include <initializer_list>
#include <string>

namespace kxsql {

// Opens the database file at |path| (in memory when |path| is empty) for
// one thread; false, with |*db| null, when it cannot be opened.
inline bool Open(const std::string& path, sqlite3** db) {
  const char* name = path.empty() ? ":memory:" : path.c_str();
  if (sqlite3_open_v2(name, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    return true;
  }
  sqlite3_close(*db);
  *db = nullptr;
  return false;
}

// Finalizes |statements| and closes |*db|; everything is null afterwards.
inline void Close(sqlite3** db, std::initializer_list<sqlite3_stmt**> statements) {
  for (sqlite3_stmt** s : statements) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (*db) sqlite3_close(*db);
  *db = nullptr;
}

inline bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The prepared statement, or null when |sql| does not prepare.
inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return statement;
}

// Runs a statement that returns no rows and readies it for its next use.
inline bool Run(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc == SQLITE_DONE;
}

}  // namespace kxsql

#endif  // CIRROLASDK_SRC_SQLITE_STEPS_H_
