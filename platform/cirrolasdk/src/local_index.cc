/*
 * Answers page, tree, child and name queries over the tables dirs and files, and keeps a table of
 * pending directory keys. The constructor makes that table, registers the SQL function item_name
 * and prepares the statements; ok() reports whether all of it worked. Each query method binds its
 * values, steps the statement and resets it through Done, with Items turning rows into parsed
 * messages. The connection is borrowed from LocalStore, which creates the index on demand and must
 * drop it before closing the database.
 */
#include "local_index.h"

#include "sqlite_steps.h"

namespace {

// item_name(kind, item): the name in a stored DirItem (kind 0) or FileItem.
void ItemName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int kind = sqlite3_value_int(argv[0]);
  const void* bytes = sqlite3_value_blob(argv[1]);
  const int size = sqlite3_value_bytes(argv[1]);
  std::string name;
  // Bytes that do not parse leave the name empty, so such a row sorts first instead of failing the
  // whole query.
  if (kind == 0) {
    cirrola::DirItem d;
    if (d.ParsePartialFromArray(bytes, size)) name = d.dir_name();
  } else {
    cirrola::FileItem f;
    if (f.ParsePartialFromArray(bytes, size)) name = f.filename();
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, needed because |name| dies on return.
  sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

// An empty string is bound as a zero-length blob, not as NULL, since data() is never null. A NULL
// would match nothing in a comparison with =.
void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes) {
  sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
void BindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
// Call this only after the last column has been read: the reset invalidates column pointers. It
// also ends the statement's read, and the cleared bindings keep old values from reaching the next
// use.
void Done(sqlite3_stmt* s) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}
// SQLite reads a negative LIMIT as unlimited, while LIMIT 0 would return no rows.
int64_t Limit(uint32_t limit) { return limit == 0 ? -1 : static_cast<int64_t>(limit); }

}  // namespace

// An early return leaves ok_ false and the statements null, which the destructor can pass to
// sqlite3_finalize without effect.
LocalStore::Index::Index(sqlite3* db) : db_(db) {
  if (sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS pending_dirs (dir_key BLOB PRIMARY KEY)", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    return;
  }
  // Must come before the statements below, as preparing SQL that names an unknown function fails.
  if (sqlite3_create_function(db_, "item_name", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, ItemName, nullptr,
                              nullptr) != SQLITE_OK) {
    return;
  }
  check_ = kxsql::Prepare(db_, "PRAGMA quick_check");
  add_pending_ = kxsql::Prepare(db_, "INSERT OR IGNORE INTO pending_dirs (dir_key) VALUES (?1)");
  remove_pending_ = kxsql::Prepare(db_, "DELETE FROM pending_dirs WHERE dir_key = ?1");
  pending_ = kxsql::Prepare(db_, "SELECT dir_key FROM pending_dirs ORDER BY dir_key");
  // UNION drops keys already seen, so the recursion ends even if parent links form a loop. With B
  // under A, C under B and A under C, a search from A collects B, C and A, and the final condition
  // removes A itself.
  below_ = kxsql::Prepare(db_, 
      "WITH RECURSIVE tree(k) AS (SELECT dir_key FROM dirs WHERE pdir_key = ?1"
      " UNION SELECT d.dir_key FROM dirs d JOIN tree ON d.pdir_key = tree.k)"
      " SELECT k FROM tree WHERE k != ?1 ORDER BY k");
  has_dir_ = kxsql::Prepare(db_, "SELECT 1 FROM dirs WHERE dir_key = ?1");
  // Names compare byte by byte, so "Zoo" comes before "apple"; the key settles equal names.
  child_dirs_ = kxsql::Prepare(db_, "SELECT item FROM dirs WHERE pdir_key = ?1 ORDER BY item_name(0, item), dir_key");
  child_files_ = kxsql::Prepare(db_, "SELECT item FROM files WHERE pdir_key = ?1 ORDER BY item_name(1, item), file_id");
  // The rows need a fixed order, or successive offsets could repeat or miss some.
  dir_page_ = kxsql::Prepare(db_, "SELECT item FROM dirs ORDER BY dir_key LIMIT ?2 OFFSET ?1");
  file_page_ = kxsql::Prepare(db_, "SELECT item FROM files ORDER BY file_id LIMIT ?2 OFFSET ?1");
  file_by_id_ = kxsql::Prepare(db_, "SELECT item FROM files WHERE file_id = ?1");
  // instr takes % and _ literally, unlike LIKE. An empty text is found at position 1 and so
  // matches every name.
  search_dirs_ = kxsql::Prepare(db_, 
      "SELECT item FROM dirs WHERE instr(lower(item_name(0, item)), lower(?1)) > 0"
      " ORDER BY item_name(0, item), dir_key LIMIT ?2");
  // A negative start makes substr count from the end: for the suffix ".JPG" it takes the last 4
  // characters of "photo.jpg", and both sides are lowered before comparing. An empty suffix skips
  // the test.
  search_files_ = kxsql::Prepare(db_, 
      "SELECT item FROM files WHERE instr(lower(item_name(1, item)), lower(?1)) > 0"
      " AND (length(?3) = 0 OR lower(substr(item_name(1, item), -length(?3))) = lower(?3))"
      " ORDER BY item_name(1, item), file_id LIMIT ?2");
  ok_ = check_ && add_pending_ && remove_pending_ && pending_ && below_ && has_dir_ && child_dirs_ && child_files_ &&
        dir_page_ && file_page_ && file_by_id_ && search_dirs_ && search_files_;
}

