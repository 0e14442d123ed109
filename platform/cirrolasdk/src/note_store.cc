/*
 * Stores notes in SQLite as serialized messages, with title, summary, remaining text and
 * modification time in columns for searching and sorting. NoteTexts splits a note into named
 * texts; Put joins those without a column of their own into content, and SearchContent uses the
 * same split to find which text held a match. Searches let SQL choose the notes through LIKE
 * patterns from ContainsPattern, then work on the parsed messages. A second table holds one
 * version string. Open must succeed before the other methods do anything, and they share its
 * prepared statements.
 */
#include "note_store.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "sqlite_steps.h"

namespace {

// The number of bytes of context a snippet keeps on each side of the hit.
constexpr size_t kSnippetContext = 24;

// An empty string is bound as empty text, not NULL. The content search relies on this: its test ?2
// = '' would not be true for NULL.
void BindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes) {
  sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// A limit of 0 reads as no limit.
sqlite3_int64 Limit(uint32_t limit) { return limit == 0 ? -1 : static_cast<sqlite3_int64>(limit); }

// SQLite returns a null pointer for a NULL or zero-length value; both come back as an empty
// string.
std::string ColumnBytes(sqlite3_stmt* s, int column) {
  const void* data = sqlite3_column_blob(s, column);
  int size = sqlite3_column_bytes(s, column);
  return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

// An unsigned time as text that sorts as the number does.
std::string SortableTime(uint64_t t) {
  // The largest 64-bit value has 20 digits, so the padding length cannot go below zero. 99 becomes
  // eighteen zeros and "99", which sorts before 100 padded the same way, while unpadded "99" would
  // sort after "100". Text also covers values above SQLite's signed integer range.
  std::string digits = std::to_string(t);
  return std::string(20 - digits.size(), '0') + digits;
}

// std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
// 127.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where |needle| first occurs in |hay|, ASCII case-insensitive (as LIKE).
size_t FindFolded(const std::string& hay, const std::string& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return Fold(a) == Fold(b); });
  // An empty needle matches at 0 even in an empty text, where the iterator found is also end();
  // without the second test that would read as no match.
  return it == hay.end() && !needle.empty() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// UTF-8 continuation bytes have the form 10xxxxxx: in "é", bytes C3 A9, the second gives 0x80
// under the mask and the first 0xC0.
bool Continuation(const std::string& s, size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// |text| around [at, at + length), widened to whole UTF-8 characters.
std::string Snippet(const std::string& text, size_t at, size_t length) {
  // Compared before subtracting, as size_t would wrap. A hit at 10 starts the snippet at 0, a hit
  // at 30 starts it at 6.
  size_t begin = at > kSnippetContext ? at - kSnippetContext : 0;
  while (begin > 0 && Continuation(text, begin)) --begin;
  // For a hit at 30 of length 5 in a text of 100 bytes this is 59, so the snippet has 53 bytes
  // before any widening.
  size_t end = std::min(text.size(), at + length + kSnippetContext);
  while (end < text.size() && Continuation(text, end)) ++end;
  return text.substr(begin, end - begin);
}

std::string Joined(const std::list<std::pair<const char*, std::string>>& texts) {
  std::string all;
  for (const auto& t : texts) {
    // Skipping empty texts keeps stray newlines out of the joined result.
    if (t.second.empty()) continue;
    if (!all.empty()) all += '\n';
    all += t.second;
  }
  return all;
}

}  // namespace

// The order matters to callers: Put drops the first two entries because they have columns, and
// SearchContent reports the first entry that matches. The names are string literals, so their
// pointers stay valid after the list is gone.
std::list<std::pair<const char*, std::string>> NoteTexts(const cirrola::NoteItem& note) {
  const cirrola::ItemBasicInfo& basic = note.note_basic_info();
  std::string article;
  if (note.has_item_article()) {
    article = note.item_article().note_title();
    if (!note.item_article().note_text_content().empty()) {
      if (!article.empty()) article += '\n';
      article += note.item_article().note_text_content();
    }
  }
  std::string speech;
  for (const auto& frame : note.item_speech_note().frame_list()) {
    if (!speech.empty()) speech += '\n';
    speech += frame.speech_text();
  }
  return {{"title", basic.note_title()},
          {"summary", basic.note_summary()},
          {"markdown", note.item_markdown().markdown_content()},
          {"html", note.item_htmltext().note_html_content()},
          {"article", article},
          {"speech", speech}};
}

// Puts a backslash before %, _ and the backslash itself so that LIKE takes them literally: 50%
// becomes %50\%%. This works only in statements that declare ESCAPE '\'. An empty text gives %%,
// which matches any text.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

NoteStore::NoteStore() = default;
NoteStore::~NoteStore() { Close(); }

void NoteStore::Close() {
  kxsql::Close(&db_, {&put_, &remove_, &clear_, &get_, &ids_, &titles_, &content_, &version_, &set_version_, &begin_,
                      &commit_, &rollback_});
}

// Returns at once if a database is open, whatever the path. Tables come before statements, which
// cannot be prepared without them, and any failure closes the database again.
bool NoteStore::Open(const std::string& path) {
  if (db_) return true;
  if (!kxsql::Open(path, &db_)) return false;
  bool ok = kxsql::Exec(db_, "CREATE TABLE IF NOT EXISTS notes (note_id TEXT PRIMARY KEY, title TEXT, summary TEXT,"
                 " content TEXT, mtime TEXT, item BLOB)") &&
            kxsql::Exec(db_, "CREATE TABLE IF NOT EXISTS note_meta (name TEXT PRIMARY KEY, value TEXT)");
  if (ok) {
    put_ = kxsql::Prepare(db_, "INSERT OR REPLACE INTO notes (note_id, title, summary, content, mtime, item)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    remove_ = kxsql::Prepare(db_, "DELETE FROM notes WHERE note_id = ?1");
    clear_ = kxsql::Prepare(db_, "DELETE FROM notes");
    get_ = kxsql::Prepare(db_, "SELECT item FROM notes WHERE note_id = ?1");
    ids_ = kxsql::Prepare(db_, "SELECT note_id FROM notes ORDER BY mtime DESC, note_id LIMIT ?1");
    titles_ = kxsql::Prepare(db_, 
        "SELECT item FROM notes WHERE title LIKE ?1 ESCAPE '\\' OR summary LIKE ?1 ESCAPE '\\'"
        " ORDER BY mtime DESC, note_id LIMIT ?2");
    // An empty ?2 searches all notes, any other value just the note with that id. Equal times are
    // ordered by note_id, so that pages taken with OFFSET line up while the notes do not change.
    content_ = kxsql::Prepare(db_, 
        "SELECT item FROM notes WHERE (?2 = '' OR note_id = ?2) AND (title LIKE ?1 ESCAPE '\\'"
        " OR summary LIKE ?1 ESCAPE '\\' OR content LIKE ?1 ESCAPE '\\')"
        " ORDER BY mtime DESC, note_id LIMIT ?4 OFFSET ?3");
    version_ = kxsql::Prepare(db_, "SELECT value FROM note_meta WHERE name = 'list_version'");
    set_version_ = kxsql::Prepare(db_, "INSERT OR REPLACE INTO note_meta (name, value) VALUES ('list_version', ?1)");
    begin_ = kxsql::Prepare(db_, "BEGIN");
    commit_ = kxsql::Prepare(db_, "COMMIT");
    rollback_ = kxsql::Prepare(db_, "ROLLBACK");
    ok = put_ && remove_ && clear_ && get_ && ids_ && titles_ && content_ && version_ && set_version_ && begin_ &&
         commit_ && rollback_;
  }
  if (!ok) Close();
  return ok;
}

// Replaces a stored note with the same id. The search columns are derived from the message here,
// so they agree with item as long as rows are written through this method.
bool NoteStore::Put(const cirrola::NoteItem& note) {
  if (!db_) return false;
  std::string item;
  if (!note.SerializePartialToString(&item)) return false;
  const cirrola::ItemBasicInfo& basic = note.note_basic_info();
  auto texts = NoteTexts(note);
  texts.pop_front();  // title and summary have columns of their own
  texts.pop_front();
  BindText(put_, 1, basic.note_id());
  BindText(put_, 2, basic.note_title());
  BindText(put_, 3, basic.note_summary());
  BindText(put_, 4, Joined(texts));
  BindText(put_, 5, SortableTime(basic.note_mtime()));
  BindBytes(put_, 6, item);
  return kxsql::Run(put_);
}

bool NoteStore::Remove(const std::string& noteId) {
  if (!db_) return false;
  BindText(remove_, 1, noteId);
  return kxsql::Run(remove_);
}

bool NoteStore::Clear() { return db_ && kxsql::Run(clear_); }

bool NoteStore::AllOrNothing(const std::function<bool()>& writes) {
  return kxsql::AllOrNothing(db_, {begin_, commit_, rollback_}, writes);
}

// True with |*found| false means that there is no such note. False means a closed store, a failed
// step or an item that does not parse, and in the last case |*note| may be partly filled.
bool NoteStore::Get(const std::string& noteId, cirrola::NoteItem* note, bool* found) {
  *found = false;
  if (!db_) return false;
  BindText(get_, 1, noteId);
  int rc = sqlite3_step(get_);
  bool ok = rc == SQLITE_DONE;
  if (rc == SQLITE_ROW) {
    ok = note->ParsePartialFromString(ColumnBytes(get_, 0));
    *found = ok;
  }
  sqlite3_reset(get_);
  sqlite3_clear_bindings(get_);
  return ok;
}

// Newest first. Ids read before a failing step stay in |*out|, even though the result is false.
bool NoteStore::Ids(uint32_t limit, kxStringList* out) {
  if (!db_) return false;
  sqlite3_bind_int64(ids_, 1, Limit(limit));
  int rc;
  while ((rc = sqlite3_step(ids_)) == SQLITE_ROW) out->push_back(ColumnBytes(ids_, 0));
  sqlite3_reset(ids_);
  sqlite3_clear_bindings(ids_);
  return rc == SQLITE_DONE;
}

// Runs a statement that the caller has bound and whose first column is a serialized note. It stops
// at the first note that does not parse and returns false, with earlier notes left in |*out|; the
// reset happens on every path.
bool NoteStore::Notes(sqlite3_stmt* statement, kxNoteList* out) {
  int rc;
  bool ok = true;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    auto note = std::make_shared<cirrola::NoteItem>();
    if (!note->ParsePartialFromString(ColumnBytes(statement, 0))) {
      ok = false;
      break;
    }
    out->push_back(std::move(note));
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return ok && rc == SQLITE_DONE;
}

bool NoteStore::SearchTitles(const std::string& text, uint32_t limit, kxNoteList* out) {
  if (!db_) return false;
  BindText(titles_, 1, ContainsPattern(text));
  sqlite3_bind_int64(titles_, 2, Limit(limit));
  return Notes(titles_, out);
}

// Gives one result per matching note, however often the text occurs, so |offset| and |limit| count
// notes.
bool NoteStore::SearchContent(const std::string& text, const std::string& noteId, uint32_t offset, uint32_t limit,
                              std::list<std::shared_ptr<cirrola::kxNoteSearchResult>>* out) {
  if (!db_) return false;
  BindText(content_, 1, ContainsPattern(text));
  BindText(content_, 2, noteId);
  sqlite3_bind_int64(content_, 3, static_cast<sqlite3_int64>(offset));
  sqlite3_bind_int64(content_, 4, Limit(limit));
  // Collected locally first, so a failed query adds nothing to |*out|.
  kxNoteList notes;
  if (!Notes(content_, &notes)) return false;
  for (const auto& note : notes) {
    const cirrola::ItemBasicInfo& basic = note->note_basic_info();
    auto hit = std::make_shared<cirrola::kxNoteSearchResult>();
    hit->noteId = basic.note_id();
    hit->title = basic.note_title();
    hit->mtime = basic.note_mtime();
    hit->summary = basic.note_summary();
    // SQL tells that a note matches but not where, so the texts are searched again and the first
    // hit gives field and snippet. A text that spans the newline between two joined texts matches
    // in SQL but in no single text here; the result is still added, with field and snippet as
    // constructed.
    for (const auto& t : NoteTexts(*note)) {
      size_t at = FindFolded(t.second, text);
      if (at == std::string::npos) continue;
      hit->field = t.first;
      hit->snippet = Snippet(t.second, at, text.size());
      break;
    }
    out->push_back(std::move(hit));
  }
  return true;
}

// With no version stored this returns true and leaves |*out| as it was.
bool NoteStore::Version(std::string* out) {
  if (!db_) return false;
  int rc = sqlite3_step(version_);
  if (rc == SQLITE_ROW) {
    *out = ColumnBytes(version_, 0);
    // A row counts as success just as a finished statement does, so both pass the one test at the
    // end.
    rc = SQLITE_DONE;
  }
  sqlite3_reset(version_);
  return rc == SQLITE_DONE;
}

// The name is fixed in the statement and is the primary key, so each call replaces the previous
// version.
bool NoteStore::SetVersion(const std::string& version) {
  if (!db_) return false;
  BindText(set_version_, 1, version);
  return kxsql::Run(set_version_);
}
