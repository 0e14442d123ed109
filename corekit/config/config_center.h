// Kore::CConfigCenter: the process-wide holder of the client's configuration
// and account state (account, folders, server addresses, limits, membership
// and quota messages, values parsed from configuration items), the proxy
// configuration (an embedded CProxyConfig, which becomes that singleton),
// the subscribers told of proxy changes, a device id, and the cache of the
// server's error texts persisted in "ErrorBundleServer.xml" in the product
// folder.
//
// A Kore::Singleton constructed by the program. Thread: the program's main
// thread (plain members are set during start-up); the device id, the two
// pre-transfer flags and the subscriber map have locks of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "corekit/config/config_center_event.h"
#include "corekit/config/default_folder.h"
#include "corekit/config/proxy_config.h"
#include "corekit/corekit_export.h"
#include "corekit/openwith/open_with.h"
#include "corekit/records/lite_messages.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "mdisk_client.pb.h"

namespace Kore {

class COREKIT_API CConfigCenter : public Singleton<CConfigCenter> {
 public:
  CConfigCenter();
  ~CConfigCenter() override;
  CConfigCenter(const CConfigCenter&) = delete;
  CConfigCenter& operator=(const CConfigCenter&) = delete;

  using Singleton<CConfigCenter>::GetSingletonPtr;
  using Singleton<CConfigCenter>::GetSingleton;

  void Initialize(unsigned long uin, const COVStringW& path);
  void Save() {}

  // Account.
  unsigned long GetUin() const { return m_uin; }
  void SetUin(unsigned long uin) { m_uin = uin; }
  const COVStringA& Get2ndSignature() const { return m_2ndSignature; }
  void Set2ndSignature(const COVStringA& s) { m_2ndSignature = s; }
  const unsigned char* Get2ndPsw() const { return m_2ndPsw; }
  void Set2ndPsw(const unsigned char* psw);
  const unsigned char* GetID() const { return m_id; }
  void SetID(unsigned long n);
  // The network-environment service's hardware address, cached; from the
  // tick count when it is empty; empty (not cached) without the service.
  COVStringW GetDeviceID();
  void SetDeviceID(const COVStringW& id);
  // The service's local address text; empty without the service.
  COVBSTR GetActiveIp();
  // 1 on the first call after the user's log-on (a volatile key of the
  // user's registry marks it), 0 later.
  int IsRunnngFirstly();
  // Publishes the path (UTF-16, at most 260 characters) in the user's shared
  // memory "{03B5D1B4-221F-4c12-998A-696B54235B20}" of 520 bytes; 1 on success.
  int ShareSyncPathToShell(const COVStringW& path);
  COVStringW GetProviderDeviceId() const { return m_providerDeviceId; }
  void SetProviderDeviceId(const COVStringW& id) { m_providerDeviceId = id; }
  unsigned long GetProviderId() const { return m_providerId; }
  int GetBoostSource() const { return m_boostSource; }
  void SetBoostSource(int v) { m_boostSource = v; }

  // Server addresses and texts.
  const COVStringW& GetServerUrl() const { return m_serverUrl; }
  void SetServerUrl(const COVStringW& v) { m_serverUrl = v; }
  const COVStringW& GetPSServerUrl() const { return m_psServerUrl; }
  void SetPSServerUrl(const COVStringW& v) { m_psServerUrl = v; }
  const COVStringW& GetCloudDisServerUrl() const { return m_cloudDisServerUrl; }
  void SetCloudDisServerUrl(const COVStringW& v) { m_cloudDisServerUrl = v; }
  const COVStringW& GetUpgradeServerUrl() const { return m_upgradeServerUrl; }
  void SetUpgradeServerUrl(const COVStringW& v) { m_upgradeServerUrl = v; }
  const COVStringW& GetDownloadUrl() const { return m_downloadUrl; }
  void SetDownloadUrl(const COVStringW& v) { m_downloadUrl = v; }
  const COVStringW& GetDownloadUrlNoPort() const { return m_downloadUrlNoPort; }
  void SetDownloadUrlNoPort(const COVStringW& v) { m_downloadUrlNoPort = v; }
  const COVStringW& GetDownloadReferer() const { return m_downloadReferer; }
  void SetDownloadReferer(const COVStringW& v) { m_downloadReferer = v; }
  const COVStringW& GetDownloadExt() const { return m_downloadExt; }
  void SetDownloadExt(const COVStringW& v) { m_downloadExt = v; }
  COVStringW GetHeadImgURL() const { return m_headImgUrl; }
  void SetHeadImgURL(const COVStringW& v) { m_headImgUrl = v; }
  const COVStringW& GetCopyPrefix() const { return m_copyPrefix; }
  void SetCopyPrefix(const COVStringW& v) { m_copyPrefix = v; }
  const COVStringW& GetCollisonPrefix() const { return m_collisionPrefix; }
  void SetCollisonPrefix(const COVStringW& v) { m_collisionPrefix = v; }
  const COVStringW& GetNCopyPrefix() const { return m_nCopyPrefix; }
  void SetNCopyPrefix(const COVStringW& v) { m_nCopyPrefix = v; }
  const COVStringW& GetOfflineDownloadCntText() const { return m_offlineDownloadCntText; }
  void SetOfflineDownloadCntText(const COVStringW& v) { m_offlineDownloadCntText = v; }

