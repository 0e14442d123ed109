// LocalStore: the instance's local copy of the directories and files that
// listings brought, in SQLite. Statements are prepared once; every value is
// bound. An empty path keeps the store in memory.
//
// Thread ownership: the SDK instance's worker thread.
#ifndef CIRROLASDK_SRC_LOCAL_STORE_H_
#define CIRROLASDK_SRC_LOCAL_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cirrolasdk/kx_records.h"

class LocalStore {
 public:
  LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;
  ~LocalStore();

  // Opens (once) the store at |path|, or in memory when it is empty.
  bool Open(const std::string& path);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();

  bool PutDir(const cirrola::DirItem& dir);
  bool PutFile(const cirrola::FileItem& file);
  // Stores every file of |files| in one transaction: all of them, or (when
  // a write or the commit fails) none.
  bool PutFiles(const kxFileList& files);
  bool RemoveDir(const std::string& dirKey);
  bool RemoveFile(const std::string& fileId);
  // The stored directory of |dirKey|; false when there is none.
  bool GetDir(const std::string& dirKey, cirrola::DirItem* dir);

  // Groups the writes made while it lives into one transaction, committed
  // when it ends (rolled back when the commit fails). When no transaction
  // can begin, each write commits on its own as without it.
  class Transaction {
   public:
    explicit Transaction(LocalStore* store);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

   private:
    LocalStore* const store_;
    bool open_ = false;
  };

  // Pages, trees, searches and pending keys over the same database (open store only).
  class Index;
  Index* index();

  enum class FileQuery { kLarge, kZeroSize, kDuplicate, kStarred };
  // Files matching |query| (|minimumSize| for kLarge) appended to |*out|.
  bool Files(FileQuery query, int64_t minimumSize, kxFileList* out);

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<Index> index_;
  sqlite3_stmt* put_dir_ = nullptr;
  sqlite3_stmt* put_file_ = nullptr;
  sqlite3_stmt* remove_dir_ = nullptr;
  sqlite3_stmt* remove_file_ = nullptr;
  sqlite3_stmt* get_dir_ = nullptr;
  sqlite3_stmt* large_ = nullptr;
  sqlite3_stmt* zero_ = nullptr;
  sqlite3_stmt* duplicate_ = nullptr;
  sqlite3_stmt* starred_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
};

#endif  // CIRROLASDK_SRC_LOCAL_STORE_H_
