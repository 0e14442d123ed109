/*
 * Keeps library rows beside the file rows and answers list queries by joining both on the file id.
 * Methods fetch the database singleton when they need it; the recent list and the cached column
 * text are the state that m_lock guards. An asynchronous request goes to the worker loop, runs the
 * synchronous query there, and Deliver posts the list to the UI loop. Initialize must come first,
 * since it supplies the worker loop and creates the table.
 */
#include "tablestore/lib_table_data_mgr.h"

#include <cstring>

#include "corekit/thread/message_loop.h"
#include "tablestore/async_tasks.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

namespace {

// The 36 id bytes held raw in the string's first 18 characters; zero when
// the string is shorter.
void FileIdOf(const COVBSTR& text, BYTE id[36]) {
  std::memset(id, 0, 36);
  // Two bytes per character make 18 characters enough for the id, and the length test keeps the
  // copy inside the string.
  if (text.Length() >= 18) std::memcpy(id, text.GetString(), 36);
}

bool IsZero(const BYTE* bytes, int length) {
  for (int i = 0; i < length; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

LibTableDataMgr::LibTableDataMgr() = default;
LibTableDataMgr::~LibTableDataMgr() = default;

int LibTableDataMgr::Initialize(CMessageLoop* workerLoop) {
  m_pWorkerLoop = workerLoop;
  if (!CFileDataBaseMgr::GetSingletonPtr()) return 0;
  {
    CAutoLock hold(m_lock);
    m_recent.clear();
  }
  return CreateTableInternal();
}

int LibTableDataMgr::CreateTableInternal() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  // The key pairs file and library, so one file can sit in several libraries with its own
  // attributes in each.
  sql.Format(u"create table if not exists %s(cFileId BLOB, cParentFolderKey BLOB, nFileVersion BIGINT, cMd5 BLOB, "
             u"ftStarTime BIGINT, ftPhotoTime BIGINT, nDiffVersion BIGINT, nLongitude BIGINT, nLatitude BIGINT, "
             u"strSinger TEXT, strAlbum TEXT, nGroupID BIGINT, nLongTime BIGINT, nLIBID INTEGER, "
             u"strVideoThumbUrl TEXT, primary key(cFileId, nLIBID));",
             TABLE_LIB_DATA);
  db->Exec(sql);
  // The primary key starts with cFileId and cannot serve a search by library alone, hence this
  // index. Its result stands for both statements, because it fails too when the table is absent.
  sql.Format(u"create INDEX if not exists nLIBID_Index On %s(%s)", TABLE_LIB_DATA, u"nLIBID");
  return db->Exec(sql);
}

int LibTableDataMgr::Add(_FileEntry entry) { return Replace(std::move(entry)); }

int LibTableDataMgr::Replace(_FileEntry entry) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  return db ? db->Replace(entry) : 0;
}

int LibTableDataMgr::Delete(int libId) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  sql.Format(u"delete from '%s' where %s=?;", TABLE_LIB_DATA, u"nLIBID");
  return db->ExecInt(sql, libId);
}

int LibTableDataMgr::Delete(const COVBSTR& fileId) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  BYTE id[36];
  FileIdOf(fileId, id);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Delete bstrFileId = %s", fileId.GetString());
  // FileIdOf turns a short string into an all-zero id, and this keeps such an id from reaching the
  // statement.
  if (IsZero(id, 36)) return 0;
  COVStringW sql;
  // There is no library condition, so the file leaves every library at once.
  sql.Format(u"delete from '%s' where %s=?;", TABLE_LIB_DATA, u"cFileId");
  return db->ExecBytes(sql, id, 36);
}

int LibTableDataMgr::DeleteGroupFile(int groupId) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  // Limited to the picture library: rows with the same group number in other libraries remain.
  sql.Format(u"delete from '%s' where %s=? and %s=?;", TABLE_LIB_DATA, u"nGroupID", u"nLIBID");
  return db->ExecInt2(sql, groupId, kPictureLib);
}

int LibTableDataMgr::UpDateGroupId(const COVBSTR& fileId, int groupId) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  BYTE id[36];
  FileIdOf(fileId, id);
  COVStringW sql;
  // The group is bound first and the id second, matching the placeholders. Every library row of
  // the file changes, and SQLite ignores the case difference from nGroupID.
  sql.Format(u"update %s set nGroupId = ? where %s = ?;", TABLE_LIB_DATA, u"cFileId");
  return db->ExecIntBytes(sql, groupId, std::vector<BYTE>(id, id + 36));
}

