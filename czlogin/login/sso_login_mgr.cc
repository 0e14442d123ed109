/*
 * Runs account logins through the sign-on control and turns the control's events into signals for
 * the login window and messages for the client. CreateSSOCtrl must make the control before
 * InitSSOCtrl can set it up; password, remembered and ticket logins then all go through
 * RequestLogin. Their results come back through EventSink to OnSSOEvent, which hands them to
 * OnSuccess, OnNotice or OnFailureEnd. These share members that tell which kind of login is under
 * way, which error was noted and whether the user was told. A success also updates the saved
 * account list and the remembered number, from which a later automatic login starts.
 */
#include "czlogin/login/sso_login_mgr.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

#include "corekit/account/contact.h"
#include "corekit/config/proxy_config.h"
#include "corekit/thread/message_loop.h"
#include "corekit/util/app_helpers.h"
#include "czlogin/app/login_log.h"
#include "czlogin/base/async_execute_task.h"
#include "czlogin/base/global_data.h"
#include "czlogin/base/url.h"
#include "czlogin/login/disk_login_mgr.h"
#include "czlogin/login/passgate_module.h"
#include "duct/IpcClientProxy.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVFmtString.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVUtil.h"
#include "win/com.h"

namespace {

// The sign-on control's ids (the control is loaded at run time, so the
// program keeps its own copies).
// {83335675-FCF0-45CE-A9E6-38C150EFBE63}
const CLSID kCLSID_PGUICtrl = {0x83335675, 0xFCF0, 0x45CE, {0xA9, 0xE6, 0x38, 0xC1, 0x50, 0xEF, 0xBE, 0x63}};
// {0A6C2A84-5EFB-4DA0-9E79-3CD6709CE692}
const IID kIID_PGUICtrl = {0x0A6C2A84, 0x5EFB, 0x4DA0, {0x9E, 0x79, 0x3C, 0xD6, 0x70, 0x9C, 0xE6, 0x92}};
// {B3F1E3D0-0A3B-4808-9EE1-061508686CF9}
const IID kIID_PGUICtrlEvents = {0xB3F1E3D0, 0x0A3B, 0x4808, {0x9E, 0xE1, 0x06, 0x15, 0x08, 0x68, 0x6C, 0xF9}};
// {DCE82D4D-D85A-473B-8E9A-A93D89EDAD72}
const IID kIID_PGData = {0xDCE82D4D, 0xD85A, 0x473B, {0x8E, 0x9A, 0xA9, 0x3D, 0x89, 0xED, 0xAD, 0x72}};

constexpr char kEventCode[] = "nPGUI_EventSink_nEVENTCode";
constexpr char kServiceId[] = "dwSSO_In_Params_dwInServiceID";
constexpr char kAccountValue[] = "strSSO_In_Params_strInAccountValue";
constexpr char kAccountUin[] = "dwSSO_Account_dwAccountUin";
constexpr char kNickName[] = "strSSO_Account_strNickName";
constexpr char kAccountType[] = "cSSO_Account_cAccountType";
// Written, not read: OnNotice puts its answer to the control into the event bag under this key.
constexpr char kDontPopup[] = "bPGUI_Event_UIPopup_Return_bDontPopup";
// The keys of a saved record ("dwAccoutUin" is spelt so).
constexpr char kRecAccountType[] = "cSSO_Account_cAccountType";
constexpr char kRecNickName[] = "strSSO_Account_strNickName";
constexpr char kRecAccount[] = "strAccountValue";
constexpr char kRecUin[] = "dwAccoutUin";
constexpr char kRecSavedPwd[] = "bSavedPwd";
constexpr char kRecAutoLogin[] = "bAutoLogin";
constexpr char kRecCredType[] = "cSCT";
constexpr char kRecCred[] = "pSC";

// The remembered account in the registry store.
constexpr char16_t kRegDomain[] = u"platform";
constexpr char kRegKey[] = "rememberUin";
constexpr char16_t kRegValue[] = u"rememberUin";
// The whole number as decimal text: the 32-bit value above cannot hold an
// account number beyond 32 bits (it then holds 0).
constexpr char16_t kRegValueText[] = u"rememberUinText";

// Takes ownership of b: the text is copied by its stored length and the BSTR is freed, so callers
// must not use or free it again. Null gives an empty string.
COVStringW FromBstr(BSTR b) {
  COVStringW s = b ? COVStringW(b, static_cast<int>(SysStringLen(b))) : COVStringW();
  if (b) SysFreeString(b);
  return s;
}

// A missing bag, a failed read and an empty value all come back as an empty string, so callers
// cannot tell them apart.
COVStringW GetText(IPGData* bag, const char* key) {
  BSTR b = nullptr;
  if (!bag || FAILED(bag->GetString(key, &b))) return COVStringW();
  return FromBstr(b);
}

bool Blank(const COVStringW& s) {
  COVStringW t = s;
  t.Trim();
  return t.IsEmpty();
}

COVStringW Decimal(ULONGLONG v) {
  COVStringW s;
  s.Format(u"%llu", v);
  return s;
}

// A buffer's bytes; empty when there is none.
std::string Bytes(IPGBuffer* buf) {
  if (!buf || !buf->GetSize() || !buf->GetData()) return std::string();
  return std::string(reinterpret_cast<const char*>(buf->GetData()), buf->GetSize());
}

// Wipes a string's bytes before it goes.
void Wipe(std::string* s) {
  if (!s->empty()) {
    // Volatile, because the compiler could otherwise drop writes to a string that is cleared right
    // after.
    volatile char* p = &(*s)[0];
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  }
  s->clear();
}

// Opens the key that holds the remembered number; null when a step on the way fails. When created
// is given, it becomes true if neither the number nor its text can be read, which LoadRememberUin
// takes as a first use. It stays untouched when no key opens.
CComPtr<IOVRegistryKey> RememberKey(bool* created) {
  CComPtr<IOVRegistryKey> key;
  CComPtr<IOVCore> core;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) return key;
  CComPtr<IOVRegistry> reg;
  if (FAILED(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg))) || !reg) return key;
  CComPtr<IOVRegistryDomain> domain;
  reg->OpenDomain(kRegDomain, 0, TRUE, &domain);
  if (!domain) return key;
  domain->OpenKey(kRegKey, &key);
  if (key && created) {
    DWORD v = 0;
    BSTR text = nullptr;
    *created = FAILED(key->GetDWORD(kRegValue, &v)) && FAILED(key->GetString(kRegValueText, &text));
    if (text) SysFreeString(text);
  }
  return key;
}