LocalStore::Index::~Index() {
  for (sqlite3_stmt* s : {check_, add_pending_, remove_pending_, pending_, below_, has_dir_, child_dirs_,
                          child_files_, dir_page_, file_page_, file_by_id_, search_dirs_, search_files_}) {
    sqlite3_finalize(s);
  }
}

// Runs a statement whose parameters are already bound and whose first column is a serialized Item.
// A row that does not parse is skipped but makes the result false, so |*out| may have gained items
// even then.
template <class Item, class List>
bool LocalStore::Index::Items(sqlite3_stmt* s, List* out) {
  int rc;
  bool good = true;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto item = std::make_shared<Item>();
    if (!item->ParsePartialFromArray(sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0))) {
      good = false;
      continue;
    }
    out->push_back(std::move(item));
  }
  Done(s);
  return good && rc == SQLITE_DONE;
}

bool LocalStore::Index::Check() {
  // quick_check gives the single row "ok" for a sound database and otherwise rows that describe
  // problems, so the first row is enough.
  bool good = sqlite3_step(check_) == SQLITE_ROW &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(check_, 0))) == "ok";
  Done(check_);
  return good;
}

// Adding a key that is already pending succeeds and changes nothing, because of OR IGNORE.
bool LocalStore::Index::AddPending(const std::string& dirKey) {
  BindBytes(add_pending_, 1, dirKey);
  bool good = sqlite3_step(add_pending_) == SQLITE_DONE;
  Done(add_pending_);
  return good;
}

// Removing a key that is not there also counts as success: the statement still ends with
// SQLITE_DONE.
bool LocalStore::Index::RemovePending(const std::string& dirKey) {
  BindBytes(remove_pending_, 1, dirKey);
  bool good = sqlite3_step(remove_pending_) == SQLITE_DONE;
  Done(remove_pending_);
  return good;
}

bool LocalStore::Index::Pending(kxKeySet* out) {
  int rc;
  while ((rc = sqlite3_step(pending_)) == SQLITE_ROW) {
    out->emplace(static_cast<const char*>(sqlite3_column_blob(pending_, 0)),
                 static_cast<size_t>(sqlite3_column_bytes(pending_, 0)));
  }
  Done(pending_);
  return rc == SQLITE_DONE;
}

// The two lookups are independent: directories whose stored parent is |dirKey| are listed even
// when |dirKey| has no row.
bool LocalStore::Index::Below(const std::string& dirKey, kxStringList* out, bool* found) {
  BindBytes(has_dir_, 1, dirKey);
  *found = sqlite3_step(has_dir_) == SQLITE_ROW;
  Done(has_dir_);
  BindBytes(below_, 1, dirKey);
  int rc;
  while ((rc = sqlite3_step(below_)) == SQLITE_ROW) {
    out->emplace_back(static_cast<const char*>(sqlite3_column_blob(below_, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(below_, 0)));
  }
  Done(below_);
  return rc == SQLITE_DONE;
}

bool LocalStore::Index::Children(const std::string& dirKey, kxDirList* dirs, kxFileList* files) {
  BindBytes(child_dirs_, 1, dirKey);
  bool good = Items<cirrola::DirItem>(child_dirs_, dirs);
  BindBytes(child_files_, 1, dirKey);
  // Items stands before && so that the files are read even if the directories had a failure.
  return Items<cirrola::FileItem>(child_files_, files) && good;
}

// An offset past the last row gives no items and still returns true.
bool LocalStore::Index::DirPage(int64_t offset, int64_t count, kxDirList* out) {
  sqlite3_bind_int64(dir_page_, 1, offset);
  sqlite3_bind_int64(dir_page_, 2, count);
  return Items<cirrola::DirItem>(dir_page_, out);
}

bool LocalStore::Index::FilePage(int64_t offset, int64_t count, kxFileList* out) {
  sqlite3_bind_int64(file_page_, 1, offset);
  sqlite3_bind_int64(file_page_, 2, count);
  return Items<cirrola::FileItem>(file_page_, out);
}

// The return value speaks of the query and |*found| of the item: an unknown id gives true with
// |*found| false, as does a row whose item does not parse.
bool LocalStore::Index::FileById(const std::string& fileId, cirrola::FileItem* out, bool* found) {
  BindText(file_by_id_, 1, fileId);
  int rc = sqlite3_step(file_by_id_);
  bool good = rc == SQLITE_ROW || rc == SQLITE_DONE;
  *found = rc == SQLITE_ROW &&
           out->ParsePartialFromArray(sqlite3_column_blob(file_by_id_, 0), sqlite3_column_bytes(file_by_id_, 0));
  Done(file_by_id_);
  return good;
}

bool LocalStore::Index::SearchDirs(const std::string& text, uint32_t limit, kxDirList* out) {
  BindText(search_dirs_, 1, text);
  sqlite3_bind_int64(search_dirs_, 2, Limit(limit));
  return Items<cirrola::DirItem>(search_dirs_, out);
}

bool LocalStore::Index::SearchFiles(const std::string& text, const std::string& suffix, uint32_t limit,
                                    kxFileList* out) {
  BindText(search_files_, 1, text);
  sqlite3_bind_int64(search_files_, 2, Limit(limit));
  BindText(search_files_, 3, suffix);
  return Items<cirrola::FileItem>(search_files_, out);
}

// Null while the store is closed or when the index cannot be set up. A failed attempt is not kept,
// so the next call tries again.
LocalStore::Index* LocalStore::index() {
  if (!db_) return nullptr;
  if (!index_) {
    auto made = std::make_unique<Index>(db_);
    if (!made->ok()) return nullptr;
    index_ = std::move(made);
  }
  return index_.get();
}
