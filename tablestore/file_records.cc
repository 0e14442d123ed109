// File-record rows of CFileDataBaseAPI: the writer and readers shared by the
// file-record database and the directories database.
#include <cstring>

#include "corekit/records/file_entry.h"
#include "corekit/records/ids.h"
#include "corekit/util/format.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/file_database_api.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

namespace {

// A folder's id is only the first 16 bytes of the field, a file's fills all 36.
COVStringW IdText(const _FileEntry& entry) {
  return entry.bFolder ? ByteToString(entry.cFileId.bytes(), 16) : ByteToString(entry.cFileId.bytes(), 36);
}

// Reads the 20 leading columns that disk and library statements have in common. No call names a
// column index, so the order of the calls is the order of the columns, and a select list must
// follow it exactly.
void ReadFirst20(CDataBaseAdapter& a, _FileEntry& e) {
  a.Sqlite3ColumnFileId(e.cFileId.bytes());
  a.Sqlite3ColumnFolderId(e.cParentFolderKey.bytes());
  a.Sqlite3ColumnFolderId(e.cGrandParentFolderKey.bytes());
  a.Sqlite3ColumnString(e.strName);
  a.Sqlite3ColumnString(e.strNote);
  a.Sqlite3ColumnInt64(e.ftCreate);
  a.Sqlite3ColumnInt64(e.ftModify);
  a.Sqlite3ColumnULong(e.nVersion);
  a.Sqlite3ColumnInt64(e.nSize);
  a.Sqlite3ColumnInt64(e.nCurSize);
  a.Sqlite3ColumnInt64(e.nAttribute);
  a.Sqlite3ColumnInt64(e.ftCurrentVersion);
  a.Sqlite3ColumnInt64(e.ftLatestVersion);
  a.Sqlite3ColumnMD5(e.cMd5.bytes());
  a.Sqlite3ColumnSHA(e.cSha.bytes());
  a.Sqlite3ColumnULong(e.appId);
  a.Sqlite3ColumnString(e.appName);
  a.Sqlite3ColumnULong(e.nOperateType);
  a.Sqlite3ColumnULong(e.nStarFlag);
  a.Sqlite3ColumnInt(e.bFolder);
}

}  // namespace

bool CFileDataBaseAPI::IsWritableEntry(const _FileEntry& entry) {
  const BYTE* id = entry.cFileId.bytes();
  // The OR is zero only when all four bytes are: an id starting 00 00 00 01 passes, one starting
  // 00 00 00 00 is refused even if later bytes are set.
  if ((id[0] | id[1] | id[2] | id[3]) == 0 || entry.strName.IsEmpty()) {
    TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"dirty data in FileEntry (%s), id(%s)", entry.strName.GetString(),
           IdText(entry).GetString());
    return false;
  }
  return true;
}

