// Opening a database file and applying the fixed pragma sets (internal).
#pragma once

#include <sqlite3.h>

#include "mainstay/OVString.h"

namespace Kore {
namespace SqliteOpen {

enum SyncLevel { kSyncNormal, kSyncOff };

// The path as UTF-8, the default VFS; null on failure (a handle that came
// back is closed).
sqlite3* OpenFile(const COVStringW& path, int flags);

// Runs, in order and with their results ignored except the last one's:
// "PRAGMA synchronous=NORMAL" (or OFF), "PRAGMA page_size=8192",
// "PRAGMA count_changes=OFF", "PRAGMA journal_mode=WAL",
// "PRAGMA auto_vacuum=0". Returns the SQLite code of the last one.
//
// The write-ahead log replaces an in-memory rollback journal: with it, a
// process killed inside a transaction cannot leave half a transaction in the
// file, at either synchronous level.
int ApplyPragmas(sqlite3* db, SyncLevel level);

}  // namespace SqliteOpen
}  // namespace Kore