  // Folders.
  const COVStringW& GetLocalPath() const { return m_localPath; }
  void SetLocalPath(const COVStringW& v) { m_localPath = v; }
  const COVStringW& GetWorkFolder() const { return m_workFolder; }
  void SetWorkFolder(const COVStringW& v) { m_workFolder = v; }
  const COVStringW& GetRootName() const { return m_rootName; }
  void SetRootName(const COVStringW& v) { m_rootName = v; }
  COVStringW GetCirrolaRootPath() const { return m_cirrolaRootPath; }
  void SetCirrolaRootPath(const COVStringW& v) { m_cirrolaRootPath = v; }
  void GetUnsyncPath(std::vector<COVStringW>& out) const { out = m_unsyncPaths; }
  void SetUnsyncPath(const std::vector<COVStringW>& v) { m_unsyncPaths = v; }
  // Zeroes the 36 bytes, then copies the 16-byte folder key.
  void SetMainFolderKey(const unsigned char* key, int length);
  // "<root>/<local path>/<account>" on the first suitable root (the home
  // folder, then the mount points; see default_folder.h); empty when none.
  COVStringW GetDefaultFolderPath() const;
  // The same over the given candidates and mount table.
  COVStringW GetDefaultFolderPath(const std::vector<COVStringW>& candidates,
                                  const std::vector<MountEntry>& mounts) const;

  // The folder keys (read by the local database).
  unsigned char m_mainFolderKey[36];
  unsigned char m_rootFolderKey[36];

  // Flags and counters.
  int GetStartCMD() const { return m_startCmd; }
  void SetStartCMD(int v) { m_startCmd = v; }
  int IsInitComplete() const { return m_initComplete; }
  void SetInitComplete(int v) { m_initComplete = v; }
  static int IsInitComplete2();
  int GetOpenOnline() const { return m_openOnline; }
  void SetOpenOnline(int v) { m_openOnline = v; }
  int IsCirrolaFirstTimeUsed() const { return m_firstTimeUsed; }
  void SetCirrolaFirstTimeUsed(int v) { m_firstTimeUsed = v; }
  int IsUserInWhiteList() const { return m_userInWhiteList; }
  void SetUserInWhiteList(int v) { m_userInWhiteList = v; }
  int IsSyncPaused() const { return m_syncPaused; }
  void SetSyncPause(int v) { m_syncPaused = v; }
  int IsNewUserHasNoFile(int /*ignored*/) const { return m_newUserHasNoFile; }
  void SetNewUserHasNoFile(int v) { m_newUserHasNoFile = v; }
  int IsShowBeginnerGuide() const { return m_showBeginnerGuide; }
  void SetShowBeginnerGuide(int v) { m_showBeginnerGuide = v; }
  int HasPhotoTransfer() const { return m_photoTransfer; }
  void SetPhotoTransferFlag(int v) { m_photoTransfer = v; }
  unsigned int GetCouponCount() const { return m_couponCount; }
  void SetCouponCount(unsigned int v) { m_couponCount = v; }
  unsigned int GetOfflineCouponCount() const { return m_offlineCouponCount; }
  void SetOfflineCouponCount(unsigned int v) { m_offlineCouponCount = v; }
  unsigned int GetTryAddSpeedSecond() const { return m_tryAddSpeedSecond; }
  void SetTryAddSpeedSecond(unsigned int v) { m_tryAddSpeedSecond = v; }
  int GetTryVip() const { return m_tryVip; }
  void SetTryVip(int v) { m_tryVip = v; }
  int GetShowFlowTicketsTips() const { return m_showFlowTicketsTips; }
  void SetShowFlowTicketsTips(int v) { m_showFlowTicketsTips = v; }
  int GetIsPreDownloading();
  void SetIsPreDownloading(int v);
  int GetIsPreUploading();
  void SetIsPreUploading(int v);

