/*
 * Gives a folder its own table in the directories database and remembers which table belongs to
 * which folder. Init has to run first: it takes the database, restores the counter, creates the
 * list table and loads its rows as unconfirmed entries. Add then keeps a table that is known to
 * exist or goes through AddInternal, which picks a name, creates the table, writes the list row
 * and only then updates memory. Lookups answer from memory and ask the database only about entries
 * not yet confirmed.
 */
#include "tablestore/dirs_table_name_mgr.h"

#include <cstring>
#include <vector>

#include "corekit/records/folder_records.h"
#include "corekit/records/ids.h"
#include "corekit/util/format.h"
#include "tablestore/config_db_data.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/dirs_db_data_mgr.h"
#include "tablestore/folder_version_hooks.h"
#include "tablestore/table_names.h"

#define DIRS_NAME_LOG_TAG u"DirsTableNameMgr_Log"

namespace Kore {

namespace {
const COVStringW kCounterOption(u"DirTableName_Num");
}  // namespace

CDirsTableNameMgr::CDirsTableNameMgr() : m_pDirsDB(nullptr), m_nCounter(0) {}

CDirsTableNameMgr::~CDirsTableNameMgr() = default;

// A null key gives an empty text, which AddInternal refuses to store, so a lookup with null ends
// as not found.
COVStringW CDirsTableNameMgr::KeyText(const BYTE* folderKey) {
  return folderKey ? ByteToString(folderKey, 16) : COVStringW();
}

int64_t CDirsTableNameMgr::GetCounter() {
  CAutoLock lock(m_counterLock);
  return m_nCounter;
}

int CDirsTableNameMgr::Init() {
  m_pDirsDB = CDirsDBDataMgr::GetSingletonPtr();
  if (!m_pDirsDB) return 0;
  if (CConfigDBData* options = CConfigDBData::GetSingletonPtr()) {
    int64_t counter = 0;
    // Without a saved value the counter keeps its present one. A negative value is taken as 0, so
    // generated names have no minus sign.
    if (options->GetUserOption(kCounterOption, counter)) {
      CAutoLock lock(m_counterLock);
      m_nCounter = counter < 0 ? 0 : counter;
    }
  }
  // The list table must exist before LoadData selects from it; on a new database the select could
  // not be prepared.
  CreateTableInternal();
  LoadData();
  return 1;
}

void CDirsTableNameMgr::UnInit() {
  {
    CAutoLock lock(m_nameLock);
    m_mapTables.clear();
    m_setNamesInUse.clear();
  }
  SaveCounter(GetCounter());
}

void CDirsTableNameMgr::SaveCounter(int64_t counter) {
  if (CConfigDBData* options = CConfigDBData::GetSingletonPtr()) options->SetUserOption(kCounterOption, counter);
}

COVStringW CDirsTableNameMgr::GenerateNextTableName() {
  COVStringW name;
  int64_t counter = 0;
  {
    // Name lock first, then the counter lock: the order every path takes
    // (Add holds the name lock when it asks for a name).
    CAutoLock names(m_nameLock);
    CAutoLock lock(m_counterLock);
    do {
      // Wraps to 0 instead of overflowing. The loop then steps over names still in use: with the
      // counter at 7 and t_8 and t_9 taken, the result is t_10.
      m_nCounter = m_nCounter == INT64_MAX ? 0 : m_nCounter + 1;
      name.Format(u"t_%lld", static_cast<long long>(m_nCounter));
    } while (m_setNamesInUse.count(name));
    counter = m_nCounter;
  }
  // Saving only at multiples of 100 spares a write per name. If the process ends at 250 without
  // UnInit, the next run starts from 200, and the loop above skips those of t_201 to t_250 that
  // LoadData found in the list.
  if (counter % 100 == 0) SaveCounter(counter);
  return name;
}

int CDirsTableNameMgr::CreateFolderTable(const COVStringW& tableName) {
  // A table name cannot be bound as a parameter and goes into the SQL as text, so the form of the
  // name is checked first.
  if (!m_pDirsDB || !TableNames::IsFolderTableName(tableName)) return 0;
  COVStringW sql;
  sql.Format(
      u"create table if not exists '%s'(cFileId BLOB primary key, cParentFolderKey BLOB, "
      u"cGrandParentFolderKey BLOB, strName TEXT, strNote TEXT, ftCreate BIGINT, ftModify BIGINT, "
      u"nVersion BIGINT, nSize BIGINT, nCurSize BIGINT, nAttribute BIGINT, ftCurrentVersion BIGINT, "
      u"ftLatestVersion BIGINT, cMd5 BLOB, cSha BLOB, appId BIGINT, appName TEXT, nOperateType BIGINT, "
      u"nStarFlag BIGINT, bFolder INT, nDiffVersion BIGINT, ftFileAttrTime BIGINT);",
      tableName.GetString());
  return m_pDirsDB->Exec(sql);
}

int CDirsTableNameMgr::AddInternal(const BYTE* folderKey, const COVStringW& folderName,
                                   const COVStringW& tableName) {
  COVBSTR keyText(KeyText(folderKey));
  // Generating a name moves the counter even when a check below refuses the call; that number is
  // then simply skipped.
  COVStringW name = tableName.IsEmpty() ? GenerateNextTableName() : tableName;
  if (keyText.IsEmpty() || name.IsEmpty()) {
    TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"AddInternal, table name is empty");
    return 0;
  }
  if (!TableNames::IsFolderTableName(name)) {
    TS_LOG(1, 1, DIRS_NAME_LOG_TAG, u"AddInternal, table name refused: %s", name.GetString());
    return 0;
  }
  CAutoLock lock(m_nameLock);
  // Memory changes only after the table was created, so a failed creation leaves no entry that
  // points to a missing table.
  if (m_pDirsDB && CreateFolderTable(name)) {
    tagDirsTablesInfo info;
    std::memcpy(info.cFolderKey.bytes(), folderKey, 16);
    info.strTableName = name;
    info.strName = folderName;
    m_pDirsDB->ReplaceDirsTablesInfo(info);
    TableEntry& entry = m_mapTables[keyText];
    entry.strTableName = name;
    entry.strFolderName = folderName;
    entry.bConfirmed = 1;
    m_setNamesInUse.insert(name);
  }
  return 1;
}

