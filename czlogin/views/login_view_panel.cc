#include "czlogin/views/login_view_panel.h"

#include "corekit/thread/message_loop.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/login/sso_login_mgr.h"
#include "duct/IpcClientProxy.h"
#include "gantry/gantry_web.h"
#include "gantry/gantry_window.h"

namespace {

// The proxy settings view the panel opens.
constexpr LPCWSTR kProxyViewName = u"LoginPanel@ProxySetting";

// The elements whose enabled flag follows EnableInputs.
constexpr LPCWSTR kInputs[] = {
    u"AccountLoginLinkStatic", u"FastLoginStatic",      u"TalkologinBtn",          u"MimologinBtn",
    u"QCodeLogin",             u"AutoLoginCbx",         u"ForgetPwdStatic",        u"ForgetPwdNoFastStatic",
    u"AcountRegisterStatic",   u"AcountRegisterNoFastStatic", u"GetFrontUserBtn",  u"GetNextUserBtn",
    u"ProxySettingBtn",        u"czProtocolStatic",     u"yinsiStatic",            u"ProcotolCbx",
};

}  // namespace

const Cirrola::ViewLayout& CLoginViewPanel::Layout() {
  static const Cirrola::ViewLayout layout{
      u"platformxtml:LoginWnd.xml|Cirrola_login",
      {
          {u"ProxySettingBtn", &IID_IGantryButton},
          {u"AccountLoginFrame", &IID_IGantryFrame},
          {u"fastButtonFrame", &IID_IGantryFrame},
          {u"noFastButtonFrame", &IID_IGantryFrame},
          {u"AccountEdit", &IID_IGantryComboBox},
          {u"PasswordEdit", &IID_IGantryFrame},
          {u"AutoLoginCbx", &IID_IGantryCheckBox},
          {u"ForgetPwdStatic", &IID_IGantryText},
          {u"ForgetPwdNoFastStatic", &IID_IGantryText},
          {u"AcountRegisterStatic", &IID_IGantryText},
          {u"AcountRegisterNoFastStatic", &IID_IGantryText},
          {u"AccountLoginBtn", &IID_IGantryButton},
          {u"CancelAccountLoginBtn", &IID_IGantryButton},
          {u"LoginLoadingBtn", &IID_IGantryButton},
          {u"FastLoginStatic", &IID_IGantryText},
          {u"subTitle", &IID_IGantryText},
          {u"CapsStatic", &IID_IGantryButton},
          {u"FastLoginFrame", &IID_IGantryFrame},
          {u"GetFrontUserBtn", &IID_IGantryButton},
          {u"GetNextUserBtn", &IID_IGantryButton},
          {u"FastLoginStackPanel", &IID_IGantryStackPanel},
          {u"TKCodeLoginFrame", &IID_IGantryFrame},
          {u"TKCodeLoginWebkit", &IID_IGantryWebControl},
          {u"MimoCodeLoginFrame", &IID_IGantryFrame},
          {u"TalkologinBtn", &IID_IGantryButton},
          {u"QCodeLogin", &IID_IGantryButton},
          {u"MimologinBtn", &IID_IGantryButton},
          {u"AccountLoginLinkStatic", &IID_IGantryText},
          {u"ProcotolCbx", &IID_IGantryCheckBox},
          {u"yinsiStatic", &IID_IGantryText},
          {u"NoReadProtocolFrame", &IID_IGantryFrame},
          {u"czProtocolStatic", &IID_IGantryText},
          {u"needReadStatic", &IID_IGantryText},
          {u"ProtocolFrame", &IID_IGantryFrame},
          {u"QR_CODE", &IID_IGantryPicture},
          {u"IC_SCAN_OK", &IID_IGantryPicture},
          {u"IC_SCAN_TEXT", &IID_IGantryText},
      }};
  return layout;
}

const Cirrola::ViewLayout& CLoginViewPanel::FastLoginFrameLayout(int index) {
  static const std::vector<Cirrola::ViewElement> tile{
      {u"FastLoginUserAvatar", &IID_IGantryPicture},
      {u"FastLoginUserName", &IID_IGantryText},
      {u"FastLoginUserNormalFrame", &IID_IGantryFrame},
      {u"FastLoginUserHoverFrame", &IID_IGantryFrame},
  };
  static const Cirrola::ViewLayout first{u"platformxtml:LoginWnd.xml|FastLoginFrame0", tile};
  static const Cirrola::ViewLayout second{u"platformxtml:LoginWnd.xml|FastLoginFrame1", tile};
  return index == 0 ? first : second;
}

CLoginViewPanel::CLoginViewPanel(const COVStringW& viewName) : CGantryView(viewName), m_router(this) {}

