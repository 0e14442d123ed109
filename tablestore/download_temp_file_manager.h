// Kore::CDownloadTempFileManager: the MD5 and SHA-1 expected for each
// temporary download file path, in Table_DownloadTempFileV0_3 of the
// file-record database (paths compared exactly). A process-wide singleton.
//
// Thread: any (statements on the database's connection under its lock).
#pragma once

#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"
#include "win/types.h"

namespace Kore {

class CFileDataBaseMgr;

class TABLESTORE_API CDownloadTempFileManager : public Singleton<CDownloadTempFileManager> {
 public:
  // Takes the file-record database when there is one and creates the table.
  CDownloadTempFileManager();
  ~CDownloadTempFileManager() override;

  using Singleton<CDownloadTempFileManager>::GetSingleton;
  using Singleton<CDownloadTempFileManager>::GetSingletonPtr;
  using Singleton<CDownloadTempFileManager>::Release;

  // Takes the database again; 0 without one, else the table's creation.
  int Initialize();
  // md5: 16 bytes, sha: 20 bytes. 1 when the row was written.
  int AddDownloadTempFile(const COVStringW& path, const BYTE* md5, const BYTE* sha);
  // 1 when a stored non-zero MD5 equals md5 or a stored non-zero SHA-1
  // equals sha; 0 without a row.
  int IsTempFileMatch(const COVStringW& path, const BYTE* md5, const BYTE* sha);
  // 1 also when no row matched.
  int RemoveDownloadTempFile(const COVStringW& path);
  int CreateTableInternal();

 private:
  CFileDataBaseMgr* m_pDB = nullptr;
};

}  // namespace Kore
