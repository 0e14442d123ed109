#include "czlogin/views/qrc_login.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "czlogin/app/login_log.h"
#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/login/passgate_module.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/views/login_view_panel.h"
#include "gantry/gantry_element.h"
#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"
#include "win/com.h"

namespace {

// The platform object's class and interfaces (the module is loaded at run
// time, so its own constants are not linked).
const CLSID kCLSID_Passgate = {0xAAB94C00, 0x32B8, 0x4086, {0x9D, 0x59, 0xAC, 0x4A, 0x41, 0xC7, 0xB9, 0x58}};
const IID kIID_IPassgate = {0x76A1FC45, 0x70B3, 0x4E01, {0x9F, 0x6F, 0xBB, 0x53, 0x8C, 0x9D, 0x0E, 0x07}};
const IID kIID_IPGQRService = {0x1E14C0A6, 0x4CBA, 0x46FB, {0x8C, 0x9C, 0xED, 0xFF, 0xAD, 0x44, 0x29, 0x3F}};
const IID kIID_IPGQRNotify = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x06}};

// QR event codes and the failure codes the panel tells apart.
constexpr DWORD kEventFail = 1;
constexpr DWORD kEventPicture = 10;
constexpr DWORD kEventConfirmed = 20;
constexpr DWORD kEventState = 21;
constexpr DWORD kFailExpired = 2;
constexpr DWORD kFailRefused = 3;
constexpr DWORD kFailNoData = 19;
constexpr BYTE kQrTicketLogin = 6;

}  // namespace

// The platform's notify sink: hands each event to its owner until detached;
// after that, events are dropped quietly (the platform may still post some).
class QRCLogin::NotifySink final : public Cirrola::detail::TGuardedSink<IPGQRNotify> {
 public:
  explicit NotifySink(QRCLogin* owner)
      : TGuardedSink(kIID_IPGQRNotify, Cirrola::detail::ClassName(typeid(QRCLogin))) {
    SetOwner(owner);
  }
  void Detach() { SetOwner(nullptr); }

  // Called on the UI thread (the platform posts it there).
  HRESULT OnQREvent(DWORD code, const BYTE* data, DWORD size) override {
    if (auto* owner = static_cast<QRCLogin*>(Owner())) owner->OnQREvent(code, data, size);
    return S_OK;
  }

 private:
  ~NotifySink() override = default;
};

QRCLogin::QRCLogin(CLoginViewPanel* panel)
    : m_sink(new NotifySink(this)), m_pPanel(panel), m_timer(this, &QRCLogin::OnTimer) {}

QRCLogin::~QRCLogin() {
  StopRenewTimer();
  m_sink->Detach();
  if (m_spQRTask) m_spQRTask->Stop(0);
  m_spQRTicket.Release();
  m_spQRTask.Release();
  m_spPlatform.Release();
  m_sink->Release();
}

HRESULT QRCLogin::CreatePlatform() {
  IPassgate* platform = nullptr;
  HRESULT hr = PassgateModule::CreateObject(kCLSID_Passgate, kIID_IPassgate, reinterpret_cast<void**>(&platform));
  if (SUCCEEDED(hr) && platform) m_spPlatform.Attach(platform);
  return hr;
}