bool CFileDataBaseAPI::BindDiskValues(CDataBaseAdapter& a, const _FileEntry& e, int columns) {
  // The binds fill the question marks from left to right, so this order must be that of the
  // table's columns. The chain stops at the first failure, and the caller then gives up the
  // statement without stepping it.
  bool ok = a.Sqlite3BindFileID(e.cFileId.bytes()) == SQLITE_OK &&
            a.Sqlite3BindFolderID(e.cParentFolderKey.bytes()) == SQLITE_OK &&
            a.Sqlite3BindFolderID(e.cGrandParentFolderKey.bytes()) == SQLITE_OK &&
            a.Sqlite3Bind(e.strName) == SQLITE_OK && a.Sqlite3Bind(e.strNote) == SQLITE_OK &&
            a.Sqlite3Bind(e.ftCreate) == SQLITE_OK && a.Sqlite3Bind(e.ftModify) == SQLITE_OK &&
            a.Sqlite3Bind(e.nVersion) == SQLITE_OK && a.Sqlite3Bind(e.nSize) == SQLITE_OK &&
            a.Sqlite3Bind(e.nCurSize) == SQLITE_OK && a.Sqlite3Bind(e.nAttribute) == SQLITE_OK &&
            a.Sqlite3Bind(e.ftCurrentVersion) == SQLITE_OK && a.Sqlite3Bind(e.ftLatestVersion) == SQLITE_OK &&
            a.Sqlite3BindMD5(e.cMd5.bytes()) == SQLITE_OK && a.Sqlite3BindSHA(e.cSha.bytes()) == SQLITE_OK &&
            a.Sqlite3Bind(e.appId) == SQLITE_OK && a.Sqlite3Bind(e.appName) == SQLITE_OK &&
            a.Sqlite3Bind(e.nOperateType) == SQLITE_OK && a.Sqlite3Bind(e.nStarFlag) == SQLITE_OK &&
            a.Sqlite3Bind(e.bFolder) == SQLITE_OK && a.Sqlite3Bind(e.nDiffVersion) == SQLITE_OK &&
            a.Sqlite3Bind(e.ftFileAttrTime) == SQLITE_OK;
  // With 22 the statement has no places for the two text columns, and binding more would fail;
  // with 24 the code goes on to fill them.
  if (!ok || columns <= 22) return ok;
  // Written only: the ids as text, for lookups by hosts.
  COVStringW idText = e.bFolder ? ByteToString(e.cFileId.bytes(), 16)
                                : Util::Convert::Utf8ToWS(reinterpret_cast<const char*>(e.cFileId.bytes()), 36);
  // A file id is treated as 36 characters of UTF-8 and merely widened, while folder keys are raw
  // bytes and need ByteToString.
  return a.Sqlite3Bind(idText) == SQLITE_OK &&
         a.Sqlite3Bind(ByteToString(e.cParentFolderKey.bytes(), 16)) == SQLITE_OK;
}

// The disk row comes first in both cases. For an entry with nLIBID set, the caller learns only how
// the library write went.
int CFileDataBaseAPI::Replace(_FileEntry& entry) {
  int disk = ReplaceToDisk(entry);
  if (entry.nLIBID != 0) return ReplaceToLib(entry);
  return disk;
}

// One table holds every row here and cFileId is its primary key, so writing the entry with its new
// parent already replaces the old row. The previous parent is therefore not needed.
int CFileDataBaseAPI::ReplaceOnMove(_FileEntry& entry, const BYTE*) { return Replace(entry); }