  // Limits and space.
  void SetMaxUploadTaskNum(int n) { m_maxUploadTasks = static_cast<uint8_t>(n); }
  void SetMaxDownloadTaskNum(int n) { m_maxDownloadTasks = static_cast<uint8_t>(n); }
  int64_t GetUsedSpace() const { return m_usedSpace; }
  void SetUsedSpace(int64_t v) { m_usedSpace = v; }
  int64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(int64_t v) { m_totalSpace = v; }
  uint64_t GetNeedExtraSpace() const { return m_needExtraSpace; }
  void SetNeedExtraSpace(uint64_t v) { m_needExtraSpace = v; }
  int NeedResyncAll() const { return m_resyncMarker == static_cast<int>(2147483649u) ? 1 : 0; }
  int DifferSyncEnable() const { return m_differSyncEnabled; }
  int CanDifferSync(LPCWSTR path, uint64_t size) const;
  unsigned int GetDifferSyncChunkSize(uint64_t size) const;

  // The limits quoted by the error texts of failed operations.
  uint16_t m_limit510026 = 0;
  uint32_t m_limit1028 = 65535;
  int64_t m_sizeLimit1029 = 2147483648LL;
  uint16_t m_limit1083 = 2047;
  int m_notifyDelayMs = 3000;
  int m_resyncMarker = 0;

  // Membership and quota messages (copies in and out).
  int IsVip() const { return m_vipInfo.cirrola_vip() ? 1 : 0; }
  int IsCirrolaVip() const { return IsVip(); }
  int IsSuperVip() const { return m_vipInfo.super_vip() ? 1 : 0; }
  int GetDownloadConnNum() const;
  int GetTerminalInfo(cirrola::TerminalInfo& out) const;
  void SetTerminalInfo(const cirrola::TerminalInfo& in);
  int GetVipTerminalInfo(cirrola::TerminalInfo& out) const;
  void SetVipTerminalInfo(const cirrola::TerminalInfo& in);
  int GetCirrolaVipInfo(cirrola::CirrolaVipInfo& out) const;
  void SetCirrolaVipInfo(const cirrola::CirrolaVipInfo& in);
  int GetKevraInfo(cirrola::MdiskKevraInfo& out) const;
  void SetKevraInfo(const cirrola::MdiskKevraInfo& in);
  int GetMdiskFlowInfo(cirrola::MdiskFlowInfo& out) const;
  void SetMdiskFlowInfo(const cirrola::MdiskFlowInfo& in);

  // Values of configuration items ("|"-separated texts).
  void SetBuySpaceInfo(const lite::CloudConfigItem& item);
  int GetBuySpaceInfo(int& number, COVStringW& text1, COVStringW& text2) const;
  void SetSpaceAdjustTips(const lite::CloudConfigItem& item);
  int GetSpaceAdjustTips(std::vector<COVStringW>& out) const;
  void SetFlowTicketsBuyInfo(const lite::CloudConfigItem& item);
  int GetNeedBuyFlowTickets(int code);
  int GetFlowTicketsBuyInfo(int code, COVStringW& url) const;
  int GetFlowTicketsBuyURL(COVStringW& url) const;
  std::vector<COVStringW> GetTipsDescribtion() const;

  // Proxy (the embedded CProxyConfig); SetProxyOption notifies subscribers.
  ProxyType GetCurrentProxyType();
  void SetCurrentProxyType(ProxyType type);
  void GetProxyOption(ProxyType type, _STPROXYOPTION& option);
  void SetProxyOption(ProxyType type, const _STPROXYOPTION& option);

