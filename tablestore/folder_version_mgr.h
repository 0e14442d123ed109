// Kore::CFolderVersionMgr: the service's last version text and the
// old-data-complete flag of every folder, in FolderVersionV0_1 of the
// directories database (Kore::CDirsDBDataMgr) and in a map that answers
// every read. A process-wide singleton; while it exists it is the
// directories database's folder-version hook (Kore::SetFolderVersionHooks).
//
// Thread: any; the map under the manager's lock, statements on the
// database's connection after that lock is released.
#pragma once

#include <map>
#include <string>

#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/folder_version_hooks.h"
#include "tablestore/tablestore_export.h"
#include "win/types.h"

namespace Kore {

class CDirsDBDataMgr;

class TABLESTORE_API CFolderVersionMgr : public Singleton<CFolderVersionMgr>, public IFolderVersionHooks {
 public:
  CFolderVersionMgr();
  ~CFolderVersionMgr() override;

  using Singleton<CFolderVersionMgr>::GetSingleton;
  using Singleton<CFolderVersionMgr>::GetSingletonPtr;
  using Singleton<CFolderVersionMgr>::Release;

  // 0 without a directories database; else creates the table, loads the map; 1.
  int Init();
  int UnInit();
  // 1 with both values from the map; 0 when the folder has none.
  int GetFolderVersion(const BYTE* folderKey, COVStringW& version, int& oldDataComplete);
  // Keep the other value (flag 0 / empty text for a new folder). 1 without
  // a database (nothing changes); else 1 when the row was written (the map
  // holds the new value either way).
  int UpdateFolderVersion(const BYTE* folderKey, const COVStringW& version);
  int UpdateOldDataComplete(const BYTE* folderKey, int oldDataComplete);
  // Only a folder the map holds: its row and its entry.
  void DeleteFolder(const BYTE* folderKey) override;
  void DeleteAll() override;
  int DeleteAllVersions();
  void ResetFolderVersion(const BYTE* folderKey) override;
  int CreateTableInternal();
  int LoadData();

 private:
  struct Version {
    COVStringW text;
    int oldDataComplete = 0;
  };
  int Write(const BYTE* folderKey, const Version& v);

  std::map<std::string, Version> m_versions;  // by the key's hex text; guarded by m_lock
  CDirsDBDataMgr* m_pDB = nullptr;
  CLock m_lock;
};

}  // namespace Kore
