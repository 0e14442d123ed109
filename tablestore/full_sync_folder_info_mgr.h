// Kore::CFullSyncFolderInfoMgr: the host's work list of folders for a full
// synchronisation of the folder tree (key, name, level) in
// Table_FullSyncTmpDirsInfo of the file-record database. Keeps nothing in
// memory. A process-wide singleton.
//
// Thread: any (statements on the database's connection under its lock).
#pragma once

#include <vector>

#include "corekit/records/folder_records.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"
#include "win/types.h"

namespace Kore {

class CFileDataBaseMgr;

class TABLESTORE_API CFullSyncFolderInfoMgr : public Singleton<CFullSyncFolderInfoMgr> {
 public:
  CFullSyncFolderInfoMgr();
  ~CFullSyncFolderInfoMgr() override;

  using Singleton<CFullSyncFolderInfoMgr>::GetSingleton;
  using Singleton<CFullSyncFolderInfoMgr>::GetSingletonPtr;
  using Singleton<CFullSyncFolderInfoMgr>::Release;

  // 0 without a file-record database; else creates the table; 1.
  int Initialize();
  int UnInit();
  // Insert or replace the folder's whole row. 1 without a database (nothing
  // written); else 1 when the statement completed.
  int AddDirsInfo(const BYTE* folderKey, const COVStringW& folderName, int level);
  int UpdateDirsInfoLevel(const BYTE* folderKey, const COVStringW& folderName, int level);
  // 1 also when no row matched.
  int RemoveDirsInfo(const BYTE* folderKey);
  // Every row in the table's order; empty without a database.
  std::vector<tagDirsInfoItem> Load();
  int CreateTableInternal();
  int GetDirsInfoColumn(COVStringW& columns);

 private:
  CFileDataBaseMgr* m_pDB = nullptr;
};

}  // namespace Kore
