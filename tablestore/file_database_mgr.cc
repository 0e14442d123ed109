/*
 * Creates the file-record table with its index, empties it, and updates single columns of a row.
 * CreateTable has to run before records are written, because the insert texts name no columns and
 * rely on the order declared here. The two update methods check their input first, then take the
 * manager's lock, prepare, bind in the order of the question marks and step once.
 */
#include "tablestore/file_database_mgr.h"

#include <cstring>

#include "tablestore/database_adapter.h"

namespace Kore {

namespace {
bool AllZero(const BYTE* p, size_t n) {
  if (!p) return true;
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
}  // namespace

CFileDataBaseMgr::CFileDataBaseMgr(const COVStringW& filePath) : CFileDataBaseAPI(filePath) {}

CFileDataBaseMgr::~CFileDataBaseMgr() = default;

int CFileDataBaseMgr::CreateTable() {
  int rc = CreateTableInternal();
  // The count is the base that HasLibExt compares a statement with, so it is taken once the table
  // exists.
  if (rc) SetDiskColumnCount();
  return rc;
}

int CFileDataBaseMgr::CreateTableInternal() {
  COVStringW sql;
  // BindDiskValues supplies these 24 columns in this order; a change here needs the same change
  // there and in the insert texts. A table that already exists keeps its old columns.
  sql.Format(
      u"create table if not exists '%s'(cFileId BLOB primary key, cParentFolderKey BLOB, "
      u"cGrandParentFolderKey BLOB, strName TEXT, strNote TEXT, ftCreate BIGINT, ftModify BIGINT, "
      u"nVersion BIGINT, nSize BIGINT, nCurSize BIGINT, nAttribute BIGINT, ftCurrentVersion BIGINT, "
      u"ftLatestVersion BIGINT, cMd5 BLOB, cSha BLOB, appId BIGINT, appName TEXT, nOperateType BIGINT, "
      u"nStarFlag BIGINT, bFolder INT, nDiffVersion BIGINT, ftFileAttrTime BIGINT, cFileId_Str TEXT, "
      u"cParentFolderKey_Str TEXT);",
      TABLE_REMOTE_DATA);
  // The result can be dropped: without the table the index statement below fails as well.
  Exec(sql);
  COVStringW index;
  index.Format(u"create INDEX if not exists ParentKey_Index On %s(%s)", TABLE_REMOTE_DATA, u"cParentFolderKey");
  return Exec(index);
}

int CFileDataBaseMgr::DeleteAll() {
  COVStringW sql;
  sql.Format(u"delete from '%s';", TABLE_REMOTE_DATA);
  return Exec(sql);
}

int CFileDataBaseMgr::UpdateFolderModifyTime(const BYTE* folderKey, int64_t time) {
  if (time == 0) return 0;
  // A folder key is 16 bytes but the id bind works on 36, so the key is followed by 20 zero bytes.
  BYTE id[36] = {};
  if (folderKey) std::memcpy(id, folderKey, 16);
  COVStringW sql;
  sql.Format(u"update '%s' set %s=? where %s=?;", TABLE_REMOTE_DATA, u"ftModify", u"cFileId");
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(time) != SQLITE_OK || adapter.Sqlite3BindFileID(id) != SQLITE_OK) return 0;
  return StepOnce(adapter);
}

int CFileDataBaseMgr::UpdateGrandParentKey(const BYTE* fileId, const BYTE* folderKey) {
  if (AllZero(fileId, 36)) return 0;
  COVStringW sql;
  // Only cParentFolderKey changes; cGrandParentFolderKey and the text copy in cParentFolderKey_Str
  // keep their values.
  sql.Format(u"update '%s' set %s=? where %s=?;", TABLE_REMOTE_DATA, u"cParentFolderKey", u"cFileId");
  CAutoLock lock(m_lock);
  CDataBaseAdapter adapter;
  if (Prepare(adapter, sql) != SQLITE_OK) return 0;
  if (adapter.Sqlite3BindFolderID(folderKey) != SQLITE_OK || adapter.Sqlite3BindFileID(fileId) != SQLITE_OK)
    return 0;
  return StepOnce(adapter);
}

}  // namespace Kore
