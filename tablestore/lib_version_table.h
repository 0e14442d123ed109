// Kore::CLibVersionTable: the service's last version text and the
// old-data-complete flag of every library, in LibFilesVersionV0_5 of the
// file-record database and in a map that answers every read. Library 100
// lives in the map only. A process-wide singleton.
//
// Thread: any; the map under the manager's lock, statements on the
// database's connection after that lock is released.
#pragma once

#include <map>

#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class CFileDataBaseMgr;

class TABLESTORE_API CLibVersionTable : public Singleton<CLibVersionTable> {
 public:
  // The library whose version never reaches the table.
  static constexpr int kMemoryOnlyLib = 100;

  CLibVersionTable();
  ~CLibVersionTable() override;

  using Singleton<CLibVersionTable>::GetSingleton;
  using Singleton<CLibVersionTable>::GetSingletonPtr;
  using Singleton<CLibVersionTable>::Release;

  int Init();
  int UnInit();
  int GetLibVersion(int libId, COVStringW& version, int& oldDataComplete);
  int UpdateLibVersion(int libId, const COVStringW& version);
  int UpdateOldDataComplete(int libId, int oldDataComplete);
  void DeleteLib(int libId);
  int DeleteAll();
  int CreateTableInternal();
  int LoadData();

 private:
  struct Version {
    COVStringW text;
    int oldDataComplete = 0;
  };
  int Write(int libId, const Version& v);

  std::map<int, Version> m_versions;  // guarded by m_lock
  CFileDataBaseMgr* m_pDB = nullptr;
  CLock m_lock;
};

}  // namespace Kore
