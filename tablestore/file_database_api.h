// Kore::CFileDataBaseAPI: the shared machinery of the file-record and
// directories databases on one connection (Kore::DataBaseMgr): plain
// execution, existence tests, schema upgrade, one-level transactions, and
// the readers and writers of the records kept in those files.
//
// Every operation holds the manager's lock for its whole run, so any thread
// may call it. Results: non-zero for success unless stated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "mainstay/OVString.h"
#include "tablestore/clip_data_item.h"
#include "tablestore/database_mgr.h"
#include "tablestore/tablestore_export.h"
#include "win/handle.h"

struct _FileEntry;
struct NoteCacheItem;
struct NoteDataItem;
struct NoteContentItem;
struct TransferRecordItem;
struct TASK_RECORD_ITEM;
struct IOVData;
struct IOVArray;

namespace Kore {

class CDataBaseAdapter;

// Result codes of transactions.
constexpr int kTransactionBeginFailed = 510001;
constexpr int kTransactionCommitFailedBase = 514000;

class TABLESTORE_API CFileDataBaseAPI : public DataBaseMgr {
 public:
  explicit CFileDataBaseAPI(const COVStringW& filePath);
  ~CFileDataBaseAPI() override;

  // ---- file records (RemoteDataV0_5, and Table_LibDataV0_4 for library
  // entries) ----
  // Writes the disk row and, for a library entry, the library row (whose
  // result is then returned).
  virtual int Replace(_FileEntry& entry);
  // Here the same as Replace; the directories database moves the row.
  virtual int ReplaceOnMove(_FileEntry& entry, const BYTE* previousParentKey);
  // Prepares the caller's text and appends its rows (entries whose id is
  // all zero left out); true when the text was prepared.
  int Exec(const COVStringW& sql, std::vector<_FileEntry>& entries);
  // The parent key (16 bytes) of a file id (36 bytes); true when found.
  int GetParentFolderKey(const BYTE* fileId, BYTE* parentKey);
  int GetParentFolderKeyAndName(const BYTE* fileId, COVStringW& name, BYTE* parentKey);

  // Runs the caller's search text with the keywords bound in order and
  // posts the rows to the platform's event service (event 65616) in
  // batches of batchSize, folders and files apart, each batch with the
  // caller's bag under "EVENT_USERDATA". Holds the lock to its end; the
  // named event "SearchCanceledEvent" cancels it when a batch is full.
  // 0 done, 1 failure, 2 cancelled.
  int SearchByName(const COVStringW& sql, const std::vector<COVStringW>& keywords, uint32_t batchSize,
                   IOVData* userData);

  // Statement helpers: one prepared text, the values bound in order, one
  // step; success when it completes.
  int ExecBytes(const COVStringW& sql, const BYTE* bytes, int length);
  int ExecBytes2(const COVStringW& sql, const BYTE* bytes1, int length1, const BYTE* bytes2, int length2);
  int ExecInt64Bytes(const COVStringW& sql, int64_t value, const BYTE* bytes, int length);
  int ExecInt64(const COVStringW& sql, int64_t value);
  int ExecInt(const COVStringW& sql, int32_t value);
  int ExecInt2(const COVStringW& sql, int32_t first, int32_t second);
  int ExecIntBytes(const COVStringW& sql, int32_t value, const std::vector<BYTE>& bytes);
  // The caller binds the values (bind returns false on a failed bind).
  int ExecBound(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind);
  // The caller binds the values, then reads each row (read returns false to
  // stop); the number of rows read; -1 when the text or a value failed.
  // The caller binds the values; rows appended as by Exec(sql, entries);
  // true when the text was prepared and the values bound.
  int QueryEntries(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind,
                   std::vector<_FileEntry>& entries);
  int QueryBound(const COVStringW& sql, const std::function<bool(CDataBaseAdapter&)>& bind,
                 const std::function<bool(CDataBaseAdapter&)>& read);
  // Query helpers: one bound value, rows appended as by Exec(sql, entries);
  // true when at least one entry was appended.
  int QueryBytes(const COVStringW& sql, const BYTE* bytes, int length, std::vector<_FileEntry>& entries);
  int QueryText(const COVStringW& sql, const COVStringW& text, std::vector<_FileEntry>& entries);

  // ---- plain execution, existence tests, schema upgrade ----
  // Prepares the text and steps once; success when the step completes.
  int Exec(const COVStringW& sql);
  // The first column of the first row; false (out unchanged) without a row.
  int GetInt64Value(const COVStringW& sql, int64_t& value);
  int GetPicCount(const COVStringW& sql, int& count);
  // Counts the tables of that name in sqlite_master (the name bound).
  int IsTableExist(const COVStringW& tableName);
  int IsTableExists(const COVStringW& tableName);
  // Whether the table has the column; the table name is bound as a value.
  int IsColumnExists(const COVStringW& tableName, const COVStringW& columnName);
  // Adds an INT NOT NULL DEFAULT 0 column. Both names must be plain SQL
  // identifiers; any other name is refused (0) before it reaches SQL text.
  int AddNewColumn(const COVStringW& tableName, const COVStringW& columnName);

