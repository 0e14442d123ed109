/*
 * Turns a service list into a data bag and hands it to the service manager, by one of two routes.
 * A compiled file is read into a buffer and restored into the bag, and its special labels are
 * resolved afterwards; XML goes through the converter, which is given the same label set. The
 * compiled file's existence alone picks the route, so one that exists but cannot be restored fails
 * the load.
 */
#include "czlogin/base/service_list.h"

#include <vector>

#include "corekit/service/service_mgr.h"
#include "czlogin/base/app_module.h"
#include "mainstay/OVConvert.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "win/unknown.h"

namespace {

// The largest compiled list read.
constexpr ULONGLONG kMaxCompiledSize = 64u << 20;

// The whole file in a buffer; false when it cannot be opened or read.
bool ReadCompiled(const COVStringW& path, IOVBuffer* buffer) {
  CComPtr<IOVFile> file;
  if (FAILED(FS::CreateFileW(path, FS::OVFILE_READ, &file)) || !file) return false;
  ULONGLONG size = 0;
  // The limit, 67,108,864 bytes, also keeps the size within a UINT for the casts below.
  if (FAILED(file->GetSize(&size)) || size > kMaxCompiledSize) return false;
  BYTE* bytes = buffer->SetSize(static_cast<UINT>(size));
  if (size && !bytes) return false;
  UINT done = 0;
  while (done < size) {
    UINT n = 0;
    if (FAILED(file->Read(bytes + done, static_cast<UINT>(size) - done, &n))) return false;
    // A read of nothing counts as the end; without this the loop would not finish.
    if (n == 0) break;
    done += n;
  }
  // A file that gave fewer bytes than its size leaves what it gave.
  if (done < size) {
    // Copied out first because bytes points into the buffer that SetData is about to refill.
    std::vector<BYTE> kept(bytes, bytes + done);
    buffer->SetData(kept.data(), done);
  }
  return true;
}

bool Hand(IOVData* bag) {
  CServiceMgr* mgr = CServiceMgr::GetSingletonPtr();
  if (!mgr) return false;
  mgr->LoadService(bag);
  return true;
}

}  // namespace

namespace AppSteps {

bool LoadServiceList(const COVStringW& xmlPath) {
  CComPtr<IOVData> bag;
  if (FAILED(Util::Data::CreateOVData(&bag)) || !bag) return false;
  COVStringW compiled = xmlPath + u".ovd";
  if (!FS::IsFileSystemFile(compiled)) compiled = u"OSRoot:" + compiled;
  DebugLog(u"CAppModule", u"CAppModule::LoadService", u"==============================>>kernel.xml" + compiled);
  bool loaded = false;
  if (FS::IsFileExist(compiled)) {
    CComPtr<IOVBuffer> buffer;
    if (SUCCEEDED(Util::Data::CreateOVBuffer(&buffer)) && ReadCompiled(compiled, buffer) &&
        SUCCEEDED(Util::Data::RestoreFromBuffer(buffer, bag))) {
      Util::Convert::ConvertOVDataSpecialLabel(bag, u"platform");
      loaded = Hand(bag);
    }
  } else if (Util::Convert::ConvertXMLToOVData(xmlPath, bag, u"platform")) {
    loaded = Hand(bag);
  }
  if (!loaded) OVAssert("FALSE", __FILE__, __LINE__);
  return loaded;
}

}  // namespace AppSteps