int CFileDataBaseAPI::ReplaceToDisk(const _FileEntry& entry) {
  CAutoLock lock(m_lock);
  if (!IsWritableEntry(entry)) return 0;
  // Used for library entries, so that an existing disk row is kept. GetNextLibFileEntry does not
  // fill ftFileAttrTime, for example, and replacing the row with such an entry would lose the
  // stored time. An ignored insert still completes and counts as success.
  static const COVStringW kInsertOrIgnore = [] {
    COVStringW s;
    s.Format(u"insert or ignore into '%s' values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_REMOTE_DATA);
    return s;
  }();
  // Replace deletes the row with the same cFileId and inserts a new one, so nothing of the old row
  // survives and every value has to be bound.
  static const COVStringW kReplace = [] {
    COVStringW s;
    s.Format(u"replace into '%s' values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_REMOTE_DATA);
    return s;
  }();
  CDataBaseAdapter a;
  if (Prepare(a, entry.nLIBID != 0 ? kInsertOrIgnore : kReplace) != SQLITE_OK) return 0;
  if (!BindDiskValues(a, entry, 24)) return 0;
  return a.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

int CFileDataBaseAPI::ReplaceToLib(const _FileEntry& e) {
  CAutoLock lock(m_lock);
  COVStringW sql;
  // The values go in by position with no column names, so the binds below must keep the order of
  // the library table's columns.
  sql.Format(u"replace into '%s'  values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", TABLE_LIB_DATA);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  bool ok = a.Sqlite3BindFileID(e.cFileId.bytes()) == SQLITE_OK &&
            a.Sqlite3BindFolderID(e.cParentFolderKey.bytes()) == SQLITE_OK &&
            a.Sqlite3Bind(e.ftCurrentVersion) == SQLITE_OK && a.Sqlite3BindMD5(e.cMd5.bytes()) == SQLITE_OK &&
            a.Sqlite3Bind(e.ftStarTime) == SQLITE_OK && a.Sqlite3Bind(e.ftPhotoTime) == SQLITE_OK &&
            a.Sqlite3Bind(e.nDiffVersion) == SQLITE_OK && a.Sqlite3Bind(e.nLongitude) == SQLITE_OK &&
            a.Sqlite3Bind(e.nLatitude) == SQLITE_OK && a.Sqlite3Bind(e.strSinger) == SQLITE_OK &&
            a.Sqlite3Bind(e.strAlbum) == SQLITE_OK && a.Sqlite3Bind(e.nGroupID) == SQLITE_OK &&
            a.Sqlite3Bind(e.nLongTime) == SQLITE_OK && a.Sqlite3Bind(e.nLIBID) == SQLITE_OK &&
            a.Sqlite3Bind(e.strVideoThumbUrl) == SQLITE_OK;
  if (!ok) return 0;
  return a.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

// Takes 22 columns. The text copies of the ids that may follow in the row are left unread, since
// the binary ids hold the same information.
bool CFileDataBaseAPI::GetNextDiskFileEntry(CDataBaseAdapter& a, _FileEntry& e) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  ReadFirst20(a, e);
  a.Sqlite3ColumnInt64(e.nDiffVersion);
  a.Sqlite3ColumnInt64(e.ftFileAttrTime);
  return true;
}

// Takes 31 columns: the 20 shared ones and 11 of the library. The order differs from the disk
// reader after the shared part: nDiffVersion is column 23 here but column 21 there, so using the
// wrong reader would mix up the fields.
bool CFileDataBaseAPI::GetNextLibFileEntry(CDataBaseAdapter& a, _FileEntry& e) {
  if (a.Sqlite3Step() != SQLITE_ROW) return false;
  ReadFirst20(a, e);
  a.Sqlite3ColumnInt64(e.ftStarTime);
  a.Sqlite3ColumnInt64(e.ftPhotoTime);
  a.Sqlite3ColumnInt64(e.nDiffVersion);
  a.Sqlite3ColumnInt64(e.nLongitude);
  a.Sqlite3ColumnInt64(e.nLatitude);
  a.Sqlite3ColumnString(e.strSinger);
  a.Sqlite3ColumnString(e.strAlbum);
  a.Sqlite3ColumnInt64(e.nGroupID);
  a.Sqlite3ColumnInt64(e.nLongTime);
  a.Sqlite3ColumnInt(e.nLIBID);
  a.Sqlite3ColumnString(e.strVideoThumbUrl);
  return true;
}

bool CFileDataBaseAPI::GetFileEntryFromdbAdapter(CDataBaseAdapter& a, std::vector<_FileEntry>& entries) {
  // Decided once from the statement's column count, as all rows of one statement have the same
  // shape.
  const bool lib = HasLibExt(a);
  int firstLib = -1;
  // Each row is read straight into a new record at the end of the list (a
  // new record is all zeroes and empty texts, as a NULL cell leaves it).
  for (;;) {
    CDataBaseAdapter::RowGuard row(a);
    // The record is added before the step tells whether there is a row, so the last pass takes its
    // own record off again: three rows mean four added and one removed.
    _FileEntry& entry = entries.emplace_back();
    if (!(lib ? GetNextLibFileEntry(a, entry) : GetNextDiskFileEntry(a, entry))) {
      entries.pop_back();
      break;
    }
    // Must come before the id check, which may remove the record and leave the reference dangling.
    // The logged library is thus that of the first row read, even if that row is dropped.
    if (firstLib < 0) firstLib = entry.nLIBID;
    if (!IsFileIdValid(entry.cFileId.bytes())) entries.pop_back();
  }
  if (lib)
    TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"\u4ece\u6570\u636e\u5e93\u4e2d\u83b7\u53d6\u5e93(%d)\u6761\u76ee(%d)",
           firstLib < 0 ? 0 : firstLib, static_cast<int>(entries.size()));
  // Entries the caller had in the list before count too, so this does not tell whether the
  // statement gave any.
  return !entries.empty();
}

int CFileDataBaseAPI::Exec(const COVStringW& sql, std::vector<_FileEntry>& entries) {
  // The lock is declared before the adapter; locals go in reverse order, so the adapter is
  // destroyed while the lock is still held.
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK) return 0;
  // The reader's result is ignored on purpose: a statement without rows is still a success here.
  GetFileEntryFromdbAdapter(a, entries);
  return 1;
}

int CFileDataBaseAPI::GetParentFolderKey(const BYTE* fileId, BYTE* parentKey) {
  COVStringW sql;
  // SQLite accepts a single-quoted name where only an identifier can stand, so the table name
  // works in this form.
  sql.Format(u"select %s from '%s' where %s=?;", u"cParentFolderKey", TABLE_REMOTE_DATA, u"cFileId");
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindFileID(fileId) != SQLITE_OK) return 0;
  // Without a row the caller's buffer is left as it was; with one it must have room for 16 bytes.
  if (a.Sqlite3Step() != SQLITE_ROW) return 0;
  a.Sqlite3ColumnFolderId(parentKey);
  return 1;
}

