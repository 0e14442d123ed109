// CProxyConfig: the user's proxy settings (the current kind and, per kind,
// address, port, account and password), kept in the registry store of
// Mainstay's platform core: domain "ProxyOptionDomain", key
// "ProxyInfoSubKey", subkeys "0" and "1" with the string values
// "ProxyOptionUrl", "ProxyOptionPort", "ProxyOptionAccount" and
// "ProxyOptionPassword" (the password protected for the current user with
// CryptProtectData, hexadecimal text), and "CurrentProxyOption" with the
// 32-bit value "CurrentProxyOptionValue".
//
// A Kore::Singleton: constructing one registers it (the configuration
// center embeds one). Thread: the program's main thread; no lock.
#pragma once

#include <map>

#include "corekit/corekit_export.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"

struct IOVRegistryKey;

// 0: no proxy; 1: a proxy server with address and port. Other values may be
// held in memory; only kinds 0 and 1 are stored.
enum ProxyType : int { PROXY_TYPE_NONE = 0, PROXY_TYPE_SERVER = 1 };

struct COREKIT_API _STPROXYOPTION {
  ProxyType type = PROXY_TYPE_NONE;
  COVStringW address;
  COVStringW port;
  COVStringW account;
  COVStringW password;
};

class COREKIT_API CProxyConfig : public Kore::Singleton<CProxyConfig> {
 public:
  CProxyConfig();
  // Copies hold the same settings and do not register themselves.
  CProxyConfig(const CProxyConfig& other);
  CProxyConfig& operator=(const CProxyConfig& other);
  ~CProxyConfig() override;

  using Kore::Singleton<CProxyConfig>::GetSingletonPtr;
  using Kore::Singleton<CProxyConfig>::GetSingleton;

  // Reads the store on the first call: 1 when the settings are usable, 0
  // when reading failed; later calls return 1.
  int Initialize();
  ProxyType GetCurrentProxyType();
  // In memory only; stored with the next SetProxyOption.
  void SetCurrentProxyType(ProxyType type);
  // Copies the options of the kind when they are held; else `option` stays.
  void GetProxyOption(ProxyType type, _STPROXYOPTION& option);
  // Replaces the options of the kind, then stores everything.
  void SetProxyOption(ProxyType type, const _STPROXYOPTION& option);

 protected:
  int GetProxyOptionFromDB();
  int SetProxyOptionToDB();
  int FlushProxyOptionRegister();
  int GetProxyOptionRegister(IOVRegistryKey** key);

 private:
  ProxyType m_currentType = PROXY_TYPE_NONE;
  std::map<ProxyType, _STPROXYOPTION> m_options;
  int m_initialized = 0;
};