void FlushRemember() {
  CComPtr<IOVCore> core;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) return;
  CComPtr<IOVRegistry> reg;
  if (SUCCEEDED(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg))) && reg)
    reg->FlushDomain(kRegDomain, TRUE);
}

// Keeps both values in step. 12345 is written as 12345 and as "12345"; 5000000000 is above
// 4294967295, so the number becomes 0 and only the text names the account. LoadRememberUin
// therefore reads the text first.
void WriteRemember(IOVRegistryKey* key, ULONGLONG uin) {
  key->SetDWORD(kRegValue, uin <= 0xFFFFFFFFull ? static_cast<DWORD>(uin) : 0);
  key->SetString(kRegValueText, Decimal(uin).GetString());
}

}  // namespace

// The control's event sink: not reference counted (the manager lives as long
// as the process); each event goes to OnSSOEvent.
class CSSOLoginMgr::EventSink final : public IPGUICtrlEvents {
 public:
  explicit EventSink(CSSOLoginMgr* owner) : m_owner(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIID_PGUICtrlEvents) {
      *ppv = static_cast<IPGUICtrlEvents*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant, so a Release by the control cannot destroy the sink; the manager's
  // destructor deletes it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Only the sign-on event is taken; other dispatch ids get E_NOTIMPL and do not reach the
  // manager.
  HRESULT OnCtrlEvent(LONG dispId, IUnknown* eventData) override {
    if (dispId != PGUI_DISPID_SSOEVENT || !m_owner) return E_NOTIMPL;
    return m_owner->OnSSOEvent(eventData);
  }
  CSSOLoginMgr* m_owner;
};

CSSOLoginMgr::CSSOLoginMgr() : m_sink(new EventSink(this)) {
  // The sign-on control keeps its files below the global data folders.
  GlobalData::SetupGlobalData();
}

CSSOLoginMgr::~CSSOLoginMgr() {
  // Events stop before anything is released: the control was given a bare pointer to the sink,
  // which is deleted below.
  StopEventAdvise();
  m_spAccountList.Release();
  m_spQuickLoginList.Release();
  m_spPGUICtrl.Release();
  m_sink->m_owner = nullptr;
  delete m_sink;
}

// Tries the module file first and the registered class second. Attach takes over the reference
// that the creation call returned, without adding one. The result is that of the last creation
// tried, so a failed ProgID lookup leaves the module's error standing.
HRESULT CSSOLoginMgr::CreateCtrlObject() {
  IPGUICtrl* found = nullptr;
  HRESULT hr = PassgateModule::CreateObject(kCLSID_PGUICtrl, kIID_PGUICtrl, reinterpret_cast<void**>(&found));
  if (SUCCEEDED(hr) && found) {
    m_spPGUICtrl.Attach(found);
    return S_OK;
  }
  // Installed elsewhere: the class registered under its ProgID.
  CLSID clsid;
  if (SUCCEEDED(CLSIDFromProgID(kCtrlProgID, &clsid))) {
    IPGUICtrl* ctrl = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIID_PGUICtrl, reinterpret_cast<void**>(&ctrl));
    if (SUCCEEDED(hr) && ctrl) {
      m_spPGUICtrl.Attach(ctrl);
      return S_OK;
    }
  }
  return hr;
}

// Makes the control once. Later calls return 1 immediately and do not advise again, so events
// ended by StopEventAdvise stay ended while this control is held.
int CSSOLoginMgr::CreateSSOCtrl() {
  if (m_spPGUICtrl) return 1;
  HRESULT hr = CreateCtrlObject();
  // The pointer is tested, not hr, since a load can report success and still bring no object.
  if (!m_spPGUICtrl) {
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::CreateSSOCtrl", u"the sign-on control cannot be created (0x%08X)",
           static_cast<unsigned>(hr));
    return 0;
  }
  // Events come to the UI loop; a task the loop refuses (it has quit) is
  // dropped.
  m_spPGUICtrl->SetEventPoster(PassgateModule::UiLoopPoster());
  // A notice nobody suppressed is shown in the notify view.
  m_spPGUICtrl->SetNoticePresenter([](LONG, const std::u16string& text) {
    if (CDiskLoginMgr* login = CDiskLoginMgr::GetSingletonPtr()) login->ShowControlNotice(COVStringW(text));
  });
  // StopEventAdvise needs this cookie to end the events, and does so only when m_advised is set.
  if (!m_advised && SUCCEEDED(m_spPGUICtrl->Advise(m_sink, &m_dwCookie))) m_advised = true;
  return 1;
}

// Sets the control up on first need. The flag is raised only after Init succeeds, so a failed
// set-up is tried again at the next call; without a control the answer is 0.
int CSSOLoginMgr::InitSSOCtrl() {
  if (!m_spPGUICtrl) return 0;
  if (m_bCtrlInited) return 1;
  CComPtr<IPGData> bag = NewData();
  if (!bag) return 0;
  bag->PutString("strPGUICtrl_Init_strAppName", u"CirrolaDisk");
  bag->PutDWord("dwPGUICtrl_Init_dwServiceID", m_dwServiceID);
  bag->PutDWord("dwPGUICtrl_Init_dwServicePL", m_dwServicePL);
  bag->PutDWord("dwPGUICtrl_Init_dwAppClientVer", 256);
  bag->PutBool("bPGUICtrl_DoOpt_bNeedUIPopupNotify", TRUE);
  m_spPGUICtrl->DoOpt(PGUI_OPT_SETOPTIONS, bag, nullptr);
  if (FAILED(m_spPGUICtrl->Init(0, bag))) {
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::InitSSOCtrl", u"the sign-on control's set-up failed");
    return 0;
  }
  m_bCtrlInited = 1;
  return 1;
}

