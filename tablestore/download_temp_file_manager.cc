/*
 * Stores the two expected hashes of a temporary download in one row per path and later compares
 * given hashes with them. The constructor and Initialize both fetch the database pointer and
 * create the table; until one of them finds a database, the row methods return 0. Paths and hashes
 * are bound as parameters, and only the constant table name is formatted into the SQL.
 */
#include "tablestore/download_temp_file_manager.h"

#include <cstring>

#include "tablestore/database_adapter.h"
#include "tablestore/file_database_mgr.h"

namespace Kore {

namespace {

constexpr const char16_t* kTable = u"Table_DownloadTempFileV0_3";

bool IsZero(const BYTE* bytes, int length) {
  for (int i = 0; i < length; ++i)
    if (bytes[i]) return false;
  return true;
}

// Copies a stored hash only when it has exactly its length.
void TakeBlob(CDataBaseAdapter& a, BYTE* out, int length) {
  // A NULL or a blob of another length leaves the output as it was, which for the caller below
  // means all zero, that is, no hash.
  int got = 0;
  const void* bytes = a.Sqlite3ColumnBLOB(got);
  if (bytes && got == length) std::memcpy(out, bytes, length);
}

}  // namespace

CDownloadTempFileManager::CDownloadTempFileManager() : m_pDB(CFileDataBaseMgr::GetSingletonPtr()) {
  if (m_pDB) CreateTableInternal();
}

CDownloadTempFileManager::~CDownloadTempFileManager() = default;

int CDownloadTempFileManager::Initialize() {
  m_pDB = CFileDataBaseMgr::GetSingletonPtr();
  if (!m_pDB) return 0;
  return CreateTableInternal();
}

int CDownloadTempFileManager::CreateTableInternal() {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"create table if not exists %s(Column_strTempFilePath TEXT primary key, cMd5 BLOB, cSha BLOB);", kTable);
  return m_pDB->Exec(sql);
}

int CDownloadTempFileManager::AddDownloadTempFile(const COVStringW& path, const BYTE* md5, const BYTE* sha) {
  if (!m_pDB || !md5 || !sha) return 0;
  COVStringW sql;
  sql.Format(u"replace into %s(Column_strTempFilePath, cMd5, cSha) values(?,?,?);", kTable);
  // The path is the primary key, so adding it again replaces both hashes. The first bind that
  // fails ends the chain and the statement counts as not bound.
  return m_pDB->ExecBound(sql, [&](CDataBaseAdapter& a) {
    return a.Sqlite3Bind(path) == SQLITE_OK && a.Sqlite3BindBLOB(md5, 16) == SQLITE_OK &&
           a.Sqlite3BindBLOB(sha, 20) == SQLITE_OK;
  });
}

int CDownloadTempFileManager::IsTempFileMatch(const COVStringW& path, const BYTE* md5, const BYTE* sha) {
  if (!m_pDB) return 0;
  BYTE storedMd5[16] = {};
  BYTE storedSha[20] = {};
  COVStringW sql;
  sql.Format(u"select cMd5, cSha from %s where Column_strTempFilePath=?;", kTable);
  int rows = m_pDB->QueryBound(
      sql, [&](CDataBaseAdapter& a) { return a.Sqlite3Bind(path) == SQLITE_OK; },
      [&](CDataBaseAdapter& a) {
        TakeBlob(a, storedMd5, 16);
        TakeBlob(a, storedSha, 20);
        return false;
      });
  // No row and a failed query both end here as no match.
  if (rows <= 0) return 0;
  // The zero test keeps an absent hash from matching: without it, a caller passing 16 zero bytes
  // would equal a row whose MD5 could not be read. A null argument skips its comparison, and one
  // equal hash is enough.
  if (md5 && !IsZero(storedMd5, 16) && std::memcmp(storedMd5, md5, 16) == 0) return 1;
  if (sha && !IsZero(storedSha, 20) && std::memcmp(storedSha, sha, 20) == 0) return 1;
  return 0;
}

int CDownloadTempFileManager::RemoveDownloadTempFile(const COVStringW& path) {
  if (!m_pDB) return 0;
  COVStringW sql;
  sql.Format(u"delete from %s where Column_strTempFilePath=?;", kTable);
  return m_pDB->ExecBound(sql, [&](CDataBaseAdapter& a) { return a.Sqlite3Bind(path) == SQLITE_OK; });
}

}  // namespace Kore