int CDirsTableNameMgr::AddInternal(const _FileEntry& entry) {
  return AddInternal(entry.cFileId.bytes(), entry.strName, COVStringW());
}

int CDirsTableNameMgr::Add(const BYTE* folderKey, const COVStringW& folderName) {
  if (!folderKey || !IsFolderIdValid(folderKey)) {
    TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"Add, folderid is not valid");
    return 0;
  }
  // Held across the check and the creation: two callers adding one folder
  // create one table.
  CAutoLock lock(m_nameLock);
  // With check set to 1, a mapped folder whose table is gone counts as missing and gets a newly
  // generated name. Both calls take the name lock again on this thread, so the lock must allow
  // re-entry.
  if (IsFolderTableExist(folderKey, 1)) return 1;
  return AddInternal(folderKey, folderName, COVStringW());
}

int CDirsTableNameMgr::GetFolderTableName(const BYTE* folderKey, COVStringW& tableName, COVStringW& folderName) {
  CAutoLock lock(m_nameLock);
  auto it = m_mapTables.find(COVBSTR(KeyText(folderKey)));
  if (it == m_mapTables.end()) return 0;
  tableName = it->second.strTableName;
  folderName = it->second.strFolderName;
  // An unconfirmed entry comes from the stored list, which does not prove that the table is there.
  // A missing table is created again under its old name, so the mapping stays as it was.
  if (!it->second.bConfirmed && m_pDirsDB && !m_pDirsDB->IsTableExist(tableName)) {
    TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"table :%s is not exist!", tableName.GetString());
    it->second.bConfirmed = 1;
    AddInternal(folderKey, folderName, tableName);
    // The table just created has no rows, so a version kept from before would describe contents
    // that are gone.
    if (IFolderVersionHooks* versions = GetFolderVersionHooks()) versions->ResetFolderVersion(folderKey);
  }
  return 1;
}