int QRCLogin::Init() {
  if (m_spPlatform) return 1;
  if (FAILED(CreatePlatform()) || !m_spPlatform) {
    CZ_LOG(1, u"SSOLogin", u"QRCLogin::Init", u"the sign-on platform cannot be created");
    return 0;
  }
  // Events reach the UI loop; a task the loop refuses (it has quit) is
  // dropped.
  m_spPlatform->SetEventPoster(PassgateModule::UiLoopPoster());
  CComPtr<IPGData> init;
  if (FAILED(m_spPlatform->CreateData(&init)) || !init) return 0;
  init->PutDWord("dwAppHelloLockTimeoutInterval", 100);
  init->PutBool("bFlushLog", FALSE);
  init->PutBool("bLockShareMemory", TRUE);
  if (m_spPlatform->Init(0, init) != S_OK) {
    CZ_LOG(1, u"SSOLogin", u"QRCLogin::Init", u"the sign-on platform's set-up failed");
    return 0;
  }
  CComPtr<IPGData> reg;
  if (FAILED(m_spPlatform->CreateData(&reg)) || !reg) return 0;
  reg->PutByte("cAppIMHeaderMainVer", 54);
  reg->PutByte("cAppIMHeaderSubVer", 43);
  reg->PutDWord("dwAppIMHeaderClientType", 65793);
  reg->PutDWord("dwAppIMHeaderPubNo", 26512);
  reg->PutByte("cAppNonIMHeaderMainVer", 80);
  reg->PutByte("cAppNonIMHeaderSubVer", 6);
  CComPtr<IPGData> out;
  m_spPlatform->RegisterApp(static_cast<DWORD>(getpid()), kAppName, m_sink, kAppId, reg, &out);
  if (!out) return 0;
  m_bstrAccessKey.Empty();
  out->GetString("strSSO_Init_strAccessKey", &m_bstrAccessKey);
  return 1;
}

void QRCLogin::StartQRLogin() {
  m_startedAt = std::chrono::steady_clock::now();
  m_dwValidateState = 2;
  m_codeUsed = false;
  m_pictureCame = false;
  if (m_spQRTask) {
    m_spQRTask->Stop(0);
    m_spQRTask.Release();
  }
  if (!m_spPlatform) return;
  CComPtr<IPGQRService> service;
  if (FAILED(m_spPlatform->QueryInterface(kIID_IPGQRService, reinterpret_cast<void**>(&service))) || !service)
    return;
  CComPtr<IPGData> q;
  if (FAILED(m_spPlatform->CreateData(&q)) || !q) return;
  q->PutString("SSO_QR_strAppName", kAppName);
  q->PutDWord("SSO_QR_dwAppId", kAppId);
  q->PutDWord("SSO_QR_dwAppClientVer", 1);
  // No window receives the events here (they go to the notify sink).
  q->PutDWord("SSO_QR_dwNotifyWndHandle", 0);
  CComPtr<IPGData> other;
  if (FAILED(q->CreateChild("SSO_QR_dataOtherRegisterInfo", &other)) || !other) return;
  other->PutByte("cAppIMHeaderMainVer", 0);
  other->PutByte("cAppIMHeaderSubVer", 1);
  other->PutByte("cAppNonIMHeaderMainVer", 80);
  other->PutByte("cAppNonIMHeaderSubVer", 7);
  other->PutDWord("dwAppIMHeaderClientType", 65793);
  other->PutDWord("dwAppIMHeaderPubNo", 26134);
  CComPtr<IPGData> param;
  if (SUCCEEDED(q->CreateChild("SSO_QR_dataQRParam", &param)) && param) {
    param->PutDWord("SSO_QR_dataQRParam_dwQRMicro", 0);
    param->PutDWord("SSO_QR_dataQRParam_dwQRVersion", 5);
    param->PutDWord("SSO_QR_dataQRParam_dwQRSize", 4);
    param->PutDWord("SSO_QR_dataQRParam_dwQRMargin", 0);
    param->PutDWord("SSO_QR_dataQRParam_dwQRDpi", 72);
    param->PutDWord("SSO_QR_dataQRParam_dwQREcLevel", 2);
    param->PutDWord("SSO_QR_dataQRParam_dwQRHint", 2);
  }
  CComPtr<IPGQRTask> task;
  if (SUCCEEDED(service->CreateQRTask(0, &task)) && task && SUCCEEDED(task->Start(q, 0))) m_spQRTask = task;
}

void QRCLogin::RenewUsedCode() {
  if (!m_codeUsed || !m_spPlatform) return;
  StartQRLogin();
  m_failureShown = false;
  SetScanLook(TRUE, u"LoginScanText");
}

