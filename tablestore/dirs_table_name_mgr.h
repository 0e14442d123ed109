// Kore::CDirsTableNameMgr: names the per-folder tables of the directories
// database ("t_<counter>"), creates them, records the folder-to-table
// mapping in TablesNameV0_1 and answers lookups from an in-memory copy.
// The process-wide instance is created and initialised by the remote file
// records facade.
//
// Any thread. Locks, always taken in this order: the name lock (mapping and
// names in use), then the counter lock, then the directories database's
// own lock (and the option table's lock for the saved counter).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "corekit/records/file_entry.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class CDirsDBDataMgr;

class TABLESTORE_API CDirsTableNameMgr : public Singleton<CDirsTableNameMgr> {
 public:
  struct TableEntry {
    COVStringW strTableName;
    COVStringW strFolderName;
    int bConfirmed = 0;  // 1 once the table is known to exist
  };

  CDirsTableNameMgr();
  ~CDirsTableNameMgr() override;

  // Takes the directories database, reads the counter, creates
  // TablesNameV0_1 and loads the mapping; 0 without a directories database.
  int Init();
  // Empties the mapping and the names in use; saves the counter.
  void UnInit();

  // Makes sure the folder has a table; 0 for an all-zero key.
  int Add(const BYTE* folderKey, const COVStringW& folderName);
  // Creates the table and records the mapping. An empty table name asks for
  // a generated one; any other must be a name of ours ("t_<n>").
  int AddInternal(const BYTE* folderKey, const COVStringW& folderName, const COVStringW& tableName);
  int AddInternal(const _FileEntry& entry);
  int GetFolderTableName(const BYTE* folderKey, COVStringW& tableName, COVStringW& folderName);
  int IsFolderTableExist(const BYTE* folderKey, int check);
  void DeleteFolder(const BYTE* folderKey);
  int DeleteAll();
  int CreateTableInternal();
  int LoadData();
  COVStringW GenerateNextTableName();

  int64_t GetCounter();

 private:
  static COVStringW KeyText(const BYTE* folderKey);
  int CreateFolderTable(const COVStringW& tableName);
  void SaveCounter(int64_t counter);

  CLock m_nameLock;
  std::map<COVBSTR, TableEntry> m_mapTables;
  CDirsDBDataMgr* m_pDirsDB;
  CLock m_counterLock;
  int64_t m_nCounter;
  std::set<COVStringW> m_setNamesInUse;
};

}  // namespace Kore
