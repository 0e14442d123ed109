// NoteStore: the instance's local copy of the notes that note answers
// brought, in SQLite, kept in a database file beside the local store (in
// memory when there is no cache path). Statements are prepared once; every
// value is bound, search texts as escaped LIKE patterns.
//
// Thread ownership: the SDK instance's worker thread.
#ifndef CIRROLASDK_SRC_NOTE_STORE_H_
#define CIRROLASDK_SRC_NOTE_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"

class NoteStore {
 public:
  NoteStore();
  NoteStore(const NoteStore&) = delete;
  NoteStore& operator=(const NoteStore&) = delete;
  ~NoteStore();

  // Opens (once) the store at |path|, or in memory when it is empty.
  bool Open(const std::string& path);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();

  // Inserts or replaces the note of |note|'s id.
  bool Put(const cirrola::NoteItem& note);
  bool Remove(const std::string& noteId);
  bool Clear();
  // Runs |writes| (false on a failed write) in one transaction: on disk all
  // of them, or none when a write or the commit fails.
  bool AllOrNothing(const std::function<bool()>& writes);
  // The stored note of |noteId|; |*found| tells whether there is one.
  bool Get(const std::string& noteId, cirrola::NoteItem* note, bool* found);
  // Ids of the stored notes, newest first; |limit| 0 is no limit.
  bool Ids(uint32_t limit, kxStringList* out);
  // Notes whose title or summary holds |text| (ASCII case-insensitive),
  // newest first; |limit| 0 is no limit.
  bool SearchTitles(const std::string& text, uint32_t limit, kxNoteList* out);
  // Notes whose text holds |text|, in note |noteId| only unless it is empty;
  // one hit per note, newest first, from hit |offset| on, at most |limit|.
  bool SearchContent(const std::string& text, const std::string& noteId, uint32_t offset, uint32_t limit,
                     std::list<std::shared_ptr<cirrola::kxNoteSearchResult>>* out);

  // The server's version of the note list that the store holds.
  bool Version(std::string* out);
  bool SetVersion(const std::string& version);

 private:
  bool Exec(const char* sql);
  sqlite3_stmt* Prepare(const char* sql);
  bool Run(sqlite3_stmt* statement);
  bool Notes(sqlite3_stmt* statement, kxNoteList* out);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* clear_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* ids_ = nullptr;
  sqlite3_stmt* titles_ = nullptr;
  sqlite3_stmt* content_ = nullptr;
  sqlite3_stmt* version_ = nullptr;
  sqlite3_stmt* set_version_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
};

// The text of a note that content searches look through, by field, in the
// order in which a hit is looked for: "title", "summary", "markdown", "html",
// "article", "speech" (empty texts for content the note does not have).
std::list<std::pair<const char*, std::string>> NoteTexts(const cirrola::NoteItem& note);

// |text| with LIKE's wildcards and the escape character escaped by '\',
// between two '%': a pattern that matches values holding |text|.
std::string ContainsPattern(const std::string& text);

#endif  // CIRROLASDK_SRC_NOTE_STORE_H_
