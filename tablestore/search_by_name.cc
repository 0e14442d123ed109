// The name search of the file-record database.
#include <cstring>

#include "corekit/records/file_entry.h"
#include "corekit/service/host_slots.h"
#include "mainstay/OVAppService.h"
#include "mainstay/OVData.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/file_database_api.h"

#include "corekit/config/config_center.h"

namespace Kore {

namespace {

constexpr DWORD kSearchResponseEvent = 65616;  // 0x10050

// The folders that a search never returns: the main and the root folder of
// the configuration center. False when there is no configuration center.
bool ExcludedFolders(BYTE mainKey[16], BYTE rootKey[16]) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) return false;
  std::memcpy(mainKey, center->m_mainFolderKey, 16);
  std::memcpy(rootKey, center->m_rootFolderKey, 16);
  return true;
}

}  // namespace

// Both containers come in by reference because they are used up here. After the post the function
// drops its references and puts a new bag and array in the caller's variables, so the next batch
// never adds to a list that was already handed out. This also happens when the service is not
// available, in which case the batch is dropped.
void CFileDataBaseAPI::SendSearchResult(IOVData*& bag, IOVArray*& array, IOVData* userData) {
  bag->SetResultSet("NetDiskEvent_SearchResponse_FileList", array);
  if (userData) bag->SetKeyValue("EVENT_USERDATA", userData);
  IUnknown* service = nullptr;
  if (SUCCEEDED(Kore::GetService(SID_OVAppService, reinterpret_cast<void**>(&service))) && service) {
    IOVAppService* events = nullptr;
    if (SUCCEEDED(service->QueryInterface(IID_IOVAppService, reinterpret_cast<void**>(&events))) && events) {
      events->Post(kSearchResponseEvent, bag);
      events->Release();
    }
    service->Release();
  }
  bag->Release();
  array->Release();
  bag = nullptr;
  array = nullptr;
  Util::Data::CreateOVData(&bag);
  Util::Data::CreateOVArray(&array);
}

int CFileDataBaseAPI::SearchByName(const COVStringW& sql, const std::vector<COVStringW>& keywords,
                                   uint32_t batchSize, IOVData* userData) {
  CAutoLock lock(m_lock);
  // A cancel signalled before this point is discarded, so one left over from an earlier search
  // does not end this one.
  if (m_hSearchCanceled) ResetEvent(m_hSearchCanceled);
  CDataBaseAdapter a;
  if (a.Sqlite3Prepare(m_pDB, sql) != SQLITE_OK) return 1;
  // The keywords fill the placeholders of the statement in vector order, so the SQL text and the
  // vector must agree on it.
  for (const COVStringW& k : keywords)
    if (a.Sqlite3Bind(k) != SQLITE_OK) return 1;

  IOVData* folderBag = nullptr;
  IOVData* fileBag = nullptr;
  IOVArray* folders = nullptr;
  IOVArray* files = nullptr;
  Util::Data::CreateOVData(&folderBag);
  Util::Data::CreateOVData(&fileBag);
  Util::Data::CreateOVArray(&folders);
  Util::Data::CreateOVArray(&files);
  // Captures by reference, so it frees the objects that SendSearchResult last put into the four
  // variables, not the first ones.
  auto release = [&] {
    folderBag->Release();
    fileBag->Release();
    folders->Release();
    files->Release();
  };

  // batch is the sum of the two counts since the last flush; flushes tells an empty tail after
  // earlier batches from a search without hits.
  uint32_t batch = 0, folderCount = 0, fileCount = 0, flushes = 0;
  _FileEntry entry;
  for (;;) {
    // One entry serves the whole loop, so the values of the previous row are cleared before the
    // next row is read.
    entry.Reset();
    entry.strName.Empty();
    entry.strNote.Empty();
    entry.appName.Empty();
    if (!GetNextDiskFileEntry(a, entry)) break;
    TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"search row: %s, modify(%lld), folder(%d)", entry.strName.GetString(),
           static_cast<long long>(entry.ftModify), entry.bFolder);
    BYTE mainKey[16], rootKey[16];
    // Asked again for each row. If the configuration center goes away midway the search fails with
    // 1, but batches already posted stay posted.
    if (!ExcludedFolders(mainKey, rootKey)) {
      TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"ERROR_SERVICE_OBJECT_NOT_AVILABLE: CConfigCenter");
      release();
      return 1;
    }
    if (std::memcmp(entry.cFileId.bytes(), mainKey, 16) == 0 || std::memcmp(entry.cFileId.bytes(), rootKey, 16) == 0)
      continue;
    // A full batch is sent when the next row turns up, before that row is added. With batchSize 2
    // and five hits, the flushes come at the third and fifth rows, and the last hit goes out after
    // the loop. Cancelling is polled only here, so a search that never fills a batch runs to its
    // end.
    if (batch >= batchSize) {
      if (m_hSearchCanceled && WaitForSingleObject(m_hSearchCanceled, 0) == WAIT_OBJECT_0) {
        TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Cancel Search");
        ResetEvent(m_hSearchCanceled);
        // The rows collected since the last flush are freed without being sent.
        release();
        return 2;
      }
      if (folderCount > 0) SendSearchResult(folderBag, folders, userData);
      if (fileCount > 0) SendSearchResult(fileBag, files, userData);
      ++flushes;
      batch = folderCount = fileCount = 0;
    }
    IOVBuffer* buffer = nullptr;
    if (FAILED(Util::Data::CreateOVBuffer(&buffer)) || !buffer) continue;
    // A row that cannot be encoded is left out and not counted, so it does not bring the next
    // flush closer.
    if (entry.EncodeToOVBuffer(buffer)) {
      if (entry.bFolder) {
        folders->Append(buffer);
        ++folderCount;
      } else {
        files->Append(buffer);
        ++fileCount;
      }
      ++batch;
    }
    buffer->Release();
  }
  // With no hits, both lists are still sent empty, so the receiver gets an answer.
  if (batch == 0 && flushes == 0) {
    SendSearchResult(folderBag, folders, userData);
    SendSearchResult(fileBag, files, userData);
  } else {
    if (folderCount > 0) SendSearchResult(folderBag, folders, userData);
    if (fileCount > 0) SendSearchResult(fileBag, files, userData);
  }
  release();
  return 0;
}

}  // namespace Kore