// Bags come from the control, so without one the result is null and callers have to check it.
CComPtr<IPGData> CSSOLoginMgr::NewData() {
  CComPtr<IPGData> bag;
  if (m_spPGUICtrl) m_spPGUICtrl->CreateData(&bag);
  return bag;
}

CComPtr<IPGAccountStore> CSSOLoginMgr::AccountStore() {
  CComPtr<IPGAccountStore> store;
  if (m_spPGUICtrl) m_spPGUICtrl->GetAccountStore(&store);
  return store;
}

// Leaves 0, which means no account, unless a usable number is stored. The text decides whenever it
// can be read; the 32-bit value counts only when there is no text.
void CSSOLoginMgr::LoadRememberUin() {
  m_dwRememberUin = 0;
  bool created = false;
  CComPtr<IOVRegistryKey> key = RememberKey(&created);
  if (!key) {
    OVAssert("FALSE", __FILE__, __LINE__);
    return;
  }
  if (created) {
    WriteRemember(key, 0);
    FlushRemember();
  }
  BSTR text = nullptr;
  if (SUCCEEDED(key->GetString(kRegValueText, &text)) && text) {
    const std::string digits = FromBstr(text).ToUtf8();
    // An unusable text ends the search with 0 and does not fall back to the 32-bit value. The
    // largest 64-bit number, 18446744073709551615, has 20 digits, so anything longer is refused
    // unparsed.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 20) return;
    // Twenty digits can be more than 64 bits hold: such a text names no account.
    ULONGLONG uin = 0;
    // 99999999999999999999 passes the length check, but from_chars reports it as out of range and
    // the number stays 0.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), uin).ec == std::errc()) m_dwRememberUin = uin;
    return;
  }
  DWORD v = 0;
  if (SUCCEEDED(key->GetDWORD(kRegValue, &v))) m_dwRememberUin = v;
}

// Stores whatever m_dwRememberUin holds now, so callers set it first; Logout sets 0 to forget the
// account.
void CSSOLoginMgr::SaveRememberUin() {
  CComPtr<IOVRegistryKey> key = RememberKey(nullptr);
  if (!key) {
    OVAssert("FALSE", __FILE__, __LINE__);
    return;
  }
  WriteRemember(key, m_dwRememberUin);
  FlushRemember();
}

// Replaces m_spAccountList only when the store gives a list; otherwise the list already held
// stays.
void CSSOLoginMgr::LoadAccountList() {
  CComPtr<IPGAccountStore> store = AccountStore();
  if (!store) return;
  store->Load(kSavedListKind, m_dwServiceID);
  CComPtr<IPGDataList> list;
  if (SUCCEEDED(store->GetList(kSavedListKind, m_dwServiceID, &list)) && list) m_spAccountList = list;
}

void CSSOLoginMgr::SaveAccountList() {
  CComPtr<IPGAccountStore> store = AccountStore();
  if (store && m_spAccountList) store->SaveList(kSavedListKind, m_dwServiceID, m_spAccountList);
}

// Uses the existing configuration object when there is one; Initialize runs on each call, for an
// existing object too.
int CSSOLoginMgr::InitProxyConfig() {
  CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr();
  if (!config) config = new CProxyConfig();
  if (!config) return 0;
  config->Initialize();
  return 1;
}

// Every login kind reaches the control here: what the last login left is reset, the proxy is added
// and Login is called. Nothing is returned, as the outcome arrives in events. A null extra is
// replaced by a new bag. Because m_dwRememberPwdLoginUin is zeroed, LoginByRememberPwd can set it
// only afterwards.
void CSSOLoginMgr::RequestLogin(const COVStringW& account, BYTE loginType, IPGBuffer* credential, IPGData* extra) {
  m_dwRememberPwdLoginUin = 0;
  // What a notice remembered belongs to the login it came with: a later
  // login's failure end tells of that login only.
  m_nLastErrorType = 0;
  m_bFailureTold = 0;
  if (!m_spPGUICtrl) return;
  CComPtr<IPGData> bag = extra;
  if (!bag) bag = NewData();
  // The proxy of Corekit's configuration: kind 1 (a proxy server) is the
  // platform's HTTP proxy (4), kind 2 its SOCKS5 proxy (1).
  ProxyType kind = PROXY_TYPE_NONE;
  _STPROXYOPTION options;
  if (CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr()) {
    kind = config->GetCurrentProxyType();
    config->GetProxyOption(kind, options);
  }
  m_cProxyType = kind == 1 ? 4 : kind == 2 ? 1 : 0;
  m_strProxyAddr = options.address;
  m_strProxyPort = options.port;
  m_strProxyUser = options.account;
  m_strProxyPwd = options.password;
  // Without a proxy the bag gets no dataProxyData entry, rather than an empty one.
  if (m_cProxyType != 0 && bag) {
    CComPtr<IPGData> proxy = NewData();
    if (proxy) {
      proxy->PutByte("cProxy_Type", static_cast<BYTE>(m_cProxyType));
      proxy->PutString("strProxy_Addr", m_strProxyAddr.GetString());
      // The port's leading digits; 0 without any.
      const std::string port = m_strProxyPort.ToUtf8();
      unsigned long number = 0;
      // The cast matters: isdigit is undefined for a negative char, which a byte of non-ASCII
      // UTF-8 text can be.
      for (size_t i = 0; i < port.size() && std::isdigit(static_cast<unsigned char>(port[i])); ++i) {
        number = number * 10 + static_cast<unsigned long>(port[i] - '0');
        if (number > 0xFFFF) break;
      }
      proxy->PutWord("wProxy_Port", static_cast<WORD>(number));
      // A proxy password goes out only together with a user name.
      if (!m_strProxyUser.IsEmpty()) {
        proxy->PutString("strProxy_UserName", m_strProxyUser.GetString());
        proxy->PutString("strProxy_Password", m_strProxyPwd.GetString());
      }
      proxy->PutBool("bOnlyUserProxy", TRUE);
      bag->PutData("dataProxyData", proxy);
    }
  }
  m_spPGUICtrl->Login(account.GetString(), loginType, credential, bag);
}