int QRCLogin::Uninit() {
  StopRenewTimer();
  if (m_spQRTask) {
    m_spQRTask->Stop(0);
    m_spQRTask.Release();
  }
  if (m_spPlatform) {
    m_spPlatform->UnregisterApp(m_dwAppId, m_bstrAccessKey.GetString());
    m_spPlatform->Uninit();
    m_spPlatform.Release();
  }
  // Late events (already posted) reach nobody.
  m_sink->Detach();
  return 1;
}

void QRCLogin::OnQREvent(DWORD code, const BYTE* data, DWORD size) {
  CZ_LOG(3, u"SSOLogin", u"QRCLogin::WndProc", u"WM_COPYDATA");
  CComPtr<IPGData> bag;
  if (data && m_spPlatform && SUCCEEDED(m_spPlatform->CreateData(&bag)) && bag &&
      SUCCEEDED(bag->LoadFromBytes(size, data))) {
    HandleEvent(code, bag);
    return;
  }
  bag.Release();
  if (!m_spPlatform || FAILED(m_spPlatform->CreateData(&bag)) || !bag) return;
  bag->PutDWord("SSO_QR_Fail_dwErrorCode", kFailNoData);
  HandleEvent(kEventFail, bag);
}

void QRCLogin::HandleEvent(DWORD code, IPGData* bag) {
  if (!bag) return;
  switch (code) {
    case kEventPicture:
      ShowPicture(bag);
      break;
    case kEventState: {
      DWORD state = 0;
      bag->GetDWord("SSO_QR_dwValidateState", &state);
      ShowScanState(state);
      break;
    }
    case kEventConfirmed: {
      m_spQRTicket.Release();
      bag->GetBuffer("SSO_QR_bufQRTicket", &m_spQRTicket);
      COVBSTR account;
      bag->GetString("SSO_QR_strAccount", &account);
      if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr())
        sso->RequestLogin(COVStringW(account), kQrTicketLogin, m_spQRTicket, nullptr);
      m_codeUsed = true;
      if (m_pPanel) m_pPanel->Show(SW_HIDE);
      StopRenewTimer();
      break;
    }
    case kEventFail: {
      // The details stay here: neither shown nor logged.
      DWORD error = 0;
      bag->GetDWord("SSO_QR_Fail_dwErrorCode", &error);
      ShowFailure(error);
      break;
    }
    default:
      break;
  }
}

void QRCLogin::ShowPicture(IPGData* bag) {
  DWORD seconds = 0;
  bag->GetDWord("SSO_QR_dwTimeoutSeconds", &seconds);
  SetRenewTimer(seconds);
  m_pictureCame = true;
  CComPtr<IPGBuffer> picture;
  if (FAILED(bag->GetBuffer("SSO_QR_bufQRPic", &picture)) || !picture || !m_pPanel) return;
  CComPtr<IOVBuffer> bytes;
  if (FAILED(Util::Data::CreateOVBuffer(&bytes)) || !bytes) return;
  bytes->SetData(picture->GetData(), picture->GetSize());
  CComPtr<IGantryImage> image;
  if (!Cirrola::GantryCreateObject(CLSID_GantryImage, IID_IGantryImage, reinterpret_cast<void**>(&image)) ||
      !image || FAILED(image->LoadFromBuffer(bytes)))
    return;
  CComPtr<IGantryElement> e = m_pPanel->Element(u"QR_CODE");
  CComPtr<IGantryPicture> qr;
  if (e && SUCCEEDED(e->QueryInterface(IID_IGantryPicture, reinterpret_cast<void**>(&qr))) && qr)
    qr->SetImageObject(image);
  // A new code after a failure: the prompt comes back.
  if (m_failureShown) {
    m_failureShown = false;
    SetScanLook(TRUE, u"LoginScanText");
  }
}

void QRCLogin::ShowScanState(DWORD state) {
  if (state == m_dwValidateState) return;
  m_dwValidateState = state;
  m_failureShown = false;
  if (state == 1) SetScanLook(FALSE, u"LoginScanOKText");
  else SetScanLook(TRUE, u"LoginScanText");
}