COVStringW LibTableDataMgr::GetColumnStr() {
  CAutoLock hold(m_lock);
  // The text depends on constants alone, so the cached value never goes stale. Callers get a copy
  // and use it without the lock.
  if (!m_strColumns.IsEmpty()) return m_strColumns;
  static const char16_t* const kDisk[] = {
      u"cFileId",  u"cParentFolderKey", u"cGrandParentFolderKey", u"strName",          u"strNote",
      u"ftCreate", u"ftModify",         u"nVersion",              u"nSize",            u"nCurSize",
      u"nAttribute", u"ftCurrentVersion", u"ftLatestVersion",     u"cMd5",             u"cSha",
      u"appId",    u"appName",          u"nOperateType",          u"nStarFlag",        u"bFolder"};
  static const char16_t* const kLib[] = {u"ftStarTime", u"ftPhotoTime", u"nDiffVersion", u"nLongitude",
                                         u"nLatitude",  u"strSinger",   u"strAlbum",     u"nGroupID",
                                         u"nLongTime",  u"nLIBID",      u"strVideoThumbUrl"};
  COVStringW list;
  for (const char16_t* c : kDisk) list.AppendFormat(u"%sdisk.%s", list.IsEmpty() ? u"" : u", ", c);
  for (const char16_t* c : kLib) list.AppendFormat(u", lib.%s", c);
  // The from clause is part of the text, so a caller continues directly with "where" and uses the
  // aliases disk and lib in its conditions.
  list.AppendFormat(u" from '%s' as disk, %s as lib", TABLE_REMOTE_DATA, TABLE_LIB_DATA);
  m_strColumns = list;
  return m_strColumns;
}

int LibTableDataMgr::GetFileItemByLibId(int libId, std::vector<_FileEntry>& entries) {
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"GetFileItemByLibId LibId = %d", libId);
  // The recent list comes from memory without touching the database. It is copied under the lock
  // so that UpDateRecentlyData cannot change it midway.
  if (libId == kRecentLib) {
    CAutoLock hold(m_lock);
    entries = m_recent;
    return 1;
  }
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  // The temporary from GetColumnStr lives until Format returns, which keeps the GetString pointer
  // valid.
  sql.Format(u"select %s where lib.%s=disk.%s and lib.%s=?;", GetColumnStr().GetString(), u"cFileId", u"cFileId",
             u"nLIBID");
  return db->QueryEntries(
      sql, [libId](CDataBaseAdapter& a) { return a.Sqlite3Bind(static_cast<int32_t>(libId)) == SQLITE_OK; },
      entries);
}

int LibTableDataMgr::GetFileItemByFileType(const std::vector<COVStringW>& extensions, int libId,
                                           std::vector<_FileEntry>& entries) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db || extensions.empty()) return 0;
  COVStringW sql;
  // The parenthesis is needed because "and" binds tighter than "or": without it a second extension
  // would match outside the join and the library.
  sql.Format(u"select %s where lib.%s=disk.%s and lib.%s=? and (", GetColumnStr().GetString(), u"cFileId",
             u"cFileId", u"nLIBID");
  for (size_t i = 0; i < extensions.size(); ++i) sql += i ? u" or disk.strName like ?" : u"disk.strName like ?";
  sql += u");";
  return db->QueryEntries(
      sql,
      [&](CDataBaseAdapter& a) {
        if (a.Sqlite3Bind(static_cast<int32_t>(libId)) != SQLITE_OK) return false;
        // Patterns follow the library in placeholder order: library 2 with "jpg" and "png" binds
        // 2, "%.jpg", "%.png".
        for (const COVStringW& ext : extensions) {
          COVStringW pattern = COVStringW(u"%.") + ext;
          if (a.Sqlite3Bind(pattern) != SQLITE_OK) return false;
        }
        return true;
      },
      entries);
}

int LibTableDataMgr::GetFileItemByByFileId(const BYTE* fileId, _FileEntry& entry) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db || !fileId) return 0;
  COVStringW sql;
  sql.Format(u"select %s where lib.%s=disk.%s and lib.%s=?;", GetColumnStr().GetString(), u"cFileId", u"cFileId",
             u"cFileId");
  std::vector<_FileEntry> found;
  // A file in several libraries yields several rows; the statement sets no order, so which one
  // comes first is not defined.
  db->QueryBytes(sql, fileId, 36, found);
  if (found.empty()) return 0;
  entry = found.front();
  return 1;
}

int LibTableDataMgr::GetPhotoAlbumCover(int groupId, std::vector<_FileEntry>& entries) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"GetPhotoAlbumCover nGroupId = %d", groupId);
  COVStringW sql;
  // No limit is set: all pictures of the group qualify, and picking a cover is up to the caller.
  sql.Format(u"select %s where lib.%s=disk.%s and lib.%s=? and lib.%s=? ", GetColumnStr().GetString(), u"cFileId",
             u"cFileId", u"nGroupID", u"nLIBID");
  return db->QueryEntries(
      sql,
      [groupId](CDataBaseAdapter& a) {
        return a.Sqlite3Bind(static_cast<int64_t>(groupId)) == SQLITE_OK &&
               a.Sqlite3Bind(static_cast<int32_t>(kPictureLib)) == SQLITE_OK;
      },
      entries);
}

