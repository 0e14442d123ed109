#include "tablestore/sqlite_open.h"

#include "tablestore/database_adapter.h"

namespace Kore {
namespace SqliteOpen {

sqlite3* OpenFile(const COVStringW& path, int flags) {
  sqlite3* db = nullptr;
  std::string utf8 = path.ToUtf8();
  if (sqlite3_open_v2(utf8.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must be closed to free
    // its memory.
    if (db) sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

int ApplyPragmas(sqlite3* db, SyncLevel level) {
  static const char16_t* const kRest[] = {u"PRAGMA page_size=8192", u"PRAGMA count_changes=OFF",
                                         u"PRAGMA journal_mode=WAL"};
  CDataBaseAdapter adapter;
  adapter.ExecSqlite3(db, level == kSyncOff ? u"PRAGMA synchronous=OFF" : u"PRAGMA synchronous=NORMAL", nullptr);
  // The page size has to come before the journal mode, because SQLite does not change it once a
  // database is in WAL mode.
  for (const char16_t* sql : kRest) adapter.ExecSqlite3(db, sql, nullptr);
  return adapter.ExecSqlite3(db, u"PRAGMA auto_vacuum=0", nullptr);
}

}  // namespace SqliteOpen
}  // namespace Kore