// digest must point to at least 16 bytes. A negative result means that nothing was sent: -1 for no
// account, -2 for no digest, -3 for no control or a failed set-up. 0 says only that the request
// was passed on; success or failure comes as an event.
int CSSOLoginMgr::LoginByPassword(const COVStringW& account, const BYTE* digest) {
  if (account.IsEmpty()) return -1;
  if (!digest) return -2;
  if (!InitSSOCtrl()) return -3;
  BYTE copy[16];
  std::memcpy(copy, digest, sizeof copy);
  if (!m_spPGUICtrl) {
    volatile BYTE* p = copy;
    for (size_t i = 0; i < sizeof copy; ++i) p[i] = 0;
    return -4;
  }
  // Marks a login with a credential as opposed to a ticket request; OnNotice, OnSuccess and
  // CDiskLoginMgr::OnLoginFailed branch on it.
  m_bRequestST = 0;
  m_strAccountValue = account;
  CComPtr<IPGBuffer> buffer;
  m_spPGUICtrl->CreateBuffer(&buffer);
  if (buffer) buffer->SetData(copy, sizeof copy);
  // The volatile pointer keeps these writes from being optimised away, although copy is not read
  // again.
  volatile BYTE* p = copy;
  for (size_t i = 0; i < sizeof copy; ++i) p[i] = 0;
  CComPtr<IPGData> extra = NewData();
  CComPtr<IPGData> specify = NewData();
  // If a bag is missing the login still goes out, only without the bRememberPwdLogin setting.
  if (extra && specify) {
    specify->PutBool("bRememberPwdLogin", m_bSavePassword ? TRUE : FALSE);
    extra->PutData("dataSpecifyLoginData", specify);
  }
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByPassword", u"LoginByPassword");
  RequestLogin(account, PGUI_LOGIN_PASSWORD, buffer, extra);
  // The control keeps its own copy; this one is wiped.
  if (buffer) buffer->Clear();
  return 0;
}

// Logs in with the credential saved for uin. 1 means that a request went out. The first record
// with that number decides: when its flags or its credential do not fit, the answer is 0 and later
// records are not looked at.
int CSSOLoginMgr::LoginByRememberPwd(ULONGLONG uin, int automatic) {
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd", u"LoginByRememberPwd(%llu)", uin);
  if (!m_spAccountList) LoadAccountList();
  if (!m_spAccountList) return 0;
  if (uin == 0 || !m_spPGUICtrl) return 0;
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd", u"LoginByRememberPwd start");
  const DWORD count = m_spAccountList->GetCount();
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd", u"LoginByRememberPwd account size(%u)", count);
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IPGData> rec;
    if (FAILED(m_spAccountList->GetAt(i, &rec)) || !rec) continue;
    ULONGLONG recUin = 0;
    rec->GetQWord(kRecUin, &recUin);
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd", u"LoginByRememberPwd account uin(%llu)", recUin);
    if (recUin != uin) continue;
    const COVStringW account = GetText(rec, kRecAccount);
    BOOL savedPwd = FALSE, autoLogin = FALSE;
    rec->GetBool(kRecSavedPwd, &savedPwd);
    rec->GetBool(kRecAutoLogin, &autoLogin);
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd",
           u"LoginByRememberPwd account bAuto(%d),bAutoLogin(%d),bSavedPwd(%d)", automatic, autoLogin, savedPwd);
    // An automatic login needs both flags, one started by the user only the saved password. A
    // record with bAutoLogin 1 and bSavedPwd 0 is refused either way.
    if (automatic) {
      if (!autoLogin || !savedPwd) return 0;
      // SaveSSOInfoWhenGetSTOK writes this member into the new record after a success, so the
      // account keeps its automatic login.
      m_bAutoLogin = autoLogin ? 1 : 0;
    } else if (!savedPwd) {
      return 0;
    }
    BYTE credType = 0;
    rec->GetByte(kRecCredType, &credType);
    CComPtr<IPGBuffer> cred;
    rec->GetBuffer(kRecCred, &cred);
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::LoginByRememberPwd", u"the credential size(%u)",
           cred ? cred->GetSize() : 0u);
    // bSavedPwd alone is not enough: SaveSSOInfoWhenGetSTOK sets it from the user's choice even
    // when the event brought no credential.
    if (credType == 0 || !cred || cred->GetSize() == 0) return 0;
    CComPtr<IPGData> extra;
    if (m_bSavePassword) {
      extra = NewData();
      CComPtr<IPGData> specify = NewData();
      if (extra && specify) {
        specify->PutBool("bRememberPwdLogin", TRUE);
        extra->PutData("dataSpecifyLoginData", specify);
      }
    }
    m_strAccountValue = account;
    RequestLogin(account, credType, cred, extra);
    // Set only after RequestLogin, which clears it. By this number OnNotice tells a refused
    // remembered credential from a refused typed one.
    m_dwRememberPwdLoginUin = uin;
    // The buffer that was sent is kept, so that StillRemembered can compare it with the stored one
    // after a refusal.
    m_spRememberPwdCred = cred;
    m_bRequestST = 0;
    return 1;
  }
  return 0;
}

// Returns 1 when a login is done, running or just started, so no login window is needed yet; on 0
// StartUpTask shows the login view.
int CSSOLoginMgr::AutoLogin() {
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::AutoLogin", u"AutoLogin m_dwRememberUin(%llu)", m_dwRememberUin);
  // The start command and the client's start-up request both ask for it:
  // a second login with the same remembered session would be refused once
  // the first has replaced that session.
  if (m_bGotST) {
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::AutoLogin", u"signed in already: no further automatic login");
    return 1;
  }
  if (m_bAutoLoginRunning) {
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::AutoLogin", u"the automatic login runs: its result answers");
    return 1;
  }
  // One that failed has told the user why and left the login window up: a
  // second one would only fail again the same way (a restricted account, a
  // second notice over the window the user is answering).
  if (m_bAutoLoginTried) {
    CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::AutoLogin", u"the automatic login of this start failed: none again");
    return 0;
  }
  const int started = LoginByRememberPwd(m_dwRememberUin, 1);
  // Marked only when a request went out: with nothing to log in with, both flags stay 0 and a
  // later call may try again. The result of the login clears m_bAutoLoginRunning but not
  // m_bAutoLoginTried.
  if (started) m_bAutoLoginRunning = m_bAutoLoginTried = 1;
  return started;
}

