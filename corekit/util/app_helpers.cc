/*
 * Posts application commands, answers membership questions and turns bytes or text into
 * hexadecimal or log output. A command travels in a temporary data bag, and its caller gets 1
 * whatever became of it. A membership question reads a local copy of the center's message.
 */
#include "corekit/util/app_helpers.h"

#include "corekit/config/config_center.h"
#include "corekit/service/host_slots.h"
#include "corekit/util/log_line.h"
#include "mainstay/OVAppService.h"

namespace CZUtil {

namespace App {

namespace {

void SendCommand(DWORD command, LPCWSTR appName) {
  void* p = nullptr;
  // A successful lookup hands over a reference, which the Release at the end gives back; the bag
  // is likewise released once Post has returned.
  if (FAILED(Kore::GetService(SID_OVAppService, &p)) || !p) return;
  IOVAppService* app = static_cast<IOVAppService*>(p);
  IOVData* bag = nullptr;
  if (SUCCEEDED(Util::Data::CreateOVData(&bag)) && bag) {
    // A null name is sent as an empty string, so the bag gets the field either way.
    COVBSTR name(appName ? appName : u"");
    bag->SetString("bstrAppName", name.GetString());
    app->Post(command, bag);  // its result is not used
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

namespace UserInfo {

// Each question copies the center's message into a fresh one and reads it.
int IsKevraVip() {
  Kore::CConfigCenter* center = Kore::CConfigCenter::GetSingletonPtr();
  if (!center) return 0;
  cirrola::MdiskKevraInfo info;
  center->GetKevraInfo(info);
  return info.kevra_vip() ? 1 : 0;
}

int IsKevraVip_Nf() {
  Kore::CConfigCenter* center = Kore::CConfigCenter::GetSingletonPtr();
  if (!center) return 0;
  cirrola::MdiskKevraInfo info;
  center->GetKevraInfo(info);
  return info.kevra_vip() && info.kevra_nf() ? 1 : 0;
}

int IsCirrolaVip() {
  Kore::CConfigCenter* center = Kore::CConfigCenter::GetSingletonPtr();
  if (!center) return 0;
  cirrola::CirrolaVipInfo info;
  center->GetCirrolaVipInfo(info);
  return info.cirrola_vip() ? 1 : 0;
}

}  // namespace UserInfo

namespace HEXS {

std::string bin2hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so a byte above 127 cannot give a negative index; byte 175 gives 175 >> 4 = 10 and
  // 175 & 15 = 15, written AF.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void LogToFile(const COVStringW& text) {
  // Passed as an argument of %s, so percent signs in the text are not read as format codes.
  Kore::internal::LogLine(false, 3, u"CorekitLog", u"UtilHex", __LINE__, u"CZUtil::HEXS::LogToFile", u"%s",
                          text.GetString());
}

}  // namespace HEXS
}  // namespace CZUtil
