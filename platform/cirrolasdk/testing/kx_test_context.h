// A context for tests of the SDK: every host value empty or zero, nothing
// cancelled or reported. A test derives from it, sends requests its own way
// and overrides the values it needs.
#ifndef CIRROLASDK_TESTING_KX_TEST_CONTEXT_H_
#define CIRROLASDK_TESTING_KX_TEST_CONTEXT_H_

#include <cstdint>
#include <string>

#include "cirrolasdk/kx_context.h"

class kxTestContext : public kxCirrolaSDKContext {
 public:
  std::string getCachePath() override { return ""; }
  std::string getDocumentPath() override { return ""; }
  std::string getDeviceName() override { return ""; }
  std::string getDeviceInfo() override { return ""; }
  std::string getDeviceModel() override { return ""; }
  void getScreenSize(int64_t* width, int64_t* height) override { *width = *height = 0; }
  std::string getWifiBssid() override { return ""; }
  int32_t getNetworkType() override { return 0; }
  int32_t getNetworkStatus() override { return 0; }
  int32_t getPlatform() override { return 0; }
  int64_t getUin() override { return 0; }
  int64_t getTeamUin() override { return 0; }
  int32_t getBuzzType() override { return 0; }
  int32_t getLoginType() override { return 0; }
  std::string getOpenID() override { return ""; }
  std::string getOpenKey() override { return ""; }
  std::string getAccessToken() override { return ""; }
  std::string getRefreshToken() override { return ""; }
  int32_t getAppId() override { return 0; }
  int32_t getClientType() override { return 0; }
  void cancelAllRequest() override {}
  void netServiceCrashReport(const std::string&) override {}
  std::string parseNoteContent(const std::string&) override { return ""; }
};

#endif  // CIRROLASDK_TESTING_KX_TEST_CONTEXT_H_