int CFileDataBaseAPI::GetParentFolderKeyAndName(const BYTE* fileId, COVStringW& name, BYTE* parentKey) {
  COVStringW sql;
  sql.Format(u"select %s,%s from '%s' where %s=?;", u"cParentFolderKey", u"strName", TABLE_REMOTE_DATA,
             u"cFileId");
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindFileID(fileId) != SQLITE_OK) return 0;
  if (a.Sqlite3Step() != SQLITE_ROW) return 0;
  // The reads follow the select list, key first and then name; swapping them would read the wrong
  // columns.
  a.Sqlite3ColumnFolderId(parentKey);
  a.Sqlite3ColumnString(name);
  return 1;
}

int CFileDataBaseAPI::ExecBytes(const COVStringW& sql, const BYTE* bytes, int length) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  // The text needs exactly one place for a value: a second question mark would stay unbound, which
  // SQLite treats as NULL.
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindBLOB(bytes, length) != SQLITE_OK) return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::ExecBytes2(const COVStringW& sql, const BYTE* b1, int l1, const BYTE* b2, int l2) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  // The first block goes to the first question mark and the second to the next, whatever their
  // meaning in the text.
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindBLOB(b1, l1) != SQLITE_OK ||
      a.Sqlite3BindBLOB(b2, l2) != SQLITE_OK)
    return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::ExecInt64Bytes(const COVStringW& sql, int64_t value, const BYTE* bytes, int length) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  // The number is bound before the bytes, which suits a text of the form "set column=? where
  // id=?".
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3Bind(value) != SQLITE_OK ||
      a.Sqlite3BindBLOB(bytes, length) != SQLITE_OK)
    return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::ExecInt64(const COVStringW& sql, int64_t value) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3Bind(value) != SQLITE_OK) return 0;
  return StepOnce(a);
}

int CFileDataBaseAPI::QueryBytes(const COVStringW& sql, const BYTE* bytes, int length,
                                 std::vector<_FileEntry>& entries) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3BindBLOB(bytes, length) != SQLITE_OK) return 0;
  // The size is compared because the reader's own result covers old entries too: with 3 entries in
  // the list and no row found, it says true while this returns 0.
  size_t before = entries.size();
  GetFileEntryFromdbAdapter(a, entries);
  return entries.size() > before ? 1 : 0;
}

int CFileDataBaseAPI::QueryText(const COVStringW& sql, const COVStringW& text, std::vector<_FileEntry>& entries) {
  CAutoLock lock(m_lock);
  CDataBaseAdapter a;
  if (Prepare(a, sql) != SQLITE_OK || a.Sqlite3Bind(text) != SQLITE_OK) return 0;
  size_t before = entries.size();
  GetFileEntryFromdbAdapter(a, entries);
  // Rows dropped for an invalid id do not count, so a statement that yields only such rows gives
  // 0.
  return entries.size() > before ? 1 : 0;
}

}  // namespace Kore