CLoginViewPanel::~CLoginViewPanel() {
  m_router.DetachHost();
  Release();
}

HRESULT CLoginViewPanel::GetRootElement(IGantryElement** root) {
  if (!root || !m_root) return E_FAIL;
  *root = m_root;
  m_root->AddRef();
  return S_OK;
}

HRESULT CLoginViewPanel::Create(IOVData*) {
  if (m_root) return S_OK;
  HRESULT hr = Cirrola::GantryCreateFromLayout(Layout().layout, &m_root);
  if (FAILED(hr) || !m_root) {
    m_root.Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  LookUpElements();
  ListenEvents();
  return S_OK;
}

void CLoginViewPanel::LookUpElements() {
  const auto& rows = Layout().elements;
  m_elements.assign(rows.size(), CComPtr<IGantryElement>());
  for (size_t i = 0; i < rows.size(); ++i) {
    CComPtr<IUnknown> found;
    if (Cirrola::GantryLookup(m_root, rows[i].name, *rows[i].kind, &found))
      found->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&m_elements[i]));
  }
}

CComPtr<IGantryElement> CLoginViewPanel::Element(LPCWSTR name) const {
  const auto& rows = Layout().elements;
  for (size_t i = 0; i < rows.size() && i < m_elements.size(); ++i) {
    if (std::u16string(rows[i].name) == name) return m_elements[i];
  }
  return CComPtr<IGantryElement>();
}

void CLoginViewPanel::ListenEvents() {
  m_router.Listen(m_root, GantryEvent::kCloseRequest, &CLoginViewPanel::OnCloseRequest);
  if (CComPtr<IGantryElement> proxy = Element(u"ProxySettingBtn"))
    m_router.Listen(proxy, GantryEvent::kClick, &CLoginViewPanel::OnProxySetting);
}

int CLoginViewPanel::Show(int showCommand) {
  if (!m_root) return 0;
  CComPtr<IGantryWindow> window;
  if (FAILED(m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window) return 0;
  if (showCommand == SW_SHOWNORMAL) window->Prepare();
  if (showCommand == SW_SHOWNORMAL || showCommand == SW_SHOW) window->BringToFront();
  window->ShowWindow(showCommand, FALSE, nullptr);
  return 1;
}

void CLoginViewPanel::Activate() {
  if (!m_root) return;
  CComPtr<IGantryWindow> window;
  if (FAILED(m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window) return;
  window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  window->BringToFront();
}

void CLoginViewPanel::SetHidden(LPCWSTR name, BOOL hidden) {
  if (CComPtr<IGantryElement> e = Element(name)) e->SetHidden(hidden);
}

void CLoginViewPanel::SetEnabled(LPCWSTR name, BOOL enabled) {
  if (CComPtr<IGantryElement> e = Element(name)) e->SetEnabled(enabled);
}

void CLoginViewPanel::ResetLoginState() {
  EnableInputs(1);
  SetHidden(u"AccountLoginBtn", FALSE);
  SetHidden(u"CancelAccountLoginBtn", TRUE);
  SetHidden(u"LoginLoadingBtn", TRUE);
}

void CLoginViewPanel::EnableInputs(int enable) {
  for (LPCWSTR name : kInputs) SetEnabled(name, enable ? TRUE : FALSE);
  // The account box takes no input while the inputs are disabled.
  SetEnabled(u"AccountEdit", enable ? TRUE : FALSE);
}

void CLoginViewPanel::Release() {
  m_router.StopAll();
  m_elements.clear();
  if (m_root) {
    CComPtr<IGantryElement> root;
    root.Attach(m_root.Detach());
    root->Unload();
  }
}

void CLoginViewPanel::OnProxySetting(IOVData*) {
  if (Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr())
    views->ShowView(kProxyViewName, SW_SHOWNORMAL, this, nullptr);
}

void CLoginViewPanel::OnCloseRequest(IOVData* data) {
  // Release takes the window down (its teardown closes it); Close then finds
  // nothing left to release and raises the view's close notification.
  Release();
  if (!data) return;
  data->SetInt("bCancelClose", 1);
  Close();
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->m_strAccountValue.Empty();
  if (auto* channel = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr()) {
    // Runs on the channel's thread once the client has answered, whatever
    // it says; posting to the UI loop is safe from there.
    channel->NotifyClientClosed([](std::shared_ptr<DerAdud::CirrolaIPC::IPCRspInterface>) {
      if (Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop) {
        Kore::CTask* quit = new Kore::CMessageLoop::QuitTask();
        if (!ui->PostTask(quit, 0)) delete quit;
      }
    });
  }
}
