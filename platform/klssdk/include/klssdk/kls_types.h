// Records of the network-service SDK (KlsSDK): the application description,
// the push registration, an answer and the failure record its callbacks get.
#ifndef KLSSDK_KLS_TYPES_H_
#define KLSSDK_KLS_TYPES_H_

#include <cstdint>

#include "bedrock/kxstl_map.h"
#include "bedrock/strutf8.h"

struct AppInfo {
  int32_t appId = 0;
  int32_t appType = 0;
  kx::strutf8 appKey;
  kx::strutf8 appName;
  kx::strutf8 appVersion;
  kx::strutf8 mua;
  kx::strutf8 releaseVersion;
  kx::strutf8 buildVersion;
  kx::strutf8 deviceInfo;
  kx::strutf8 channel;
  bool enableAutoSaveBussinessConfig = false;
  bool disableRunmodeSwitch = false;
};

struct KlsPushInfo {
  int32_t registerSence = 0;
  kx::strutf8 deviceToken;
  kx::strutf8 pushTemplate;
  bool enablePush = true;
  bool disableDetail = false;
};

// An answer: its first member holds the answer bytes.
struct KlsData {
  kx::strutf8 data;
};

// The failure record handed to every callback that reports a failure.
struct KlsErrorInfos {
  int32_t sdkCode = 0;
  int32_t klsCode = 0;
  int32_t bizCode = 0;
  kx::strutf8 sdkDesc;
  kx::strutf8 klsDesc;
  kx::strutf8 bizDesc;
  int32_t cloudKlsCode = 0;
  int32_t cloudKlsSubCode = 0;
  kx::strutf8 cloudKlsDesc;
  kx::strutf8 cloudKlsSubDesc;
  kx::strutf8 extraDesc;
};

enum KlsLoginType : int32_t {
  KlsLoginTypeNone = 0,
  KlsLoginTypeTicket = 1,
  KlsLoginTypeOAuth = 2,
  KlsLoginTypeChatApp = 3,
};

// Login information by kind; kinds 23, 26 and 27 carry bytes, the others text.
using KlsLoginInfoMap = kxstl::map<int32_t, kx::strutf8>;

// Configuration kept by the SDK: section name -> (key -> value).
using KlsConfigSection = kxstl::map<kx::strutf8, kx::strutf8>;
using KlsConfigMap = kxstl::map<kx::strutf8, KlsConfigSection>;

// SDK codes of KlsErrorInfos::sdkCode (negative: the SDK's own failures).
namespace kls {
constexpr int32_t kSdkCancelled = -801;      // cancelled by cancelRequest/reset/teardown
constexpr int32_t kSdkBadAddress = -603;     // the server address is not usable
constexpr int32_t kSdkConnectRefused = -602; // nothing listens at the server address
constexpr int32_t kSdkTimedOut = -604;       // a login or registration timed out
constexpr int32_t kSdkResolveFailed = -605;  // the server's name does not resolve
constexpr int32_t kSdkTlsFailed = -609;      // TLS hand-shake or certificate/host check failed
constexpr int32_t kSdkHttpStatus = -610;     // the server answered with an HTTP failure status
constexpr int32_t kSdkNoServer = -620;       // no server address known
constexpr int32_t kSdkProxyFailed = -621;    // the HTTP proxy could not be used
constexpr int32_t kSdkEmptyAnswer = -807;    // the server answered with an empty body
constexpr int32_t kSdkConnectionLost = -808; // the connection broke before an answer
constexpr int32_t kSdkTransferFailed = -809; // any other transfer failure
}  // namespace kls

#endif  // KLSSDK_KLS_TYPES_H_
