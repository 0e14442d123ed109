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

// The prepared statements that begin, commit and roll back a store's
// transactions.
struct TransactionSteps {
  sqlite3_stmt* begin;
  sqlite3_stmt* commit;
  sqlite3_stmt* rollback;
};

// Runs |writes| (returning false on a failed write) in one transaction of
// |db|: one commit for all of them, and on disk all of them or none. When a
// write or the commit fails, the transaction is rolled back and the result is
// false. False, with nothing run, when no transaction can begin (one is open
// already, or the database is busy).
template <class Writes>
bool AllOrNothing(sqlite3* db, const TransactionSteps& steps, Writes&& writes) {
  if (!db || !sqlite3_get_autocommit(db) || !Run(steps.begin)) return false;
  if (writes() && Run(steps.commit)) return true;
  // A failed commit may have ended the transaction already.
  if (!sqlite3_get_autocommit(db)) Run(steps.rollback);
  return false;
}

}  // namespace kxsql

#endif  // CIRROLASDK_SRC_SQLITE_STEPS_H_
