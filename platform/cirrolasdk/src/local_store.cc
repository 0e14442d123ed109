/*
 * Keeps directories and files as serialized messages in two SQLite tables, with the fields needed
 * for lookups and sorting copied into columns beside them. Open creates the tables and prepares
 * the statements that the other methods share, and Close undoes this and drops the index built on
 * the same connection. Reads parse the stored message again and take nothing from the copied
 * columns. Each method binds, runs and resets a shared statement, so calls must not overlap.
 */
#include "local_store.h"

#include "local_index.h"
#include "sqlite_steps.h"

LocalStore::LocalStore() = default;
LocalStore::~LocalStore() { Close(); }

void LocalStore::Close() {
  // Goes first, because the index's destructor finalizes statements that belong to this
  // connection.
  index_.reset();
  kxsql::Close(&db_, {&put_dir_, &put_file_, &remove_dir_, &remove_file_, &get_dir_, &large_, &zero_,
                           &duplicate_, &starred_, &begin_, &commit_, &rollback_});
}

// When the store is already open the path is ignored, so changing to another one needs Close
// first. A failure after the database was opened closes it again, so the store is never left half
// prepared.
bool LocalStore::Open(const std::string& path) {
  if (db_) return true;
  if (!kxsql::Open(path, &db_)) return false;
  bool ok = kxsql::Exec(db_, "CREATE TABLE IF NOT EXISTS dirs (dir_key BLOB PRIMARY KEY, pdir_key BLOB, item BLOB)") &&
            kxsql::Exec(db_, "CREATE TABLE IF NOT EXISTS files (file_id TEXT PRIMARY KEY, pdir_key BLOB, size INTEGER,"
                 " sha BLOB, star INTEGER, star_time INTEGER, item BLOB)");
  // Statements are prepared after the tables exist, as SQLite resolves table and column names at
  // that point.
  if (ok) {
    put_dir_ = kxsql::Prepare(db_, "INSERT OR REPLACE INTO dirs (dir_key, pdir_key, item) VALUES (?1, ?2, ?3)");
    put_file_ = kxsql::Prepare(db_, 
        "INSERT OR REPLACE INTO files (file_id, pdir_key, size, sha, star, star_time, item)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    remove_dir_ = kxsql::Prepare(db_, "DELETE FROM dirs WHERE dir_key = ?1");
    remove_file_ = kxsql::Prepare(db_, "DELETE FROM files WHERE file_id = ?1");
    get_dir_ = kxsql::Prepare(db_, "SELECT item FROM dirs WHERE dir_key = ?1");
    large_ = kxsql::Prepare(db_, "SELECT item FROM files WHERE size >= ?1 ORDER BY size DESC, file_id");
    zero_ = kxsql::Prepare(db_, "SELECT item FROM files WHERE size = 0 ORDER BY file_id");
    // The inner query finds hashes held by more than one row, the outer one returns all their
    // files: hashes X, X and Y give both X files. Files without a hash are left out, or they would
    // all count as copies of each other. Sorting by sha keeps copies together.
    duplicate_ = kxsql::Prepare(db_, 
        "SELECT item FROM files WHERE length(sha) > 0 AND sha IN"
        " (SELECT sha FROM files WHERE length(sha) > 0 GROUP BY sha HAVING COUNT(*) > 1)"
        " ORDER BY sha, file_id");
    starred_ = kxsql::Prepare(db_, "SELECT item FROM files WHERE star != 0 ORDER BY star_time DESC, file_id");
    begin_ = kxsql::Prepare(db_, "BEGIN");
    commit_ = kxsql::Prepare(db_, "COMMIT");
    rollback_ = kxsql::Prepare(db_, "ROLLBACK");
    ok = put_dir_ && put_file_ && remove_dir_ && remove_file_ && get_dir_ && large_ && zero_ && duplicate_ &&
         starred_ && begin_ && commit_ && rollback_;
  }
  if (!ok) Close();
  return ok;
}

// Autocommit is off while a transaction is open, and SQLite refuses a BEGIN inside another. A
// nested object therefore keeps open_ false, and its writes belong to the outer transaction.
LocalStore::Transaction::Transaction(LocalStore* store) : store_(store) {
  open_ = store_->db_ && sqlite3_get_autocommit(store_->db_) && kxsql::Run(store_->begin_);
}

// Uses the store's connection and statements, so the store must outlive this object and stay open
// until then.
LocalStore::Transaction::~Transaction() {
  if (!open_) return;
  // A failed COMMIT may leave the transaction open or may already have ended it. Autocommit tells
  // which, and ROLLBACK is run only if there is still something to roll back.
  if (!kxsql::Run(store_->commit_) && !sqlite3_get_autocommit(store_->db_)) kxsql::Run(store_->rollback_);
}

namespace {
void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes) {
  sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
}  // namespace

// Replaces an earlier row with the same dir_key. Partial serialization accepts a message that
// lacks required fields, which is why the reads use partial parsing too.
bool LocalStore::PutDir(const cirrola::DirItem& dir) {
  if (!db_) return false;
  std::string item;
  if (!dir.SerializePartialToString(&item)) return false;
  BindBytes(put_dir_, 1, dir.dir_key());
  BindBytes(put_dir_, 2, dir.pdir_key());
  BindBytes(put_dir_, 3, item);
  return kxsql::Run(put_dir_);
}

bool LocalStore::PutFile(const cirrola::FileItem& file) {
  if (!db_) return false;
  std::string item;
  if (!file.SerializePartialToString(&item)) return false;
  // Bound as text to suit the TEXT column. SQLite never treats a blob and a text as equal, so each
  // lookup by file id must bind text, just as directory keys are bound as blobs everywhere.
  sqlite3_bind_text(put_file_, 1, file.file_id().data(), static_cast<int>(file.file_id().size()), SQLITE_TRANSIENT);
  BindBytes(put_file_, 2, file.pdir_key());
  sqlite3_bind_int64(put_file_, 3, file.file_size());
  BindBytes(put_file_, 4, file.file_sha());
  sqlite3_bind_int(put_file_, 5, file.star_flag());
  sqlite3_bind_int64(put_file_, 6, file.star_time());
  BindBytes(put_file_, 7, item);
  return kxsql::Run(put_file_);
}

bool LocalStore::PutFiles(const kxFileList& files) {
  return kxsql::AllOrNothing(db_, {begin_, commit_, rollback_}, [&] {
    for (const auto& f : files) {
      // Null entries are passed over without failing the batch; the first failed write ends it.
      if (f && !PutFile(*f)) return false;
    }
    return true;
  });
}

// Deletes this one row. Subdirectories and files that name it as their parent keep theirs.
bool LocalStore::RemoveDir(const std::string& dirKey) {
  if (!db_) return false;
  BindBytes(remove_dir_, 1, dirKey);
  return kxsql::Run(remove_dir_);
}

bool LocalStore::RemoveFile(const std::string& fileId) {
  if (!db_) return false;
  sqlite3_bind_text(remove_file_, 1, fileId.data(), static_cast<int>(fileId.size()), SQLITE_TRANSIENT);
  return kxsql::Run(remove_file_);
}

bool LocalStore::GetDir(const std::string& dirKey, cirrola::DirItem* dir) {
  if (!db_) return false;
  BindBytes(get_dir_, 1, dirKey);
  bool found = false;
  if (sqlite3_step(get_dir_) == SQLITE_ROW) {
    // Parsed before the reset below, which invalidates the column memory.
    found = dir->ParsePartialFromArray(sqlite3_column_blob(get_dir_, 0), sqlite3_column_bytes(get_dir_, 0));
  }
  sqlite3_reset(get_dir_);
  sqlite3_clear_bindings(get_dir_);
  return found;
}

// An unreadable row is skipped and the rest still read, but the result is then false; |*out| keeps
// what was appended.
bool LocalStore::Files(FileQuery query, int64_t minimumSize, kxFileList* out) {
  if (!db_) return false;
  sqlite3_stmt* s = nullptr;
  switch (query) {
    case FileQuery::kLarge:
      s = large_;
      // The bound is inclusive: a minimum of 100 also returns files of exactly 100 bytes.
      sqlite3_bind_int64(s, 1, minimumSize);
      break;
    case FileQuery::kZeroSize: s = zero_; break;
    case FileQuery::kDuplicate: s = duplicate_; break;
    case FileQuery::kStarred: s = starred_; break;
  }
  int rc;
  bool ok = true;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto file = std::make_shared<cirrola::FileItem>();
    if (!file->ParsePartialFromArray(sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0))) {
      ok = false;
      continue;
    }
    out->push_back(std::move(file));
  }
  if (rc != SQLITE_DONE) ok = false;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return ok;
}
