#include "czlogin/views/notify_view.h"

#include <algorithm>
#include <cctype>

#include "corekit/thread/message_loop.h"
#include "czlogin/app/login_log.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/gantry_utils.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVLog.h"

namespace {

constexpr LPCWSTR kHide = u"Hide";

COVStringW ReadText(IOVData* bag, const char* key) {
  BSTR b = nullptr;
  if (!bag || FAILED(bag->GetString(key, &b)) || !b) return COVStringW();
  COVStringW s(b, static_cast<int>(SysStringLen(b)));
  SysFreeString(b);
  return s;
}

bool EqualsNoCase(const COVStringW& a, const char* b) {
  const std::string s = a.ToUtf8();
  if (s.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The system window of a view's root window, or null.
HWND WindowOf(Cirrola::CDiskViewMgr* views, LPCWSTR name) {
  HWND hwnd = nullptr;
  if (!views) return hwnd;
  if (CComPtr<IGantryWindow> w = Cirrola::RootWindowOf(views->FindView(name).get())) w->GetHWND(&hwnd);
  return hwnd;
}

}  // namespace

const Cirrola::ViewLayout& CNotifyView::Layout() {
  static const Cirrola::ViewLayout layout{u"platformxtml:DialogWnd.xml|MessageWnd",
                                          {
                                              {u"OKBtn", &IID_IGantryButton},
                                              {u"CancelBtn", &IID_IGantryButton},
                                              {u"WndTips", &IID_IGantryText},
                                              {u"TipcIcon", &IID_IGantryPicture},
                                          }};
  return layout;
}

CNotifyView::CNotifyView(const COVStringW& viewName) : CGantryView(viewName), m_router(this) {}

CNotifyView::~CNotifyView() {
  m_router.StopAll();
  m_router.DetachHost();
  if (m_root) m_root->Unload();
  m_root.Release();
  m_param.Release();
}

HRESULT CNotifyView::GetRootElement(IGantryElement** root) {
  if (!root || !m_root) return E_FAIL;
  *root = m_root;
  m_root->AddRef();
  return S_OK;
}

HRESULT CNotifyView::Create(IOVData* data) {
  if (!data) return E_INVALIDARG;
  m_param = data;
  if (FAILED(Cirrola::GantryCreateFromLayout(Layout().layout, &m_root)) || !m_root) {
    m_root.Release();
    OVAssert("FALSE", __FILE__, __LINE__);
    return E_FAIL;
  }
  CComPtr<IGantryButton> ok, cancel;
  CComPtr<IGantryText> tips;
  CComPtr<IGantryPicture> icon;
  // A missing element leaves the dialog as laid out, without handlers.
  if (!Cirrola::FindButton(m_root, u"OKBtn", &ok) || !Cirrola::FindButton(m_root, u"CancelBtn", &cancel) ||
      !Cirrola::FindText(m_root, u"WndTips", &tips) || !Cirrola::FindPicture(m_root, u"TipcIcon", &icon))
    return S_FALSE;

  const bool info = EqualsNoCase(ReadText(data, "NotifyViewTipsType"), "WARNING");
  icon->SetImage(info ? u"platformtheme:Dialog\\s_ic_info.png" : u"platformtheme:Dialog\\s_ic_warn.png");
  tips->SetText(ReadText(data, "NotifyViewTips").GetString());

  RECT rc{0, 0, 0, 0};
  m_root->GetRect(&rc);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  data->GetInt("NotifyViewCancelWidth", &width);
  data->GetInt("NotifyViewCancelHeight", &height);
  m_root->SetSize(width, height);

  const COVStringW okText = ReadText(data, "NotifyViewOKText");
  if (!okText.IsEmpty()) ok->SetText(okText.GetString());
  if (okText == kHide) ok->SetHidden(TRUE);
  const COVStringW cancelText = ReadText(data, "NotifyViewCancelText");
  if (!cancelText.IsEmpty()) cancel->SetText(cancelText.GetString());
  if (cancelText == kHide) {
    cancel->SetHidden(TRUE);
    // OK takes the Cancel button's place.
    const RECT margin{0, 0, 20, 13};
    ok->SetMargin(&margin);
  }

  m_router.Listen(ok, GantryEvent::kClick, &CNotifyView::OnOK);
  m_router.Listen(cancel, GantryEvent::kClick, &CNotifyView::OnCancel);
  m_router.Listen(m_root, GantryEvent::kCloseRequest, &CNotifyView::OnCloseRequest);
  m_router.Listen(m_root, GantryEvent::kWindowClosed, &CNotifyView::OnWindowClosed);
  return S_OK;
}

int CNotifyView::Show(int) {
  // A program that is ending (its UI loop has quit) opens no dialog: nothing
  // would end its modal run any more, and the program would stay. The code
  // after a notice the end closed can ask for the next one (a failure's
  // notice and then its end's), or the sign-on control for its own.
  if (Kore::CMessageLoop* loop = Kore::CMessageLoop::Current(); loop && loop->IsQuit()) {
    CZ_LOG(1, u"NotifyView", u"CNotifyView::Show", u"the program ends: no notice");
    if (m_param) {
      m_param->SetInt("NotifyViewOKRst", 0);
      m_param->SetInt("NotifyViewCancelRst", 0);
      m_param->SetInt("NotifyViewCheckRst", 0);
    }
    End();
    return 0;
  }
  CComPtr<IGantryWindow> window = Cirrola::RootWindowOf(this);
  if (!window) return 0;
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  HWND parent = WindowOf(views, u"LoginPanel@ProxySetting");
  if (!parent) parent = WindowOf(views, u"LoginView@LoginViewPanel");
  CenterOnParent(m_root);
  // This view may be forgotten by the view manager while the dialog runs.
  std::shared_ptr<Cirrola::CGantryView> self = weak_from_this().lock();
  window->ShowWindow(SW_SHOWNORMAL, TRUE, parent);
  // An ended dialog's window goes now; the view itself lives on until the
  // view manager releases it.
  if (m_ended && m_root) {
    m_root->Unload();
    m_root.Release();
  }
  if (m_param) {
    m_param->SetInt("NotifyViewOKRst", static_cast<int>(m_okResult));
    m_param->SetInt("NotifyViewCancelRst", static_cast<int>(m_cancelResult));
    m_param->SetInt("NotifyViewCheckRst", static_cast<int>(m_checkResult));
  }
  return 1;
}

void CNotifyView::End() {
  m_ended = true;
  Close();
}

void CNotifyView::OnOK(IOVData*) {
  m_okResult = 1;
  End();
}

void CNotifyView::OnCancel(IOVData*) {
  m_cancelResult = 1;
  End();
}

void CNotifyView::OnCloseRequest(IOVData* data) {
  if (data) data->SetInt("bCancelClose", 1);
  m_router.StopAll();
  End();
}

void CNotifyView::OnWindowClosed(IOVData*) {
  // Unanswered: the modal run has ended, and the view ends as after an answer,
  // so that the view manager forgets it and the next notice is a new one
  // (before, the next notice of this name showed this closed one again).
  if (m_ended) return;
  m_router.StopAll();
  End();
}