// Tells whether the record of uin still has the credential that was sent. A login completed
// meanwhile may have stored a new one, which must not be forgotten because the old one was
// refused.
bool CSSOLoginMgr::StillRemembered(ULONGLONG uin) {
  const int index = FindAccountIndex(uin);
  CComPtr<IPGData> rec;
  if (index < 0 || FAILED(m_spAccountList->GetAt(static_cast<DWORD>(index), &rec)) || !rec) return false;
  CComPtr<IPGBuffer> cred;
  rec->GetBuffer(kRecCred, &cred);
  IPGBuffer* sent = m_spRememberPwdCred;
  // Both missing counts as unchanged, only one missing as replaced.
  if (!cred || !sent) return !cred == !sent;
  if (cred == sent) return true;
  // Separate buffers can hold equal bytes, so the content decides. The size comes first, which
  // keeps memcmp within both buffers.
  return cred->GetSize() == sent->GetSize() &&
         (cred->GetSize() == 0 || std::memcmp(cred->GetData(), sent->GetData(), cred->GetSize()) == 0);
}

// Asks for a ticket without sending a credential. With m_bRequestST set, CDiskLoginMgr does not
// treat a failure as overtaken by an earlier success, and its OnLoginFailed brings the login view
// back without a notice.
int CSSOLoginMgr::LoginAccount(const COVStringW& account) {
  if (!m_spPGUICtrl) return -1;
  m_bRequestST = 1;
  m_strAccountValue = account;
  CZ_LOG(1, u"CirrolaLog, SSO", u"CSSOLoginMgr::LoginAccount", u"RequestST");
  RequestLogin(account, PGUI_LOGIN_TICKET, nullptr, nullptr);
  return 0;
}

void CSSOLoginMgr::LoginAccountByUin(ULONGLONG uin) { LoginAccount(Decimal(uin)); }

// Uses the same control option as Logout but leaves m_bGotST, the account text and the remembered
// number alone. True means that the control accepted the request.
bool CSSOLoginMgr::CancelLogin() {
  if (!m_spPGUICtrl) return false;
  CComPtr<IPGData> bag = NewData();
  if (!bag) return false;
  bag->PutString(kAccountValue, m_strAccountValue.GetString());
  bag->PutDWord(kServiceId, kServiceID);
  return SUCCEEDED(m_spPGUICtrl->DoOpt(PGUI_OPT_LOGOUT, bag, nullptr));
}

// A mode other than 1 forgets the account in memory only: the stored number is not rewritten, so
// LoadRememberUin can find it at the next start. Mode 1 asks the control first; on a negative
// result nothing has been cleared or stored.
int CSSOLoginMgr::Logout(int mode) {
  if (mode != 1) {
    m_bGotST = 0;
    m_strAccountValue.Empty();
    m_dwRememberUin = 0;
    return 0;
  }
  if (!m_spPGUICtrl) return -1;
  CComPtr<IPGData> bag = NewData();
  if (!bag) return -3;
  bag->PutString(kAccountValue, m_strAccountValue.GetString());
  if (FAILED(m_spPGUICtrl->DoOpt(PGUI_OPT_LOGOUT, bag, nullptr))) return -2;
  m_bGotST = 0;
  m_strAccountValue.Empty();
  m_dwRememberUin = 0;
  SaveRememberUin();
  return 0;
}

int CSSOLoginMgr::LoadQuickLoginList() {
  if (!InitSSOCtrl() || !m_spPGUICtrl) return 0;
  // The old list goes first, so a failure below leaves no list rather than an outdated one.
  m_spQuickLoginList.Release();
  CComPtr<IPGData> out;
  m_spPGUICtrl->DoOpt(PGUI_OPT_QUICKLIST, nullptr, &out);
  CComPtr<IPGDataList> list;
  if (!out || FAILED(out->GetDataList("PVALIST", &list)) || !list || list->GetCount() == 0) return 0;
  m_spQuickLoginList = list;
  return 1;
}

// Appends to out without clearing it, and leaves out entries that have no account number.
void CSSOLoginMgr::GetQuickLoginAccounts(std::vector<SSOAccountItem>& out) {
  if (!m_spQuickLoginList) return;
  for (DWORD i = 0; i < m_spQuickLoginList->GetCount(); ++i) {
    CComPtr<IPGData> item;
    if (FAILED(m_spQuickLoginList->GetAt(i, &item)) || !item) continue;
    ULONGLONG uin = 0;
    item->GetQWord(kAccountUin, &uin);
    if (uin == 0) continue;
    SSOAccountItem a;
    a.dwUin = uin;
    CComPtr<IPGStrList> names;
    // Of several account names the first is taken; without one strAccount stays empty.
    if (SUCCEEDED(item->GetStrList("SSO_Account_AccountValueList", &names)) && names && names->GetCount() > 0) {
      BSTR first = nullptr;
      names->GetAt(0, &first);
      a.strAccount = FromBstr(first);
    }
    a.strNickName = GetText(item, kNickName);
    out.push_back(a);
  }
}

// Appends in list order. Since SaveSSOInfoWhenGetSTOK inserts at the front, the latest login comes
// first.
void CSSOLoginMgr::GetSavedAccounts(std::vector<SSOAccountItem>& out) {
  if (!m_spAccountList) return;
  for (DWORD i = 0; i < m_spAccountList->GetCount(); ++i) {
    CComPtr<IPGData> rec;
    if (FAILED(m_spAccountList->GetAt(i, &rec)) || !rec) continue;
    SSOAccountItem a;
    rec->GetQWord(kRecUin, &a.dwUin);
    a.strAccount = GetText(rec, kRecAccount);
    a.strNickName = GetText(rec, kRecNickName);
    BOOL b = FALSE;
    a.bSavedPwd = SUCCEEDED(rec->GetBool(kRecSavedPwd, &b)) && b ? 1 : 0;
    b = FALSE;
    a.bAutoLogin = SUCCEEDED(rec->GetBool(kRecAutoLogin, &b)) && b ? 1 : 0;
    out.push_back(a);
  }
}

