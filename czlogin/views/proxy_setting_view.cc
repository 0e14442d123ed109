/*
 * Builds the proxy settings window and moves proxy options between its fields and the shared
 * CProxyConfig. Create loads the layout, lets Fill show the saved state and only then connects the
 * handlers, so it has to succeed before Show or any handler can work. From then on the enabled
 * state of the Apply button doubles as the "unsaved changes" flag: edits set it, a successful
 * Apply clears it, and OnSubmit reads it. Submit, Cancel, a close request and Dismiss all finish
 * in End, after which the view has no root element.
 */
#include "czlogin/views/proxy_setting_view.h"

#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/gantry_utils.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"

namespace {

// The kinds the window offers: an item's index is the kind.
constexpr LPCWSTR kKindCaptions[] = {u"不使用代理", u"HTTP代理"};

// Returns an element's text, or an empty string when the element is null, the call fails or no
// text comes back. The BSTR belongs to this function, so it is freed once its characters are
// copied.
COVStringW TextOf(IGantryElement* e) {
  BSTR b = nullptr;
  if (!e || FAILED(e->GetText(&b)) || !b) return COVStringW();
  COVStringW s(b, static_cast<int>(SysStringLen(b)));
  SysFreeString(b);
  return s;
}

}  // namespace

const Cirrola::ViewLayout& CProxySettingView::Layout() {
  static const Cirrola::ViewLayout layout{u"platformxtml:ProxySetting.xml|ProxySettingWnd",
                                          {
                                              {u"SettingSubmitBtn", &IID_IGantryButton},
                                              {u"SettingCancelBtn", &IID_IGantryButton},
                                              {u"SettingApplyBtn", &IID_IGantryButton},
                                              {u"SettingProxyTypeCombox", &IID_IGantryComboBox},
                                              {u"SettingProxyAddressEdit", &IID_IGantryEdit},
                                              {u"SettingProxyPortEdit", &IID_IGantryEdit},
                                              {u"SettingProxyNameEdit", &IID_IGantryEdit},
                                              {u"SettingProxyPwdEdit", &IID_IGantryEdit},
                                          }};
  return layout;
}

CProxySettingView::CProxySettingView(const COVStringW& viewName) : CGantryView(viewName), m_router(this) {}

// Handlers point into this object, so they are stopped and detached before the window goes. After
// End m_root is already null and the unload is skipped.
CProxySettingView::~CProxySettingView() {
  m_router.StopAll();
  m_router.DetachHost();
  if (m_root) m_root->Unload();
}

// Hands out an added reference which the caller must release. Fails before Create and again after
// End, which empties m_root.
HRESULT CProxySettingView::GetRootElement(IGantryElement** root) {
  if (!root || !m_root) return E_FAIL;
  *root = m_root;
  m_root->AddRef();
  return S_OK;
}

HRESULT CProxySettingView::Create(IOVData*) {
  // A repeated call keeps the existing window, so list items and handlers are not added twice.
  if (m_root) return S_OK;
  if (FAILED(Cirrola::GantryCreateFromLayout(Layout().layout, &m_root)) || !m_root) {
    // Leaves m_root null, so that a later Create tries again instead of taking the early return
    // above.
    m_root.Release();
    return E_FAIL;
  }
  // All eight are needed.
  if (!Cirrola::FindButton(m_root, u"SettingSubmitBtn", &m_submit) ||
      !Cirrola::FindButton(m_root, u"SettingCancelBtn", &m_cancel) ||
      !Cirrola::FindButton(m_root, u"SettingApplyBtn", &m_apply) ||
      !Cirrola::FindComboBox(m_root, u"SettingProxyTypeCombox", &m_kind) ||
      !Cirrola::FindEdit(m_root, u"SettingProxyAddressEdit", &m_address) ||
      !Cirrola::FindEdit(m_root, u"SettingProxyPortEdit", &m_port) ||
      !Cirrola::FindEdit(m_root, u"SettingProxyNameEdit", &m_name) ||
      !Cirrola::FindEdit(m_root, u"SettingProxyPwdEdit", &m_password))
    return E_FAIL;
  // Runs before the handlers are connected, so that setting the initial selection and texts does
  // not count as a user's change.
  Fill();
  m_router.Listen(m_root, GantryEvent::kCloseRequest, &CProxySettingView::OnCloseRequest);
  m_router.Listen(m_submit, GantryEvent::kClick, &CProxySettingView::OnSubmit);
  m_router.Listen(m_cancel, GantryEvent::kClick, &CProxySettingView::OnCancel);
  m_router.Listen(m_apply, GantryEvent::kClick, &CProxySettingView::OnApply);
  m_router.Listen(m_kind, GantryEvent::kSelectionChanged, &CProxySettingView::OnKindChanged);
  // Every text of the options counts as a change, the user name and the
  // password too: Submit saves only when Apply is enabled.
  for (IGantryEdit* edit : {m_address.get(), m_port.get(), m_name.get(), m_password.get()})
    m_router.Listen(edit, GantryEvent::kTextChanged, &CProxySettingView::OnChanged);
  return S_OK;
}

void CProxySettingView::Fill() {
  for (LPCWSTR caption : kKindCaptions) {
    CComPtr<IGantryListItem> item;
    if (!Cirrola::GantryCreateObject(CLSID_GantryListItem, IID_IGantryListItem, reinterpret_cast<void**>(&item)))
      continue;
    item->Create(nullptr, nullptr);
    item->SetText(caption);
    item->ApplyState(u"SyncComboxItem");
    m_kind->AddItem(item);
  }
  ProxyType kind = PROXY_TYPE_NONE;
  _STPROXYOPTION record;
  // Without a configuration the window opens on "no proxy".
  if (CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr()) {
    kind = config->GetCurrentProxyType();
    config->GetProxyOption(kind, record);
  }
  m_kind->SetCurSel(kind);
  ShowRecord(record);
  m_apply->SetEnabled(FALSE);
  m_submit->SetEnabled(FALSE);
}

