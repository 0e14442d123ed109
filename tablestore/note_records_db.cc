// Note, transfer, task and version rows of the file-record database.
#include "corekit/records/note_records.h"
#include "corekit/records/transfer_records.h"
#include "tablestore/database_adapter.h"
#include "tablestore/file_database_api.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/task_record_item.h"

namespace Kore {

namespace {

bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

int BindNoteId(CDataBaseAdapter& a, const BYTE* id) {
  // A null or all-zero id is stored as NULL instead of 40 zero bytes. The null test comes first
  // because AllZero reads 40 bytes.
  if (!id || AllZero(id, 40)) return a.Sqlite3BindNull();
  return a.Sqlite3BindBLOB(id, 40);
}

bool Ok(int rc) { return rc == SQLITE_OK; }

// The 18 note columns, cNoteId to strRawUrl.
bool BindNote18(CDataBaseAdapter& a, const NoteCacheItem& n) {
  // Bind calls take no index, so their order is the column order. Several fields have plain names:
  // nValue1 goes to ftStarTime, strExtra to strThumUrl, nValue2 to nDiffVersion, nValue3 to
  // nStarVersion and nValue4 to nStatus. The four texts go to strContent, strPicUrl,
  // strArtcicleUrl and strRawUrl.
  const NoteDataItem& d = n.data;
  const NoteContentItem& c = n.content;
  return Ok(BindNoteId(a, d.cNoteId.bytes())) && Ok(a.Sqlite3Bind(d.nSrcAppId)) && Ok(a.Sqlite3Bind(d.nNoteType)) &&
         Ok(a.Sqlite3Bind(d.strTitle)) && Ok(a.Sqlite3Bind(d.strSummary)) && Ok(a.Sqlite3Bind(d.ftCreate)) &&
         Ok(a.Sqlite3Bind(d.ftModify)) && Ok(a.Sqlite3Bind(d.nValue1)) && Ok(a.Sqlite3Bind(d.nStarFlag)) &&
         Ok(a.Sqlite3BindMD5(d.cMd5.bytes())) && Ok(a.Sqlite3Bind(d.strExtra)) && Ok(a.Sqlite3Bind(d.nValue2)) &&
         Ok(a.Sqlite3Bind(d.nValue3)) && Ok(a.Sqlite3Bind(d.nValue4)) && Ok(a.Sqlite3Bind(c.strText1)) &&
         Ok(a.Sqlite3Bind(c.strText2)) && Ok(a.Sqlite3Bind(c.strText3)) && Ok(a.Sqlite3Bind(c.strText4));
}

// Note id to status of the note list and cache layouts (14 columns).
void ReadNoteData14(CDataBaseAdapter& a, NoteDataItem& d) {
  // Reads go by position just as the binds do, so the caller must have consumed any row id before
  // this. The order repeats the first 14 fields of BindNote18 and has to change with it.
  a.Sqlite3ColumnNoteId(d.cNoteId.bytes());
  a.Sqlite3ColumnInt(d.nSrcAppId);
  a.Sqlite3ColumnInt(d.nNoteType);
  a.Sqlite3ColumnString(d.strTitle);
  a.Sqlite3ColumnString(d.strSummary);
  a.Sqlite3ColumnInt64(d.ftCreate);
  a.Sqlite3ColumnInt64(d.ftModify);
  a.Sqlite3ColumnInt64(d.nValue1);
  a.Sqlite3ColumnInt(d.nStarFlag);
  a.Sqlite3ColumnMD5(d.cMd5.bytes());
  a.Sqlite3ColumnString(d.strExtra);
  a.Sqlite3ColumnInt64(d.nValue2);
  a.Sqlite3ColumnInt64(d.nValue3);
  a.Sqlite3ColumnInt(d.nValue4);
}

}  // namespace

int CFileDataBaseAPI::Replace(NoteCacheItem& item) {
  COVStringW sql;
  sql.Format(
      u"replace into '%s'(rowid, cNoteId, nAppId, nNoteType, strNoteTitle, strSummary, ftCreateTime, "
      u"ftModifyTime, ftStarTime, nStarFlag, cMd5, strThumUrl, nDiffVersion, nStarVersion, nStatus, strContent, "
      u"strPicUrl, strArtcicleUrl, strRawUrl) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
      TABLE_NOTE_CONTENT);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Nineteen values: the row id, then the 18 note columns. The row id is bound as it stands, zero
  // included. A failed bind returns before the step, so no partly bound row is written.
  if (!Ok(a.Sqlite3Bind(item.data.nRowId)) || !BindNote18(a, item)) return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::Replace(NoteCacheItem& item, int64_t& rowId) {
  // Held across the nested Replace, which takes the same lock again on this thread, so m_lock has
  // to be recursive. It also keeps another writer's insert from coming between the step and
  // LastInsertRowId.
  CAutoLock lock(m_lock);
  // Zero means no row id yet; binding it would write row 0. When an item has a row id but that
  // write fails, control falls through to an insert under a row id SQLite picks.
  if (item.data.nRowId != 0 && Replace(item)) {
    rowId = item.data.nRowId;
    return 1;
  }
  COVStringW sql;
  // There is no column list, so the values must match the table's 18 declared columns in number
  // and order.
  sql.Format(u"replace into '%s'  values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_NOTE_CONTENT);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || !BindNote18(a, item)) return 0;
  if (!StepOnce(a)) return 0;
  rowId = a.LastInsertRowId();
  return 1;
}

int CFileDataBaseAPI::Replace(NoteDataItem& d) {
  COVStringW sql;
  // The list table takes 13 values: the fields of BindNote18 up to nValue3, without nValue4 and
  // the texts.
  sql.Format(u"replace into '%s'  values(?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_NOTE_LIST);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Unlike BindNoteId, this stores an all-zero id as 40 bytes, not as NULL.
  bool ok = Ok(a.Sqlite3BindBLOB(d.cNoteId.bytes(), 40)) && Ok(a.Sqlite3Bind(d.nSrcAppId)) &&
            Ok(a.Sqlite3Bind(d.nNoteType)) && Ok(a.Sqlite3Bind(d.strTitle)) && Ok(a.Sqlite3Bind(d.strSummary)) &&
            Ok(a.Sqlite3Bind(d.ftCreate)) && Ok(a.Sqlite3Bind(d.ftModify)) && Ok(a.Sqlite3Bind(d.nValue1)) &&
            Ok(a.Sqlite3Bind(d.nStarFlag)) && Ok(a.Sqlite3BindMD5(d.cMd5.bytes())) &&
            Ok(a.Sqlite3Bind(d.strExtra)) && Ok(a.Sqlite3Bind(d.nValue2)) && Ok(a.Sqlite3Bind(d.nValue3));
  return ok ? StepOnce(a) : 0;
}

int CFileDataBaseAPI::Replace(int64_t value, const COVStringW& first, const COVStringW& second) {
  COVStringW sql;
  sql.Format(u"replace into '%s'  values(?,?,?);", TABLE_NOTE_IMAGE);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // The bind order is value, second, first: the second text lands in column two and the first in
  // column three.
  if (!Ok(a.Sqlite3Bind(value)) || !Ok(a.Sqlite3Bind(second)) || !Ok(a.Sqlite3Bind(first))) return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::Replace(TransferRecordItem& t) {
  COVStringW sql;
  sql.Format(u"replace into '%s'  values(?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_TRANSFER);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Twelve values by position, read back in the same order by GetNextTranferItem, so both must
  // change together.
  bool ok = Ok(a.Sqlite3BindFileID(t.cFileId.bytes())) && Ok(a.Sqlite3BindFolderID(t.cFolderKey1.bytes())) &&
            Ok(a.Sqlite3BindFolderID(t.cFolderKey2.bytes())) && Ok(a.Sqlite3Bind(t.strName)) &&
            Ok(a.Sqlite3Bind(t.nValue1)) && Ok(a.Sqlite3Bind(t.nValue2)) && Ok(a.Sqlite3Bind(t.nValue3)) &&
            Ok(a.Sqlite3Bind(t.nValue4)) && Ok(a.Sqlite3Bind(t.strText)) && Ok(a.Sqlite3Bind(t.nValue64)) &&
            Ok(a.Sqlite3Bind(int32_t(t.bFlag ? 1 : 0))) && Ok(a.Sqlite3Bind(t.nValue5));
  return ok ? StepOnce(a) : 0;
}

int CFileDataBaseAPI::Replace(TASK_RECORD_ITEM& t) {
  COVStringW sql;
  sql.Format(u"replace into %s  values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_TASK_RECORD);
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Seventeen values by position, mirrored by GetNextTaskRecordItem. SQLite integers are signed
  // 64-bit, so the unsigned time and size are cast here and read back through Sqlite3ColumnUInt64.
  bool ok = Ok(a.Sqlite3Bind(static_cast<int64_t>(t.ullCreateTime))) && Ok(a.Sqlite3Bind(t.nState)) &&
            Ok(a.Sqlite3Bind(t.nTaskType)) && Ok(a.Sqlite3Bind(t.strAppName)) && Ok(a.Sqlite3Bind(t.strFileName)) &&
            Ok(a.Sqlite3Bind(t.strDirName)) && Ok(a.Sqlite3Bind(t.strLocalPath)) &&
            Ok(a.Sqlite3BindFolderID(t.cDirKey.bytes())) && Ok(a.Sqlite3BindFileID(t.cFileId.bytes())) &&
            Ok(a.Sqlite3Bind(static_cast<int64_t>(t.ullFileSize))) && Ok(a.Sqlite3Bind(t.nIndex)) &&
            Ok(a.Sqlite3Bind(t.nErrorCode)) && Ok(a.Sqlite3Bind(t.nVersion)) && Ok(a.Sqlite3Bind(t.strRemark1)) &&
            Ok(a.Sqlite3Bind(t.strRemark2)) && Ok(a.Sqlite3Bind(t.strRemark3)) && Ok(a.Sqlite3Bind(t.bAddSpeed));
  return ok ? StepOnce(a) : 0;
}

int CFileDataBaseAPI::UpdateNoteId(const COVStringW& sql, const BYTE* noteId, int64_t value) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // The statement must hold the note id placeholder before the one for value. A null or all-zero
  // id arrives as NULL, and comparing with "=" against NULL matches no row.
  if (!Ok(BindNoteId(a, noteId)) || !Ok(a.Sqlite3Bind(value))) return 0;
  return StepOnce(a);
}

bool CFileDataBaseAPI::GetNextNoteCache(CDataBaseAdapter& a, NoteCacheItem& n) {
  // Expects 19 columns: row id, the 14 of ReadNoteData14, then the four texts. False covers both
  // the end of the rows and a step error.
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  a.Sqlite3ColumnInt64(n.data.nRowId);
  ReadNoteData14(a, n.data);
  a.Sqlite3ColumnString(n.content.strText1);
  a.Sqlite3ColumnString(n.content.strText2);
  a.Sqlite3ColumnString(n.content.strText3);
  a.Sqlite3ColumnString(n.content.strText4);
  // The content half takes three values already read: the modification time, nValue2, and nValue4
  // as its own nValue3.
  n.content.nValue1 = n.data.ftModify;
  n.content.nValue2 = n.data.nValue2;
  n.content.nValue3 = n.data.nValue4;
  return true;
}

bool CFileDataBaseAPI::GetNextNoteItemFromCache(CDataBaseAdapter& a, NoteDataItem& d) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  // Fifteen columns with the row id first: the layout of GetNextNoteCache without the texts.
  a.Sqlite3ColumnInt64(d.nRowId);
  ReadNoteData14(a, d);
  // This field has no column, so it is set for each row.
  d.nFresh = 0;
  return true;
}

bool CFileDataBaseAPI::GetNextNoteEntry(CDataBaseAdapter& a, NoteDataItem& d) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  // Thirteen columns with no row id and no status, matching Replace(NoteDataItem&); nRowId and
  // nValue4 keep whatever the caller left in them.
  a.Sqlite3ColumnNoteId(d.cNoteId.bytes());
  a.Sqlite3ColumnInt(d.nSrcAppId);
  a.Sqlite3ColumnInt(d.nNoteType);
  a.Sqlite3ColumnString(d.strTitle);
  a.Sqlite3ColumnString(d.strSummary);
  a.Sqlite3ColumnInt64(d.ftCreate);
  a.Sqlite3ColumnInt64(d.ftModify);
  a.Sqlite3ColumnInt64(d.nValue1);
  a.Sqlite3ColumnInt(d.nStarFlag);
  a.Sqlite3ColumnMD5(d.cMd5.bytes());
  a.Sqlite3ColumnString(d.strExtra);
  a.Sqlite3ColumnInt64(d.nValue2);
  a.Sqlite3ColumnInt64(d.nValue3);
  return true;
}

bool CFileDataBaseAPI::GetNextNoteContent(CDataBaseAdapter& a, NoteContentItem& c) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  // This layout differs from the cache one: nValue3 and nValue4 sit between the third and fourth
  // text, so the select list must do the same.
  a.Sqlite3ColumnInt64(c.nRowId);
  a.Sqlite3ColumnNoteId(c.cNoteId.bytes());
  a.Sqlite3ColumnInt64(c.nValue1);
  a.Sqlite3ColumnInt64(c.nValue2);
  a.Sqlite3ColumnString(c.strText1);
  a.Sqlite3ColumnString(c.strText2);
  a.Sqlite3ColumnString(c.strText3);
  a.Sqlite3ColumnInt(c.nValue3);
  a.Sqlite3ColumnInt(c.nValue4);
  a.Sqlite3ColumnString(c.strText4);
  return true;
}

bool CFileDataBaseAPI::GetNextTranferItem(CDataBaseAdapter& a, TransferRecordItem& t) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  a.Sqlite3ColumnFileId(t.cFileId.bytes());
  a.Sqlite3ColumnFolderId(t.cFolderKey1.bytes());
  a.Sqlite3ColumnFolderId(t.cFolderKey2.bytes());
  a.Sqlite3ColumnString(t.strName);
  a.Sqlite3ColumnInt(t.nValue1);
  a.Sqlite3ColumnInt(t.nValue2);
  a.Sqlite3ColumnInt(t.nValue3);
  a.Sqlite3ColumnInt(t.nValue4);
  a.Sqlite3ColumnString(t.strText);
  a.Sqlite3ColumnInt64(t.nValue64);
  int32_t flag = 0;
  a.Sqlite3ColumnInt(flag);
  // A stored 0 leaves bFlag alone, so a reused item must be reset before each call.
  if (flag) t.bFlag = 1;
  a.Sqlite3ColumnInt(t.nValue5);
  return true;
}

bool CFileDataBaseAPI::GetNextTaskRecordItem(CDataBaseAdapter& a, TASK_RECORD_ITEM* t) {
  // The null test precedes the step, so a null target does not consume a row.
  if (!t || a.Sqlite3Step() != SQLITE_ROW) return false;
  a.Sqlite3ColumnUInt64(t->ullCreateTime);
  a.Sqlite3ColumnULong(t->nState);
  a.Sqlite3ColumnULong(t->nTaskType);
  a.Sqlite3ColumnString(t->strAppName);
  a.Sqlite3ColumnString(t->strFileName);
  a.Sqlite3ColumnString(t->strDirName);
  a.Sqlite3ColumnString(t->strLocalPath);
  a.Sqlite3ColumnFolderId(t->cDirKey.bytes());
  a.Sqlite3ColumnFileId(t->cFileId.bytes());
  a.Sqlite3ColumnUInt64(t->ullFileSize);
  a.Sqlite3ColumnInt(t->nIndex);
  a.Sqlite3ColumnULong(t->nErrorCode);
  a.Sqlite3ColumnULong(t->nVersion);
  a.Sqlite3ColumnString(t->strRemark1);
  a.Sqlite3ColumnString(t->strRemark2);
  a.Sqlite3ColumnString(t->strRemark3);
  a.Sqlite3ColumnInt(t->bAddSpeed);
  return true;
}

bool CFileDataBaseAPI::GetNextPicItem(CDataBaseAdapter& a, COVStringW& first, COVStringW& second) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  a.Sqlite3ColumnString(first);
  a.Sqlite3ColumnString(second);
  return true;
}

bool CFileDataBaseAPI::GetNoteCacheFromdbAdapter(CDataBaseAdapter& a, std::vector<NoteCacheItem>& items) {
  items.clear();
  NoteCacheItem n;
  while (GetNextNoteCache(a, n)) {
    items.push_back(n);
    // Clears the reused item so that nothing from this row carries into the next.
    n.Reset();
  }
  return !items.empty();
}

bool CFileDataBaseAPI::GetNoteContentItemFromdbAdapter(CDataBaseAdapter& a, std::vector<NoteContentItem>& items) {
  items.clear();
  NoteContentItem c;
  while (GetNextNoteContent(a, c)) {
    items.push_back(c);
    c.Reset();
  }
  return !items.empty();
}

bool CFileDataBaseAPI::GetNoteItemFromdbAdapter(CDataBaseAdapter& a, std::vector<NoteDataItem>& items) {
  items.clear();
  NoteDataItem d;
  while (GetNextNoteEntry(a, d)) {
    items.push_back(d);
    d.Reset();
  }
  return !items.empty();
}

bool CFileDataBaseAPI::GetTaskRecordItemFromdbAdapter(CDataBaseAdapter& a, std::vector<TASK_RECORD_ITEM>& items) {
  items.clear();
  TASK_RECORD_ITEM t;
  while (GetNextTaskRecordItem(a, &t)) {
    items.push_back(t);
    t.Clear();
  }
  return !items.empty();
}

int CFileDataBaseAPI::GetNoteListFromCache(const COVStringW& sql, std::vector<NoteDataItem>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Cleared only after a successful prepare: on failure the caller's list stays as it was, and 0
  // is returned just as for no rows.
  items.clear();
  NoteDataItem d;
  while (GetNextNoteItemFromCache(a, d)) {
    items.push_back(d);
    d.Reset();
  }
  return static_cast<int>(items.size());
}

int CFileDataBaseAPI::Exec(const COVStringW& sql, std::vector<NoteDataItem>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // No rows gives 0, the same as a failed prepare.
  return GetNoteItemFromdbAdapter(a, items) ? 1 : 0;
}

int CFileDataBaseAPI::Exec(const COVStringW& sql, std::vector<TASK_RECORD_ITEM>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // An empty result still gives 1 here, unlike the note overload; 0 means that the prepare failed.
  GetTaskRecordItemFromdbAdapter(a, items);
  return 1;
}

int CFileDataBaseAPI::GetCurrentLibVersion(const COVStringW& sql, std::map<int32_t, int64_t>& versions) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // The first step is taken outside the loop so that an empty result can return 0.
  int rc = a.Sqlite3Step();
  if (rc != SQLITE_ROW) return 0;
  while (rc == SQLITE_ROW) {
    int64_t key = 0, value = 0;
    a.Sqlite3ColumnInt64(key);
    a.Sqlite3ColumnInt64(value);
    // Keys are narrowed from 64 to 32 bits. Other map entries stay, and a repeated key keeps its
    // last value: rows (2, 10) and (2, 12) leave 12.
    versions[static_cast<int32_t>(key)] = value;
    rc = a.Sqlite3Step();
  }
  return 1;
}

int CFileDataBaseMgr::ExecDirsDB(const COVStringW& sql, std::vector<tagLibVersion>& versions) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // Rows are appended without clearing; CLibVersionTable::LoadData passes an empty vector. The
  // select order must be library, version text, flag.
  while (a.Sqlite3Step() == SQLITE_ROW) {
    tagLibVersion v;
    a.Sqlite3ColumnInt(v.nLIBID);
    a.Sqlite3ColumnString(v.strServerVersion);
    a.Sqlite3ColumnInt(v.nOldDataComplete);
    versions.push_back(std::move(v));
  }
  return 1;
}

int CFileDataBaseMgr::GetFullSyncDirsInfoFromCache(const COVStringW& sql, std::vector<tagDirsInfoItem>& items) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  items.clear();
  while (a.Sqlite3Step() == SQLITE_ROW) {
    tagDirsInfoItem item;
    a.Sqlite3ColumnFolderId(item.cFolderKey.bytes());
    a.Sqlite3ColumnString(item.strFolderName);
    a.Sqlite3ColumnInt(item.nLevel);
    items.push_back(item);
  }
  // An empty table and a failed prepare both give 0, but only the failed prepare leaves the old
  // items in place.
  return static_cast<int>(items.size());
}

}  // namespace Kore