// -1 means no such record or no list, so an index of 0 or more implies that m_spAccountList is not
// null; callers depend on this. With the numbers 111, 222, 333, looking for 222 gives 1. The index
// holds only until the list changes.
int CSSOLoginMgr::FindAccountIndex(ULONGLONG uin) {
  if (!m_spAccountList) return -1;
  for (DWORD i = 0; i < m_spAccountList->GetCount(); ++i) {
    CComPtr<IPGData> rec;
    ULONGLONG v = 0;
    // The GetQWord check matters for uin 0: a record without a number leaves v at 0 and would
    // otherwise match.
    if (SUCCEEDED(m_spAccountList->GetAt(i, &rec)) && rec && SUCCEEDED(rec->GetQWord(kRecUin, &v)) && v == uin)
      return static_cast<int>(i);
  }
  return -1;
}

// Drops the record from the list and saves the list. m_dwRememberUin is not touched; if it named
// this account, LoginByRememberPwd finds no record and returns 0.
void CSSOLoginMgr::DeleteAccount(ULONGLONG uin) {
  if (!m_spPGUICtrl || !m_spAccountList) return;
  const int index = FindAccountIndex(uin);
  if (index < 0) return;
  m_spAccountList->RemoveAt(static_cast<DWORD>(index));
  SaveAccountList();
}

// The account stays in the list and loses only its credential and flags. The change is made on the
// record GetAt hands out and the list is saved afterwards, so this relies on that record being the
// list's own.
void CSSOLoginMgr::ForgetRememberedPassword(ULONGLONG uin) {
  const int index = FindAccountIndex(uin);
  CComPtr<IPGData> rec;
  if (index < 0 || FAILED(m_spAccountList->GetAt(static_cast<DWORD>(index), &rec)) || !rec) return;
  rec->Remove(kRecCred);
  rec->Remove(kRecCredType);
  rec->PutBool(kRecSavedPwd, FALSE);
  rec->PutBool(kRecAutoLogin, FALSE);
  SaveAccountList();
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::ForgetRememberedPassword",
         u"the remembered credential of %llu was refused and is forgotten", uin);
}

// Builds a fresh record from the success event and puts it at the front in place of an older one
// for the same number. OnSuccess must have set m_dwRememberUin before, since SaveRememberUin
// stores that member. With uin 0 nothing is saved.
void CSSOLoginMgr::SaveSSOInfoWhenGetSTOK(IPGData* event, const COVStringW& account, ULONGLONG uin,
                                          BYTE accountType) {
  if (!event || uin == 0) return;
  const COVStringW nick = GetText(event, kNickName);
  CComPtr<IPGBuffer> cred;
  event->GetBuffer("bufSSO_Account_S2SC", &cred);
  BYTE credType = 0;
  event->GetByte("cSSO_Account_S2SCType", &credType);
  CComPtr<IPGData> rec = NewData();
  if (!rec) return;
  rec->PutByte(kRecAccountType, accountType);
  rec->PutString(kRecNickName, nick.GetString());
  rec->PutString(kRecAccount, account.GetString());
  // The whole number (a 32-bit value would name another account).
  rec->PutQWord(kRecUin, uin);
  rec->PutBool(kRecSavedPwd, m_bSavePassword ? TRUE : FALSE);
  rec->PutBool(kRecAutoLogin, m_bAutoLogin ? TRUE : FALSE);
  // When the password is not to be saved, the new record has no credential; as it replaces the old
  // record, a credential saved earlier goes too. The remembered number is then not stored here
  // either.
  if (m_bSavePassword) {
    rec->PutByte(kRecCredType, credType);
    if (cred && cred->GetSize()) {
      // The account store keeps every byte buffer sealed for the user.
      rec->PutBuffer(kRecCred, cred);
      CZ_LOG(1, u"LoginResult", u"CSSOLoginMgr::SaveSSOInfoWhenGetSTOK", u"Save login data success");
    }
    SaveRememberUin();
  }
  const int index = FindAccountIndex(uin);
  if (index < 0) {
    // With no list loaded, an empty one is made to take this first record.
    if (!m_spAccountList && m_spPGUICtrl) m_spPGUICtrl->CreateDataList(&m_spAccountList);
    if (!m_spAccountList) return;
    HRESULT hr = m_spAccountList->InsertAt(0, rec);
    CZ_LOG(1, u"LoginResult", u"CSSOLoginMgr::SaveSSOInfoWhenGetSTOK", u"UpdateAccount - InsertData 1: %d",
           static_cast<int>(hr));
  } else {
    // A login of B turns [A, B, C] into [A, C] and then into [B, A, C], so an account appears once
    // and the latest is first.
    m_spAccountList->RemoveAt(static_cast<DWORD>(index));
    HRESULT hr = m_spAccountList->InsertAt(0, rec);
    CZ_LOG(1, u"LoginResult", u"CSSOLoginMgr::SaveSSOInfoWhenGetSTOK", u"UpdateAccount - InsertData 2: %d",
           static_cast<int>(hr));
  }
  SaveAccountList();
}

COVStringW CSSOLoginMgr::FailOtherText(int errorType) {
  CFmtString fmt;
  fmt.PropertyDWord(u"ERROR_NUM", static_cast<DWORD>(errorType), u"%lu");
  return fmt.DoFormat(OVLoadString(u"LOGIN_ERROR_FAIL_OTHER", u"platform").GetString());
}