// Fills the four edits and enables them by the record's type alone: a PROXY_TYPE_NONE record greys
// them out, whatever texts it holds.
void CProxySettingView::ShowRecord(const _STPROXYOPTION& record) {
  m_address->SetText(record.address.GetString());
  m_name->SetText(record.account.GetString());
  m_password->SetText(record.password.GetString());
  m_port->SetText(record.port.GetString());
  const BOOL enable = record.type != PROXY_TYPE_NONE ? TRUE : FALSE;
  for (IGantryEdit* edit : {m_address.get(), m_port.get(), m_name.get(), m_password.get()}) edit->SetEnabled(enable);
}

void CProxySettingView::DismissOpen() {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  // The shared pointer keeps the view alive while Dismiss runs, even if the view manager drops its
  // own reference on the way.
  std::shared_ptr<Cirrola::CGantryView> view = views ? views->FindView(kViewName) : nullptr;
  if (auto* proxy = dynamic_cast<CProxySettingView*>(view.get())) proxy->Dismiss();
}

int CProxySettingView::Show(int showCommand) {
  CComPtr<IGantryWindow> window = Cirrola::RootWindowOf(this);
  if (!window) return 0;
  HWND parent = nullptr;
  if (Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr()) {
    if (CComPtr<IGantryWindow> login = Cirrola::RootWindowOf(views->FindView(u"LoginView@LoginViewPanel").get())) {
      // Opened for a login window that is not shown (a sign-in took it
      // away), the window would have no owner on the screen.
      if (!login->IsWindowVisible()) {
        End();
        return 0;
      }
      login->GetHWND(&parent);
    }
  }
  CenterOnParent(m_root);
  window->ShowWindow(showCommand, FALSE, parent);
  return 1;
}

// Opens a notify view with a single button: "Hide" as the cancel text makes CNotifyView hide that
// button and move OK into its place. No tips type is set, so the warning icon appears. The dialog
// is modal, so this returns once it has ended.
void CProxySettingView::Message(LPCWSTR text) {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  CComPtr<IOVData> record;
  Util::Data::CreateOVData(&record);
  if (!views || !record) return;
  record->SetString("NotifyViewTips", text);
  record->SetString("NotifyViewOKText", u"确认");
  record->SetString("NotifyViewCancelText", u"Hide");
  views->ShowView(u"WarningDialog@NotifyView", SW_SHOWNORMAL, this, record);
}

bool CProxySettingView::Apply() {
  _STPROXYOPTION record;
  CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr();
  if (!config) {
    Message(u"读取代理设置失败!");
    return false;
  }
  // The selected index is used as the kind: index 1, the second caption, is the HTTP proxy and
  // needs an address and a port; index 0 skips the checks and saves a record without texts.
  const ProxyType kind = static_cast<ProxyType>(m_kind->GetCurSel());
  record.type = kind;
  if (kind != PROXY_TYPE_NONE) {
    record.address = TextOf(m_address);
    record.port = TextOf(m_port);
    record.account = TextOf(m_name);
    record.password = TextOf(m_password);
    if (record.address.IsEmpty() || record.port.IsEmpty()) {
      Message(u"代理URL地址或端口号为空!");
      return false;
    }
  }
  // Nothing is written until the checks have passed, so a refused entry leaves the saved options
  // as they were and Apply still enabled.
  config->SetCurrentProxyType(kind);
  config->SetProxyOption(kind, record);
  m_apply->SetEnabled(FALSE);
  m_submit->SetEnabled(TRUE);
  return true;
}

void CProxySettingView::OnChanged(IOVData*) { m_apply->SetEnabled(TRUE); }

// Loads the saved options of the newly chosen kind over whatever was typed. Going from HTTP to no
// proxy and back therefore shows the last applied address, not an unsaved one.
void CProxySettingView::OnKindChanged(IOVData*) {
  const ProxyType kind = static_cast<ProxyType>(m_kind->GetCurSel());
  _STPROXYOPTION record;
  record.type = kind;
  if (kind != PROXY_TYPE_NONE) {
    if (CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr()) config->GetProxyOption(kind, record);
  }
  ShowRecord(record);
  m_apply->SetEnabled(TRUE);
}

void CProxySettingView::OnApply(IOVData*) { Apply(); }

void CProxySettingView::End() {
  Close();
  // The window goes now; the view lives on until the view manager releases
  // it.
  m_router.StopAll();
  if (m_root) {
    CComPtr<IGantryElement> root;
    // m_root is emptied before Unload, so a call arriving during the unload finds no window, and
    // neither a second End nor the destructor unloads it again.
    root.Attach(m_root.Detach());
    root->Unload();
  }
}

void CProxySettingView::OnSubmit(IOVData* data) {
  if (m_apply->GetEnabled()) Apply();
  if (data) data->SetInt("bCancelClose", 1);
  End();
}

// Drops only what was typed since the last Apply; options applied earlier stay saved.
void CProxySettingView::OnCancel(IOVData* data) {
  if (data) data->SetInt("bCancelClose", 1);
  End();
}

void CProxySettingView::OnCloseRequest(IOVData* data) {
  if (data) data->SetInt("bCancelClose", 1);
  m_router.StopAll();
  End();
}