  // ---- notes, transfer and task records (Table_NoteContentV0_3,
  // Table_NoteListV0_1, Table_NoteImageV0_1, Table_TransferV0_6,
  // Table_TaskRecordV0_1) ----
  // Replaces the cached note of its row id.
  int Replace(NoteCacheItem& item);
  // The row id given back: the record's own when it is not 0 and its row
  // could be replaced, else the new row's.
  int Replace(NoteCacheItem& item, int64_t& rowId);
  int Replace(NoteDataItem& item);
  // Binds value, then second, then first.
  int Replace(int64_t value, const COVStringW& first, const COVStringW& second);
  int Replace(TransferRecordItem& item);
  int Replace(TASK_RECORD_ITEM& item);
  // The caller's text with the note id (NULL when all zero) and the value bound.
  int UpdateNoteId(const COVStringW& sql, const BYTE* noteId, int64_t value);
  // Number of records read.
  int GetNoteListFromCache(const COVStringW& sql, std::vector<NoteDataItem>& items);
  int Exec(const COVStringW& sql, std::vector<NoteDataItem>& items);
  int Exec(const COVStringW& sql, std::vector<TASK_RECORD_ITEM>& items);
  // For each row: the first column's low 32 bits as key, the second as value.
  int GetCurrentLibVersion(const COVStringW& sql, std::map<int32_t, int64_t>& versions);

  static bool GetNextNoteCache(CDataBaseAdapter& adapter, NoteCacheItem& item);
  static bool GetNextNoteItemFromCache(CDataBaseAdapter& adapter, NoteDataItem& item);
  static bool GetNextNoteEntry(CDataBaseAdapter& adapter, NoteDataItem& item);
  static bool GetNextNoteContent(CDataBaseAdapter& adapter, NoteContentItem& item);
  static bool GetNextTranferItem(CDataBaseAdapter& adapter, TransferRecordItem& item);
  static bool GetNextTaskRecordItem(CDataBaseAdapter& adapter, TASK_RECORD_ITEM* item);
  static bool GetNextPicItem(CDataBaseAdapter& adapter, COVStringW& first, COVStringW& second);
  static bool GetNoteCacheFromdbAdapter(CDataBaseAdapter& adapter, std::vector<NoteCacheItem>& items);
  static bool GetNoteContentItemFromdbAdapter(CDataBaseAdapter& adapter, std::vector<NoteContentItem>& items);
  static bool GetNoteItemFromdbAdapter(CDataBaseAdapter& adapter, std::vector<NoteDataItem>& items);
  static bool GetTaskRecordItemFromdbAdapter(CDataBaseAdapter& adapter, std::vector<TASK_RECORD_ITEM>& items);

  // ---- transactions (one level, per manager) ----
  // 0 when begun; 510001 when a transaction of this manager is open or
  // "begin" fails.
  int BeginTransaction();
  // 0 when committed; 514000 plus the SQLite code when the commit fails, in
  // which case the transaction is rolled back so that the next one can
  // begin; 1 when no transaction of this manager was open.
  int CommitTransaction();
  uint32_t GetTransactionDepth() const { return m_nTransactionDepth; }

  // Counts the columns of the file-record table once; 0 when that fails.
  int SetDiskColumnCount();
  int GetDiskColumnCount() const { return m_nDiskColumnCount; }

  // ---- clip rows (table of Kore::ClipDataTable) ----
  // Empties the list and reads every row when the statement yields one;
  // false (list untouched) otherwise.
  int GetClipData(const COVStringW& sql, std::vector<ClipDataItem>& items);
  // Writes one clip row; 0 for empty content.
  int ReplaceClipItem(const COVStringW& tableName, const ClipDataItem& item);
  // Empties the table and writes the items in list order as one unit: either
  // every row is written or the table keeps what it held before. The result
  // is that of the last item (an item with empty content is skipped with 0).
  int ReplaceClipItems(const COVStringW& tableName, const std::vector<ClipDataItem>& items);

 protected:
  int StepOnce(CDataBaseAdapter& adapter);
  // Whether a statement returns more columns than the file-record table
  // has (a query joining the library table).
  bool HasLibExt(const CDataBaseAdapter& adapter) const;

  // Refuses a record whose id begins with four zero bytes or whose name is
  // empty (logged as dirty data); true when it may be written.
  static bool IsWritableEntry(const _FileEntry& entry);
  // Binds the first `columns` disk values (22 or 24) of an entry.
  static bool BindDiskValues(CDataBaseAdapter& adapter, const _FileEntry& entry, int columns);
  // Reads every remaining row of a prepared statement into new entries
  // (library reader when HasLibExt); true when the list is not empty.
  bool GetFileEntryFromdbAdapter(CDataBaseAdapter& adapter, std::vector<_FileEntry>& entries);
  static bool GetNextDiskFileEntry(CDataBaseAdapter& adapter, _FileEntry& entry);
  static bool GetNextLibFileEntry(CDataBaseAdapter& adapter, _FileEntry& entry);

 private:
  // Posts one batch and gives the caller new, empty ones.
  void SendSearchResult(IOVData*& bag, IOVArray*& array, IOVData* userData);
  int ReplaceToDisk(const _FileEntry& entry);
  int ReplaceToLib(const _FileEntry& entry);

  uint32_t m_nTransactionDepth;
  int m_nDiskColumnCount;
  HANDLE m_hSearchCanceled;
};

}  // namespace Kore