// E_FAIL means missing or unreadable event data or an unknown code. A known event gives S_OK even
// when it names another service and nothing is done.
HRESULT CSSOLoginMgr::OnSSOEvent(IUnknown* eventData) {
  if (!eventData) return E_FAIL;
  CComPtr<IPGData> event;
  if (FAILED(eventData->QueryInterface(kIID_PGData, reinterpret_cast<void**>(&event))) || !event) return E_FAIL;
  LONG code = 0;
  if (FAILED(event->GetInt(kEventCode, &code))) return E_FAIL;
  CZ_LOG(1, u"LOGIN", u"CSSOLoginMgr::OnSSOEvent", u"receive the login ,eventcode %d", static_cast<int>(code));
  DWORD serviceId = 0;
  switch (code) {
    case PGUI_EVENT_SUCCESS:
      OnSuccess(event);
      return S_OK;
    case PGUI_EVENT_SERVICEMATCH: {
      ULONGLONG uin = 0;
      event->GetQWord(kAccountUin, &uin);
      event->GetDWord(kServiceId, &serviceId);
      if (serviceId == m_dwServiceID) {
        // The signal comes before the ticket request: its slot sets the refresh flag, by which
        // OnSuccess reports a refreshed token and not a new login.
        SigServiceMatched(uin);
        LoginAccountByUin(uin);
      }
      return S_OK;
    }
    case PGUI_EVENT_NOTICE:
      OnNotice(event);
      return S_OK;
    case PGUI_EVENT_SENT:
      return S_OK;
    case PGUI_EVENT_QUICKCHANGED:
      LoadQuickLoginList();
      SigQuickLoginChanged();
      return S_OK;
    case PGUI_EVENT_TIMEOUT:
    case PGUI_EVENT_INITFAILED:
    case PGUI_EVENT_ERROR:
      event->GetDWord(kServiceId, &serviceId);
      // Cleared before the signal, because the slot can wait in a modal notice while further
      // events and requests come in.
      m_bAutoLoginRunning = 0;
      if (serviceId == m_dwServiceID) {
        const char* text = code == PGUI_EVENT_TIMEOUT ? "登陆超时"
                           : code == PGUI_EVENT_INITFAILED ? "登陆组件初始化失败"
                                                           : "登陆遇到错误";
        SigLoginAborted(code, text);
      }
      return S_OK;
    case PGUI_EVENT_FAILED:
      OnFailureEnd();
      return S_OK;
    default:
      return E_FAIL;
  }
}

// Handles notices with popup code 4 and leaves others untouched. Each case settles whether the
// control may show its own notice and which signal is raised. The end of the login is a separate
// event for OnFailureEnd, which reads what is noted here.
void CSSOLoginMgr::OnNotice(IPGData* event) {
  LONG popup = 0;
  if (FAILED(event->GetInt("nPGUI_Event_UIPopup_nEventCode", &popup)) || popup != 4) return;
  LONG type = 0;
  event->GetInt("nSSO_Result_nErrorType", &type);
  // The answer travels in the event bag itself. FALSE lets the control's notice through to the
  // presenter set in CreateSSOCtrl.
  auto suppress = [event](BOOL dont) { event->PutBool(kDontPopup, dont); };
  switch (type) {
    case 3:
      SigRetryInput();
      m_nLastErrorType = 3;
      suppress(FALSE);
      break;
    case 55:
      // No signal yet: for 55, OnFailureEnd raises SigRetryInputDeferred once the login has ended.
      m_nLastErrorType = 55;
      suppress(TRUE);
      break;
    case 9:
      break;
    case 51:
    case 53:
    case 54:
      // This case and those for 1, 6 and 78 do not note their type. It is still 0 from
      // RequestLogin, so the end is reported as type 0, for which CDiskLoginMgr::OnLoginFailed
      // shows no second notice.
      suppress(TRUE);
      SigAccountRestricted();
      break;
    case 1:
      suppress(TRUE);
      SigLoginTimeout();
      break;
    case 6:
      suppress(TRUE);
      SigLoginFailReason(GetText(event, "strSSO_Result_Failed_strReason"));
      break;
    case 78:
      suppress(TRUE);
      SigAccountNotExist();
      break;
    case PGUI_ERR_CREDENTIAL:
      // A refused typed password or ticket request is no matter of the saved record and falls
      // through to the general failure.
      if (m_dwRememberPwdLoginUin != 0 && !m_bRequestST) {
        // Copied before the member is cleared; once cleared, a repeated notice is no longer taken
        // for a remembered login's.
        const ULONGLONG uin = m_dwRememberPwdLoginUin;
        m_dwRememberPwdLoginUin = 0;
        m_bAutoLoginRunning = 0;
        // Must run before the release below, since StillRemembered compares with
        // m_spRememberPwdCred.
        const bool remembered = StillRemembered(uin);
        m_spRememberPwdCred.Release();
        if (!remembered) {
          // A login of this start replaced the credential (and the session
          // it opened): the one that is stored now is not the refused one,
          // and stays.
          CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::OnNotice",
                 u"a replaced credential of %llu was refused: the stored one stays", uin);
          suppress(TRUE);
          // A user who is signed in already is not asked for a password because an older
          // credential failed.
          if (!m_bGotST) SigRetryInput();
          break;
        }
        // The remembered credential is no longer valid: it is forgotten, and
        // the user is asked for the password as after a wrong one (the
        // control tells why).
        ForgetRememberedPassword(uin);
        // The form drops the old password before the retry brings it up; the other way round it
        // would appear still offering that password.
        SigRememberedPasswordRefused(uin);
        SigRetryInput();
        suppress(FALSE);
        break;
      }
      [[fallthrough]];
    default:
      suppress(TRUE);
      // Set before the signal, whose slot shows a modal notice: the end event can arrive while
      // that notice is open.
      m_bFailureTold = 1;
      SigLoginFailed(FailOtherText(type), m_bRequestST, type);
      // Kept only once signed in. It matters for 4 and 8, which OnFailureEnd answers by asking for
      // input again.
      if (m_bGotST == 1) m_nLastErrorType = type;
      break;
  }
}