int CDirsTableNameMgr::IsFolderTableExist(const BYTE* folderKey, int check) {
  CAutoLock lock(m_nameLock);
  auto it = m_mapTables.find(COVBSTR(KeyText(folderKey)));
  if (it == m_mapTables.end()) return 0;
  // With check 0 the mapping alone is enough, and the database is not asked.
  if (it->second.bConfirmed || !check) return 1;
  if (!m_pDirsDB) return 0;
  if (m_pDirsDB->IsTableExist(it->second.strTableName)) {
    it->second.bConfirmed = 1;
    return 1;
  }
  TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"table :%s is not exist!", it->second.strTableName.GetString());
  return 0;
}

int CDirsTableNameMgr::LoadData() {
  if (!m_pDirsDB) return 0;
  std::vector<tagDirsTablesInfo> infos;
  COVStringW sql;
  sql.Format(u"select * from '%s';", TABLE_DIRS_TABLES_NAME);
  int rc = m_pDirsDB->ExecDirsDB(sql, infos);
  // The rows were read before this lock is taken, so other lookups need not wait for the query.
  CAutoLock lock(m_nameLock);
  for (const tagDirsTablesInfo& info : infos) {
    TableEntry& entry = m_mapTables[COVBSTR(KeyText(info.cFolderKey.bytes()))];
    entry.strTableName = info.strTableName;
    entry.strFolderName = info.strName;
    // Left unconfirmed until a lookup has asked the database for the table.
    entry.bConfirmed = 0;
    m_setNamesInUse.insert(info.strTableName);
  }
  return rc;
}

int CDirsTableNameMgr::CreateTableInternal() {
  if (!m_pDirsDB) return 0;
  COVStringW sql;
  sql.Format(u"create table if not exists '%s'(cFolderKey BLOB primary key, strTableName TEXT, strName TEXT);",
             TABLE_DIRS_TABLES_NAME);
  return m_pDirsDB->Exec(sql);
}

void CDirsTableNameMgr::DeleteFolder(const BYTE* folderKey) {
  CAutoLock lock(m_nameLock);
  auto it = m_mapTables.find(COVBSTR(KeyText(folderKey)));
  if (it == m_mapTables.end()) return;
  // Copied because erasing the map entry below destroys the original, while the name is still
  // needed to free it in the set.
  COVStringW table = it->second.strTableName;
  TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"DeleteFolder, drop table, name:%s", table.GetString());
  if (m_pDirsDB) {
    COVStringW del;
    del.Format(u"delete from '%s' where %s=?;", TABLE_DIRS_TABLES_NAME, u"cFolderKey");
    // The list row goes before the table. A stop between the two leaves an unlisted table, not a
    // listed folder without one.
    m_pDirsDB->ExecBytes(del, folderKey, 16);
    if (TableNames::IsFolderTableName(table)) {
      COVStringW drop;
      drop.Format(u"drop table if exists '%s';", table.GetString());
      m_pDirsDB->Exec(drop);
    }
  }
  m_mapTables.erase(it);
  m_setNamesInUse.erase(table);
}

int CDirsTableNameMgr::DeleteAll() {
  CAutoLock lock(m_nameLock);
  for (const auto& kv : m_mapTables) {
    TS_LOG(0, 1, DIRS_NAME_LOG_TAG, u"ClearAllTables drop table, name:%s", kv.second.strTableName.GetString());
    if (m_pDirsDB && TableNames::IsFolderTableName(kv.second.strTableName)) {
      COVStringW drop;
      drop.Format(u"drop table if exists '%s';", kv.second.strTableName.GetString());
      m_pDirsDB->Exec(drop);
    }
  }
  // The maps are emptied only together with the list rows; without a database both stay. The
  // counter is not reset, so later names go on from the last number.
  if (m_pDirsDB) {
    COVStringW del;
    del.Format(u"delete from '%s';", TABLE_DIRS_TABLES_NAME);
    m_pDirsDB->Exec(del);
    m_mapTables.clear();
    m_setNamesInUse.clear();
  }
  return 1;
}

}  // namespace Kore
