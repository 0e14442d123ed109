// Kore::LibTableDataMgr: the library table Table_LibDataV0_4 of the
// file-record database (library attributes of files, one row per file and
// library) and the recent list served as library 100 (memory only). Every
// query joins the library rows with their file rows in RemoteDataV0_5.
// The two list queries also run as tasks on the worker loop given to
// Initialize, each answer delivered on the UI loop to the slot of the
// caller that asked (no request replaces another).
//
// A process-wide singleton: the host constructs it and calls Release; a
// posted task refers to the manager, so the host releases it only after the
// worker loop has run or discarded its tasks.
//
// Thread: synchronous members on any thread (statements under the
// database's lock, the recent list and the column list under the manager's
// lock); workers on the worker loop; slots on the UI loop.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "corekit/records/file_entry.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class CMessageLoop;

class TABLESTORE_API LibTableDataMgr : public Singleton<LibTableDataMgr> {
 public:
  using ListSlot = boost::signals2::signal<void(std::vector<_FileEntry>&)>::slot_type;
  static constexpr int kPictureLib = 2;
  static constexpr int kRecentLib = 100;

  LibTableDataMgr();
  ~LibTableDataMgr() override;

  using Singleton<LibTableDataMgr>::GetSingleton;
  using Singleton<LibTableDataMgr>::GetSingletonPtr;
  using Singleton<LibTableDataMgr>::Release;

  // Keeps the loop; 0 without a file-record database, else empties the
  // recent list and creates the table.
  int Initialize(CMessageLoop* workerLoop);
  int CreateTableInternal();

  int Add(_FileEntry entry);
  int Replace(_FileEntry entry);
  int Delete(int libId);
  // fileId: the 36 id bytes in the string's buffer; an all-zero (or short) id: 0.
  int Delete(const COVBSTR& fileId);
  int DeleteGroupFile(int groupId);
  int UpDateGroupId(const COVBSTR& fileId, int groupId);
  // Appended to entries; 1 when the query ran (library 100: the recent list).
  int GetFileItemByLibId(int libId, std::vector<_FileEntry>& entries);
  // Names matching "%." + any extension by LIKE (ASCII case ignored; the
  // patterns are bound values). 0 for an empty list.
  int GetFileItemByFileType(const std::vector<COVStringW>& extensions, int libId, std::vector<_FileEntry>& entries);
  int GetFileItemByByFileId(const BYTE* fileId, _FileEntry& entry);
  int GetPhotoAlbumCover(int groupId, std::vector<_FileEntry>& entries);
  int GetGroupPicCount(int groupId, int& count);
  void UpDateRecentlyData(const std::vector<_FileEntry>& entries);
  int GetFileRecentItemByFileId(const BYTE* fileId, _FileEntry& entry);

  // 0 without a worker loop; else posted, 1.
  int AsyncGetFileItemByLibId(int libId, const ListSlot& slot);
  int AsyncGetFileItemByFileType(const std::vector<COVStringW>& extensions, int libId, const ListSlot& slot);
  int GetFileItemByLibIdInter(int libId, const ListSlot& slot);
  int GetFileItemByFileTypeInter(std::vector<COVStringW> extensions, int libId, const ListSlot& slot);

  int BeginTransaction();
  int CommitTransaction();

 private:
  COVStringW GetColumnStr();
  static void Deliver(std::vector<_FileEntry>* entries, const ListSlot& slot);

  CMessageLoop* m_pWorkerLoop = nullptr;
  COVStringW m_strColumns;            // guarded by m_lock
  std::vector<_FileEntry> m_recent;   // guarded by m_lock
  CLock m_lock;
};

}  // namespace Kore
