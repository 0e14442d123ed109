#include "corekit/util/app_helpers.h"

#include "corekit/service/host_slots.h"
#include "corekit/util/log_line.h"

const GUID SID_OVApplication = {0x77742D36, 0xD946, 0x4D85, {0xBE, 0x01, 0xB3, 0x7C, 0x2D, 0xBF, 0x16, 0x30}};

namespace CZUtil {

namespace App {

namespace {

void SendCommand(DWORD command, LPCWSTR appName) {
  void* p = nullptr;
  if (FAILED(Kore::GetService(SID_OVApplication, &p)) || !p) return;
  IOVApplication* app = static_cast<IOVApplication*>(p);
  IOVData* bag = nullptr;
  if (SUCCEEDED(Util::Data::CreateOVData(&bag)) && bag) {
    COVBSTR name(appName ? appName : u"");
    bag->SetString("bstrAppName", name.GetString());
    app->ExecuteCommand(command, bag);  // its result is not used
    bag->Release();
  }
  app->Release();
}

}  // namespace

int InitApp(LPCWSTR appName) {
  SendCommand(kCommandInitApp, appName);
  return 1;
}

int ActiveApp(LPCWSTR appName) {
  SendCommand(kCommandActiveApp, appName);
  return 1;
}

}  // namespace App

namespace OS {

COVStringW GetOSVersion() { return COVStringW(); }

COVStringA GetOSVersionA() {
  COVStringW w = GetOSVersion();
  return Util::Convert::AnsiFromWS(w.GetString(), w.GetLength());
}

}  // namespace OS

namespace HEXS {

std::string bin2hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void LogToFile(const COVStringW& text) {
  Kore::internal::LogLine(false, 3, u"CorekitLog", u"UtilHex", __LINE__, u"CZUtil::HEXS::LogToFile", u"%s",
                          text.GetString());
}

}  // namespace HEXS
}  // namespace CZUtil
