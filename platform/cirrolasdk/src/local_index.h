// LocalStore::Index: pages, directory trees, name searches and the keys of
// pending directories over the local store's database. Statements are
// prepared once; every value is bound. Names are read from the stored items
// by two SQL functions registered on the database.
//
// Thread ownership: the SDK instance's worker thread (as its LocalStore).
#ifndef CIRROLASDK_SRC_LOCAL_INDEX_H_
#define CIRROLASDK_SRC_LOCAL_INDEX_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "local_store.h"

class LocalStore::Index {
 public:
  explicit Index(sqlite3* db);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index();
  bool ok() const { return ok_; }

  bool Check();
  bool AddPending(const std::string& dirKey);
  bool RemovePending(const std::string& dirKey);
  bool Pending(kxKeySet* out);
  // Keys of every directory below |dirKey|, in key order; |*found| tells
  // whether |dirKey| itself is stored.
  bool Below(const std::string& dirKey, kxStringList* out, bool* found);
  bool Children(const std::string& dirKey, kxDirList* dirs, kxFileList* files);
  bool DirPage(int64_t offset, int64_t count, kxDirList* out);
  bool FilePage(int64_t offset, int64_t count, kxFileList* out);
  bool FileById(const std::string& fileId, cirrola::FileItem* out, bool* found);
  // Names containing |text| (case-insensitive for ASCII); |limit| 0 is no limit.
  bool SearchDirs(const std::string& text, uint32_t limit, kxDirList* out);
  bool SearchFiles(const std::string& text, const std::string& suffix, uint32_t limit, kxFileList* out);

 private:
  template <class Item, class List>
  bool Items(sqlite3_stmt* s, List* out);

  sqlite3* db_;
  bool ok_ = false;
  sqlite3_stmt* check_ = nullptr;
  sqlite3_stmt* add_pending_ = nullptr;
  sqlite3_stmt* remove_pending_ = nullptr;
  sqlite3_stmt* pending_ = nullptr;
  sqlite3_stmt* below_ = nullptr;
  sqlite3_stmt* has_dir_ = nullptr;
  sqlite3_stmt* child_dirs_ = nullptr;
  sqlite3_stmt* child_files_ = nullptr;
  sqlite3_stmt* dir_page_ = nullptr;
  sqlite3_stmt* file_page_ = nullptr;
  sqlite3_stmt* file_by_id_ = nullptr;
  sqlite3_stmt* search_dirs_ = nullptr;
  sqlite3_stmt* search_files_ = nullptr;
};

#endif  // CIRROLASDK_SRC_LOCAL_INDEX_H_