void QRCLogin::ShowFailure(DWORD errorCode) {
  if (errorCode == kFailExpired) {
    SetScanLook(TRUE, u"LoginScanExpiredText");
  } else if (errorCode == kFailRefused) {
    SetScanLook(TRUE, u"LoginScanRefusedText");
  } else if (errorCode != kFailNoData && m_spQRTask) {
    // The task ended otherwise (the service out of reach, its answers gone
    // or refused): the code shown signs nothing in any more. A new one at
    // once, never sooner than kMinRenewSeconds after the last start (a
    // service that refuses at once would otherwise be asked in a tight loop).
    // One that never came says so meanwhile: an empty square under the scan
    // prompt asks for a scan of nothing.
    if (!m_pictureCame) ShowFetchFailed();
    const auto since = std::chrono::steady_clock::now() - m_startedAt;
    if (since >= std::chrono::seconds(kMinRenewSeconds)) StartQRLogin();
    else SetRenewTimer(kMinRenewSeconds);
    return;
  } else {
    return;
  }
  m_failureShown = true;
  // The code is dead: a new one comes soon, not only at the old time-out.
  SetRenewTimer(kMinRenewSeconds);
}

void QRCLogin::SetScanLook(BOOL markHidden, LPCWSTR textKey) {
  m_fetchFailed = false;
  if (!m_pPanel) return;
  if (CComPtr<IGantryElement> mark = m_pPanel->Element(u"IC_SCAN_OK")) mark->SetHidden(markHidden);
  if (CComPtr<IGantryElement> text = m_pPanel->Element(u"IC_SCAN_TEXT"))
    text->SetText(OVLoadString(textKey, u"platform").GetString());
  if (CComPtr<IGantryElement> retry = m_pPanel->Element(u"QrRetryStatic")) retry->SetHidden(TRUE);
}

void QRCLogin::ShowFetchFailed() {
  SetScanLook(TRUE, u"LoginScanFailedText");
  m_fetchFailed = m_failureShown = true;
  if (!m_pPanel) return;
  if (CComPtr<IGantryElement> retry = m_pPanel->Element(u"QrRetryStatic")) retry->SetHidden(FALSE);
  // No code in the square: whatever it showed signs nothing in.
  CComPtr<IGantryPicture> qr;
  if (CComPtr<IGantryElement> e = m_pPanel->Element(u"QR_CODE"))
    e->QueryInterface(IID_IGantryPicture, reinterpret_cast<void**>(&qr));
  if (qr) qr->SetImageObject(nullptr);
}

void QRCLogin::OnTabShown() {
  if (m_fetchFailed) ShowFetchFailed();
}

void QRCLogin::RetryFetch() {
  if (!m_fetchFailed || !m_spPlatform) return;
  CZ_LOG(1, u"SSOLogin", u"QRCLogin::RetryFetch", u"the QR code is fetched again");
  // The link goes until this fetch has ended (a failure brings it back).
  if (m_pPanel)
    if (CComPtr<IGantryElement> retry = m_pPanel->Element(u"QrRetryStatic")) retry->SetHidden(TRUE);
  StartQRLogin();
}

void QRCLogin::SetRenewTimer(DWORD seconds) {
  // A time-out beyond what the timer's milliseconds hold waits as long as
  // they can: multiplied as it is, it would wrap to an interval of any length,
  // below the floor too.
  const DWORD s = std::min<DWORD>(std::max(seconds, kMinRenewSeconds), std::numeric_limits<UINT>::max() / 1000);
  m_renewMs = s * 1000;
  OVTimer::SetInterval(m_renewMs, &m_timer, kRenewTimerId);
}

void QRCLogin::StopRenewTimer() {
  OVTimer::EraseTimerCallback(&m_timer, kRenewTimerId);
  m_renewMs = 0;
}

void QRCLogin::OnTimer(UINT timerId) {
  if (timerId == kRenewTimerId) StartQRLogin();
}