  // Subscribers.
  unsigned long AttachEvent(IConfigCenterEvent* event);
  void DetachEvent(unsigned long id);

  // The programs offered to open files of the extension (without its dot),
  // with their icons; built once per extension and cached (the extension
  // as given is the key). out is replaced by the list.
  void GetOpenWithList(const COVStringW& ext, std::vector<OpenWithListItem>& out);
  // Destroys the icons of every cached list and empties the cache; items
  // handed out before keep their texts, their icon handles are gone.
  void FreeOpenWithList();

  // Server error texts.
  int GetErrCodeInfo(int code, COVStringW& text) const;
  void SetErrCodeInfo(int code, const COVStringW& text);
  void LoadErrCodeOfServer();
  void SaveErrCodeOfServer();

 protected:
  void ResetConfig();
  void DeleteShareMemory();
  int SaveSyncPathToReg(const COVStringW& path) { return path.IsEmpty() ? 0 : 1; }

 private:
  CProxyConfig m_proxyConfig;
  CConfigCenterEventMgr m_eventMgr;

  cirrola::CirrolaVipInfo m_vipInfo;
  cirrola::TerminalInfo m_terminalInfo;
  cirrola::TerminalInfo m_vipTerminalInfo;
  cirrola::MdiskKevraInfo m_kevraInfo;
  cirrola::MdiskFlowInfo m_flowInfo;

  std::map<COVStringW, std::shared_ptr<std::vector<OpenWithListItem>>> m_openWithLists;

  std::map<int, COVStringW> m_errTexts;
  int m_errTextsLoaded = 0;

  CLock m_deviceIdLock;
  CLock m_preDownloadLock;
  CLock m_preUploadLock;

  unsigned long m_uin = 0;
  unsigned char m_id[16];
  unsigned char m_2ndPsw[16];
  COVStringA m_2ndSignature;
  int m_shareMemory = -1;  // the shared-memory object, -1 when none
  COVStringW m_deviceId;
  COVStringW m_providerDeviceId;
  unsigned long m_providerId = 1;
  int m_boostSource = 0;

  COVStringW m_localPath, m_workFolder, m_rootName, m_cirrolaRootPath;
  std::vector<COVStringW> m_unsyncPaths;

  COVStringW m_serverUrl, m_psServerUrl, m_cloudDisServerUrl, m_upgradeServerUrl, m_downloadUrl,
      m_downloadUrlNoPort, m_headImgUrl, m_downloadReferer, m_downloadExt, m_copyPrefix, m_collisionPrefix,
      m_nCopyPrefix, m_offlineDownloadCntText;

  int m_startCmd = 0, m_initComplete = 0, m_openOnline = 0, m_firstTimeUsed = 0, m_userInWhiteList = 0,
      m_syncPaused = 0, m_newUserHasNoFile = 0, m_showBeginnerGuide = 0, m_photoTransfer = 0;
  unsigned int m_couponCount = 0, m_offlineCouponCount = 0, m_tryAddSpeedSecond = 0;
  int m_tryVip = 0, m_showFlowTicketsTips = 0, m_isPreDownloading = 0, m_isPreUploading = 0;

  uint8_t m_maxUploadTasks = 3;
  uint8_t m_maxDownloadTasks = 3;
  int64_t m_usedSpace = 0;
  int64_t m_totalSpace = 3221225472LL;
  uint64_t m_needExtraSpace = 0;
  int m_differSyncEnabled = 0;
  uint32_t m_differSyncMin = 32768;
  uint32_t m_differSyncMax = 536870912;
  std::vector<COVStringW> m_differSyncExts;
  std::vector<std::pair<uint32_t, uint32_t>> m_differSyncChunks;  // (chunk size, upper file size)

  int m_buySpaceNumber = 0;
  COVStringW m_buySpaceText1, m_buySpaceText2;
  std::vector<COVStringW> m_spaceAdjustTips;
  std::vector<std::set<COVStringW>> m_flowTicketCodes;
  std::vector<COVStringW> m_flowTicketUrls;
  std::vector<std::vector<COVStringW>> m_flowTicketTips;
  int m_flowTicketCurrent = -1;
};

}  // namespace Kore