// Ends a failed login: the state of a remembered or automatic login is dropped, then the noted
// type picks between asking for input again and reporting a failure.
void CSSOLoginMgr::OnFailureEnd() {
  m_dwRememberPwdLoginUin = 0;
  m_spRememberPwdCred.Release();
  m_bAutoLoginRunning = 0;
  switch (m_nLastErrorType) {
    case 3:
    case 4:
    case 8:
      SigRetryInput();
      break;
    case 55:
      SigRetryInputDeferred();
      break;
    default: {
      // A refusal whose notice told the user already ends as a failure
      // without a notice: one refusal, one notice.
      const int type = m_bFailureTold ? 0 : m_nLastErrorType;
      m_bFailureTold = 0;
      // A refusal that OnNotice reported with its number in the default case arrives here as 0; an
      // untold one keeps its noted type.
      SigLoginFailed(FailOtherText(type), m_bRequestST, type);
      break;
    }
  }
}

// Stores the account first and notifies last, so the list or the remembered number is updated even
// when the event turns out to have no ticket.
void CSSOLoginMgr::OnSuccess(IPGData* event) {
  COVStringW account = GetText(event, kAccountValue);
  ULONGLONG uin = 0;
  event->GetQWord(kAccountUin, &uin);
  // For number 12345 with blank texts, both the account and the nickname become "12345".
  if (Blank(account)) account = Decimal(uin);
  BYTE accountType = 0;
  event->GetByte(kAccountType, &accountType);
  DWORD serviceId = 0;
  event->GetDWord(kServiceId, &serviceId);
  COVStringW nick = GetText(event, kNickName);
  if (Blank(nick)) nick = Decimal(uin);

  m_dwRememberPwdLoginUin = 0;
  m_spRememberPwdCred.Release();
  m_bAutoLoginRunning = 0;
  // Must come before both saves, which store this member.
  m_dwRememberUin = uin;
  // A ticket request refreshes only the stored number and leaves the account's record, with its
  // saved credential, as it is.
  if (m_bRequestST) {
    SaveRememberUin();
  } else {
    SaveSSOInfoWhenGetSTOK(event, account, uin, accountType);
  }

  CDiskLoginMgr* login = CDiskLoginMgr::GetSingletonPtr();
  CComPtr<IPGData> info;
  event->GetData("SSO_Account_ServiceInfo", &info);
  std::string ticket;
  std::string key;
  if (info) {
    BYTE allowWeb = 0;
    CComPtr<IPGBuffer> http;
    if (SUCCEEDED(info->GetByte("bAllowVqlogin", &allowWeb)) && allowWeb &&
        SUCCEEDED(info->GetBuffer("bufServiceTicketHttp", &http)) && http) {
      std::string bytes = Bytes(http);
      std::string hex = CZUtil::HEXS::bin2hex(bytes);
      g_strLoginKey = COVStringW(UTF8, hex.c_str(), static_cast<int>(hex.size()));
      Wipe(&bytes);
      Wipe(&hex);
    }
    CComPtr<IPGBuffer> keyBuf;
    if (SUCCEEDED(info->GetBuffer("buf16bytesGTKey_ST", &keyBuf))) key = Bytes(keyBuf);
    CComPtr<IPGBuffer> ticketBuf;
    if (SUCCEEDED(info->GetBuffer("bufServiceTicket", &ticketBuf))) ticket = Bytes(ticketBuf);
  }

  if (!ticket.empty()) {
    m_bGotST = 1;
    Kore::Contact::SetSelfUin(uin);
    Kore::Contact::SetPublicName(uin, nick);
    Kore::Contact::SetShownAccount(uin, account);
    CJosnProtocolFactory::CZLoginMsg msg;
    msg.m_strUin = Decimal(uin);
    // Ticket and key are raw bytes that may contain zeros; as hex they fit the message's text
    // fields.
    std::string stHex = CZUtil::HEXS::bin2hex(ticket);
    std::string keyHex = CZUtil::HEXS::bin2hex(key);
    msg.m_strST = COVStringW(UTF8, stHex.c_str(), static_cast<int>(stHex.size()));
    msg.m_strSTKey = COVStringW(UTF8, keyHex.c_str(), static_cast<int>(keyHex.size()));
    msg.m_strWebST = g_strLoginKey;
    msg.m_nLoginType = 0;
    Wipe(&stHex);
    Wipe(&keyHex);
    auto* channel = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr();
    // The flag is set by the client's refresh request or a matched service. SigLoginSucceeded is
    // not raised then, so the login window is not touched.
    if (login && login->GetRefreshFlag()) {
      CZ_LOG(1, u"LOGIN", u"CSSOLoginMgr::OnSSOEvent", u"RefreshLoginSuccess");
      if (channel) channel->NotifyRefreshTokenOk(msg);
    } else {
      // The slot hides the login window and marks it as hidden by a success before the client
      // hears of the login.
      SigLoginSucceeded();
      CZ_LOG(1, u"LOGIN", u"CSSOLoginMgr::OnSSOEvent", u"NotifyLoginSuccess");
      if (channel) channel->NotifyLoginSuccess(msg);
    }
  } else {
    // A success without a ticket gives the client nothing to sign in with:
    // it is a failure, and the user gets the login view back.
    CZ_LOG(1, u"LOGIN", u"CSSOLoginMgr::OnSSOEvent", u"the login of %llu brought no service ticket", uin);
    SigLoginFailed(FailOtherText(PGUI_ERR_SERVICE), m_bRequestST, PGUI_ERR_SERVICE);
  }
  Wipe(&ticket);
  Wipe(&key);
  // Cleared whatever the outcome, and only after it was read above; left at 1, it would make the
  // next login go out as a refresh.
  if (login) login->SetRefreshFlag(0);
}

// Can be called repeatedly: EndProgram and the destructor both do, and with m_advised false
// nothing is unadvised again. The control itself stays in place.
void CSSOLoginMgr::StopEventAdvise() {
  if (!m_spPGUICtrl) return;
  if (m_advised) {
    m_spPGUICtrl->Unadvise(m_dwCookie);
    m_advised = false;
    m_dwCookie = 0;
  }
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::StopEventAdvise", u"StopEventAdvise");
}