int LibTableDataMgr::GetGroupPicCount(int groupId, int& count) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  // The join leaves out library rows that have no file row, so they are not counted.
  sql.Format(u"select count(%s.%s) Pic_Count from '%s', %s where %s.%s=%s.%s and %s = ? and %s = ?;",
             TABLE_LIB_DATA, u"cFileId", TABLE_LIB_DATA, TABLE_REMOTE_DATA, TABLE_LIB_DATA, u"cFileId",
             TABLE_REMOTE_DATA, u"cFileId", u"nLIBID", u"nGroupID");
  int rows = db->QueryBound(
      sql,
      [groupId](CDataBaseAdapter& a) {
        return a.Sqlite3Bind(static_cast<int32_t>(kPictureLib)) == SQLITE_OK &&
               a.Sqlite3Bind(static_cast<int64_t>(groupId)) == SQLITE_OK;
      },
      [&count](CDataBaseAdapter& a) {
        int32_t n = 0;
        a.Sqlite3ColumnInt(n);
        count = n;
        return false;
      });
  // An aggregate without grouping yields one row even for an empty group, so no pictures still
  // returns 1 with count 0.
  return rows > 0 ? 1 : 0;
}

void LibTableDataMgr::UpDateRecentlyData(const std::vector<_FileEntry>& entries) {
  CAutoLock hold(m_lock);
  m_recent = entries;
}

int LibTableDataMgr::GetFileRecentItemByFileId(const BYTE* fileId, _FileEntry& entry) {
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"GetFileRecentItemByFileId");
  if (!fileId) return 0;
  CAutoLock hold(m_lock);
  for (const _FileEntry& e : m_recent) {
    if (std::memcmp(e.cFileId.data, fileId, 36) == 0) {
      entry = e;
      return 1;
    }
  }
  return 0;
}

int LibTableDataMgr::AsyncGetFileItemByLibId(int libId, const ListSlot& slot) {
  CMessageLoop* loop = m_pWorkerLoop;
  if (!loop) return 0;
  // Every request answers its own caller: none replaces another.
  CTask* task = new AsyncExecuteTask([this, libId, slot]() { return GetFileItemByLibIdInter(libId, slot); });
  // A task the loop refuses is still owned here and must be freed.
  if (!loop->PostTask(task, 0)) delete task;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Post GetFileItemByLibId Task LibId = %d", libId);
  return 1;
}

int LibTableDataMgr::AsyncGetFileItemByFileType(const std::vector<COVStringW>& extensions, int libId,
                                                const ListSlot& slot) {
  CMessageLoop* loop = m_pWorkerLoop;
  if (!loop) return 0;
  // The extensions, library and slot are copied into the task, because the caller's references may
  // be gone when it runs. The manager itself is captured as a bare pointer.
  CTask* task = new AsyncExecuteTask(
      [this, extensions, libId, slot]() { return GetFileItemByFileTypeInter(extensions, libId, slot); });
  if (!loop->PostTask(task, 0)) delete task;
  return 1;
}

int LibTableDataMgr::GetFileItemByLibIdInter(int libId, const ListSlot& slot) {
  auto* entries = new std::vector<_FileEntry>();
  // The result is ignored: after a failed query the list is still delivered, so the slot cannot
  // tell failure from an empty library.
  GetFileItemByLibId(libId, *entries);
  Deliver(entries, slot);
  return 1;
}

int LibTableDataMgr::GetFileItemByFileTypeInter(std::vector<COVStringW> extensions, int libId, const ListSlot& slot) {
  auto* entries = new std::vector<_FileEntry>();
  GetFileItemByFileType(extensions, libId, *entries);
  Deliver(entries, slot);
  return 1;
}

void LibTableDataMgr::Deliver(std::vector<_FileEntry>* entries, const ListSlot& slot) {
  CMessageLoop* ui = CMessageLoop::g_UILoop;
  // Without a UI loop nothing takes over the list, so it is freed and the slot is not called.
  if (!ui) {
    delete entries;
    return;
  }
  CTask* task = new CAsyncNotifyListTask(entries, slot);
  // Deleting only the task relies on it owning the list from construction on.
  if (!ui->PostTask(task, 0)) delete task;
}

int LibTableDataMgr::BeginTransaction() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  // A missing database gives 1 here, whereas the row methods return 0.
  return db ? db->BeginTransaction() : 1;
}

int LibTableDataMgr::CommitTransaction() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  return db ? db->CommitTransaction() : 1;
}

}  // namespace Kore
