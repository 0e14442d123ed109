#include "czlogin/pwdedit/af_pwd_safe_edit.h"

#include <cairo.h>

#include <cstring>

#include "czlogin/pwdedit/win_window.h"
#include "gantry/gantry_dpi.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVLog.h"

const CLSID CLSID_AFPwdSafeEdit = {0x585B33FC, 0x0CD5, 0x41C0, {0x98, 0xD9, 0xF4, 0x38, 0x18, 0x00, 0xD4, 0xC4}};
const IID IID_IAFPwdSafeEdit = {0xCBEB0F7B, 0x0BFD, 0x456E, {0x9B, 0x2D, 0x8D, 0x8F, 0xEE, 0xD7, 0xE0, 0x9B}};
const char16_t* const kAFPwdSafeEditProgId = u"CAFPwdSafeEdit.CAFPwdSafeEdit.1";
const char16_t* const kAFPwdSafeEditVersionIndependentProgId = u"CAFPwdSafeEdit.CAFPwdSafeEdit";
const char16_t* const kAFPwdSafeEditDescription = u"CAFPwdSafeEdit Object";
const char16_t* const kSafeEditLoadFailedEvent = u"SafeEditLoadFailed";

namespace {

// Deferred calls of the control.
constexpr UINT kRefreshCapsTip = 1;
constexpr UINT kShowLoadFailure = 2;

// Keys the control's messages carry.
constexpr BYTE kKeyBackspace = 8;
constexpr BYTE kKeyCapital = 20;

#define PWD_ASSERT(text) OVAssert(text, __FILE__, __LINE__)

// Keeps the control alive while a sink call or a message may release it.
class SelfRef {
 public:
  explicit SelfRef(IUnknown* o) : m_o(o) { m_o->AddRef(); }
  ~SelfRef() { m_o->Release(); }

 private:
  IUnknown* m_o;
};

}  // namespace

// Hears the presses on the box the control is drawn in (its parent frame),
// for the control while it is alive.
class CAFPwdSafeEdit::BoxPressListener final : public IGantryMessageListener {
 public:
  explicit BoxPressListener(CAFPwdSafeEdit* control) : m_control(control) {}
  void Detach() { m_control = nullptr; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IGantryMessageListener) return E_NOINTERFACE;
    *ppv = static_cast<IGantryMessageListener*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  HRESULT OnPreMessage(IGantryElement*, GantryMessage*, BOOL*) override { return S_OK; }
  HRESULT OnMessage(IGantryElement* element, GantryMessage* message, BOOL*) override {
    if (!m_control || !message || message->message != GantryMsg::kLButtonDown || !element) return S_OK;
    // The frame's own presses only: one on the control inside it is the
    // control's.
    CComPtr<IGantryFrame> frame;
    element->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&frame));
    if (!frame || frame.get() != m_control->m_parentFrame.get()) return S_OK;
    if (m_control->Module() && m_control->IsShown() && m_control->IsEnabled()) {
      SelfRef keep(static_cast<IAFPwdSafeEdit*>(m_control));
      m_control->SetFocus();
    }
    return S_OK;
  }

 private:
  ~BoxPressListener() = default;
  CAFPwdSafeEdit* m_control;
  ULONG m_refs = 1;
};

void CAFPwdSafeEdit::ListenToBox(bool on) {
  CComPtr<IGantryMessageSupporter> box;
  if (m_parentFrame)
    m_parentFrame->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&box));
  if (on && !m_boxListener && box) {
    m_boxListener = new BoxPressListener(this);
    box->AddMessageListener(m_boxListener);
  } else if (!on && m_boxListener) {
    if (box) box->RemoveMessageListener(m_boxListener);
    m_boxListener->Detach();
    m_boxListener->Release();
    m_boxListener = nullptr;
  }
}

HRESULT CAFPwdSafeEdit::CreateInstance(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CAFPwdSafeEdit* control = new CAFPwdSafeEdit();
  const HRESULT hr = control->QueryInterface(riid, out);
  control->Release();
  return hr;
}

CAFPwdSafeEdit::CAFPwdSafeEdit() : m_async(this, &CAFPwdSafeEdit::OnAsyncCallback) {
  // 1. The inner stock control, owned by this one.
  CreateInnerControl();
  // 2. The mask text, from the platform core.
  CComPtr<IOVCore> core;
  if (EnsurePwdMaskTextClass() && SUCCEEDED(Util::Core::GetPlatformCore(&core)) && core) {
    core->CreateObject(CLSID_PwdMaskText, IID_IPwdMaskText, reinterpret_cast<void**>(&m_maskText));
  }
  // 3. The deferred-call sink is m_async; state 1, caps tip enabled, no focus.
}

CAFPwdSafeEdit::~CAFPwdSafeEdit() {
  ListenToBox(false);
  OVTimer::EraseAsyncCallback(&m_async, 0);
  m_binding.ReleaseSafeEditModule();
}

HRESULT CAFPwdSafeEdit::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IAFPwdSafeEdit) {
    *ppv = static_cast<IAFPwdSafeEdit*>(this);
    AddRef();
    return S_OK;
  }
  // IGantryControl, IGantryFrame, IGantryElement and IUnknown (all the
  // primary interface), then the supporters and the message handler. The
  // module's sink is not handed out.
  return QueryCustomInterface(riid, ppv);
}

bool CAFPwdSafeEdit::GetService(REFGUID serviceId, REFIID riid, void** service) {
  if (!service) return false;
  *service = nullptr;
  CComPtr<IOVCore> core;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) {
    PWD_ASSERT("!\"GetService时Util::Core::GetCurrentCore失败.\"");
    return false;
  }
  return SUCCEEDED(core->GetService(serviceId, riid, service)) && *service;
}

// The one-shot flag: domain "LoginPanel", its key "LoginPanel", child key
// "SetLoginPanelLoadPwdFlag" (opened, never made here), 32-bit value of the
// same name; read, then set to 0 and flushed. A user who never had the
// settings (the first start) has the flag 0: nothing is made or reported;
// a store that fails is reported.
BOOL CAFPwdSafeEdit::ReadAndResetLoadPwdFlag() {
  CComPtr<IOVRegistry> registry;
  if (!GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&registry))) {
    GANTRY_CUSTOM_ASSERT_FALSE();
    return FALSE;
  }
  CComPtr<IOVRegistryDomain> domain;
  const HRESULT opened = registry->OpenDomain(u"LoginPanel", 0, FALSE, &domain);
  if (opened == S_FALSE) return FALSE;  // no settings yet
  CComPtr<IOVRegistryKey> root;
  if (opened != S_OK || !domain || FAILED(domain->OpenKey("LoginPanel", &root)) || !root) {
    GANTRY_CUSTOM_ASSERT_FALSE();
    return FALSE;
  }
  CComPtr<IOVRegistryKey> child;
  if (root->OpenSubKey("SetLoginPanelLoadPwdFlag", &child) != S_OK || !child) return FALSE;
  DWORD flag = 0;
  if (FAILED(child->GetDWORD(u"SetLoginPanelLoadPwdFlag", &flag))) flag = 0;
  child->SetDWORD(u"SetLoginPanelLoadPwdFlag", 0);
  registry->FlushDomain(u"LoginPanel", TRUE);
  return flag ? TRUE : FALSE;
}

// --- IGantryElement ---

HRESULT CAFPwdSafeEdit::Create(IGantryElement* parent, IOVData* attributes) {
  // 1. A valid parent frame.
  CComPtr<IGantryFrame> parentFrame;
  if (!parent || FAILED(parent->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&parentFrame))) ||
      !parentFrame || !Util::Gantry::IsValidGantryElement(parentFrame)) {
    PWD_ASSERT("!\"CGantryPwdEdit::Create| 无效参数\"");
    return E_FAIL;
  }
  // 2. The secure edit's parent window.
  HWND parentWindow = nullptr;
  parentFrame->GetContainerWindow(&parentWindow);
  m_parentFrame = parentFrame;
  // 3. The persisted one-shot flag, read and reset.
  const BOOL loadPwdFlag = ReadAndResetLoadPwdFlag();
  // 4. The module, loaded and proven.
  if (SUCCEEDED(m_binding.LoadSafeEditModule(parentWindow))) {
    // 5. This control is the module's sink; the attributes' settings.
    Module()->SetSink(this);
    if (attributes) {
      CComPtr<IOVData> properties;
      if (SUCCEEDED(Util::Metadata::Get(attributes, "properties", &properties)) && properties && m_inner)
        m_inner->SetAttributes(properties);
      LONG limit = 0;
      if (SUCCEEDED(Util::Metadata::Get(attributes, "limitLength", &limit))) put_limitLength(limit);
    }
  } else if (loadPwdFlag) {
    // 6. A failure the flag asked to be quiet about.
    m_state = 0;
  } else {
    m_loadFailText = OVLoadString(u"SAFEEDIT_LOAD_FAIL_PROMOTE", u"platform");
    m_loadFailTitle = OVLoadString(u"SAFEEDIT_LOAD_FAIL", u"platform");
    OVTimer::SetAsyncCallback(&m_async, kShowLoadFailure);
  }
  // 7. The inner control joins the parent.
  if (!m_inner) {
    GANTRY_CUSTOM_ASSERT_FALSE();
    return E_FAIL;
  }
  const HRESULT hr = m_inner->Create(parent, attributes);
  if (SUCCEEDED(hr) && Module()) {
    // Tab stops here (the edit window then takes the keys).
    m_inner->SetAttribute(u"tabstop", u"1");
    // The edit window takes the control's place and visibility from the start.
    MoveSecureEditWindow();
    RefreshShownState();
    ListenToBox(true);
  }
  return hr;
}

HRESULT CAFPwdSafeEdit::Destroy() {
  SelfRef keep(static_cast<IAFPwdSafeEdit*>(this));
  OVTimer::EraseAsyncCallback(&m_async, 0);
  ListenToBox(false);
  m_binding.ReleaseSafeEditModule();
  m_hasFocus = false;
  GANTRY_FORWARD(Destroy());
}

HRESULT CAFPwdSafeEdit::SetAttributes(IOVData* attributes) {
  if (!attributes) return S_FALSE;
  if (m_inner) m_inner->SetAttributes(attributes);
  LONG limit = 0;
  if (SUCCEEDED(Util::Metadata::Get(attributes, "limitLength", &limit))) put_limitLength(limit);
  CComPtr<IGantryFont> font;
  CComPtr<IUnknown> object;
  CComPtr<IOVData> description;
  if (SUCCEEDED(Util::Metadata::Get(attributes, "font", &object)) && object) {
    object->QueryInterface(IID_IGantryFont, reinterpret_cast<void**>(&font));
  } else if (SUCCEEDED(Util::Metadata::Get(attributes, "font", &description)) && description) {
    Util::Metadata::TransMd2GantryElement(description, IID_IGantryFont, reinterpret_cast<void**>(&font));
  }
  if (font) SetMaskFont(font);
  return S_OK;
}

HRESULT CAFPwdSafeEdit::put_limitLength(LONG count) {
  m_limitLength = count;
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::put_limitLength | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  Module()->SetLimitLength(count);
  return S_OK;
}

// --- IGantryFrame, IGantryControl ---

HRESULT CAFPwdSafeEdit::GetControlWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  if (Module()) {
    *hwnd = Module()->GetEditHWnd();
    return S_OK;
  }
  GANTRY_FORWARD(GetHostWindow(hwnd));
}

HRESULT CAFPwdSafeEdit::SetFocus() {
  if (m_inner) m_inner->SetFocus();
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::SetFocus | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  Module()->SetFocus();
  return S_OK;
}

// --- messages ---

HRESULT CAFPwdSafeEdit::ForwardMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) {
  return TGantryCustomControl<IAFPwdSafeEdit>::OnMessage(element, message, handled);
}

HRESULT CAFPwdSafeEdit::OnMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) {
  if (!message) return E_POINTER;
  // Messages of another element go to the inner control unchanged.
  CComPtr<IGantryFrame> mine, theirs;
  QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&mine));
  if (element) element->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&theirs));
  if (!element || mine.get() != theirs.get()) return ForwardMessage(element, message, handled);

  SelfRef keep(static_cast<IAFPwdSafeEdit*>(this));
  switch (message->message) {
    case GantryMsg::kLButtonDown:
      // A press on the drawn control (where the edit window does not lie,
      // or before it is shown) gives the edit the keys, as a press on an
      // entry does.
      if (Module() && IsShown() && IsEnabled()) SetFocus();
      return S_OK;
    case GantryMsg::kMouseEnter:
    case GantryMsg::kMouseLeave:
    case GantryMsg::kLButtonUp:
    case GantryMsg::kClick:
      return S_OK;
    case GantryMsg::kKeyDown:
      // Backspace that reached the form while the control had its focus
      // (pressed before the edit window took the keys) goes to the edit.
      if (message->keyCode == kKeyBackspace && Module()) InputKey(kKeyBackspace);
      return S_OK;
    case GantryMsg::kChar:
      // So do characters typed right after Tab into the control: never to
      // another field, never lost.
      if (message->keyCode >= 0x20 && message->keyCode < 0x7F && Module()) InputKey(static_cast<BYTE>(message->keyCode));
      return S_OK;
    case GantryMsg::kPaint:
      PaintSubstituteText(message->value);
      return S_OK;
    case GantryMsg::kSetFocus:
      SetFocus();
      break;
    case GantryMsg::kFocusChanged:
      m_hasFocus = message->value != 0;
      if (m_parentFrame) m_parentFrame->ApplyState(m_hasFocus ? u"SyncFrameFocusBorder" : u"SyncFrameBorder");
      break;
    case GantryMsg::kMoved:
    case GantryMsg::kSized:
    case GantryMsg::kWindowMoved:
      MoveSecureEditWindow();
      break;
    case GantryMsg::kShownChanged:
    case GantryMsg::kAncestorShown:
      RefreshShownState();
      break;
    case GantryMsg::kEnabledChanged:
    case GantryMsg::kAncestorEnabled:
      if (Module()) Module()->SetDisabled(IsEnabled() ? FALSE : TRUE);
      RefreshShownState();
      return S_OK;
    default:
      break;
  }
  return ForwardMessage(element, message, handled);
}

void CAFPwdSafeEdit::RefreshShownState() {
  if (Module()) Module()->SetShownEnabled(IsShown() && IsEnabled() ? TRUE : FALSE);
  OVTimer::SetAsyncCallback(&m_async, kRefreshCapsTip);
}

void CAFPwdSafeEdit::MoveSecureEditWindow() {
  if (!Module()) return;
  CDPIScaleIgnoreHelper unscaled;
  RECT r{0, 0, 0, 0};
  RECT insets{0, 0, 0, 0};
  if (FAILED(GetRect(&r))) return;
  GetInsets(&insets);
  // The insets are design units; the rectangle is in screen units here.
  insets = Util::Gantry::DPI::ScaleRECT(insets);
  const LONG x = r.left + insets.left;
  const LONG y = r.top + insets.top;
  const LONG width = (r.right - insets.right) - x;
  const LONG height = (r.bottom - insets.bottom) - y;
  // The edit window is a system window inside the container's: placed in
  // that window's pixels (twice the screen units on a desktop at scale 2).
  HWND container = nullptr;
  if (m_parentFrame) m_parentFrame->GetContainerWindow(&container);
  const LONG scale = Util::Gantry::DPI::GetWindowPixelScale(container);
  Module()->MoveEditWindow(x * scale, y * scale, width * scale, height * scale);
}

void CAFPwdSafeEdit::PaintSubstituteText(INT_PTR dc) {
  if (!dc || !IsShown() || !IsEnabled()) return;
  const UINT length = Module() ? Module()->GetPwdLen() : 0;
  CComPtr<IGantryFont> font;
  if (SUCCEEDED(Util::Gantry::CreateObject(CLSID_GantryFont, IID_IGantryFont, reinterpret_cast<void**>(&font))) &&
      font) {
    font->SetWeight(400);
    font->SetSize(8.0f);
    font->SetFace(u"Tahoma");
  }
  if (!m_maskText) return;
  m_maskText->SetText(std::u16string(length, u'1').c_str());
  if (font) m_maskText->SetFont(font);
  RECT r{0, 0, 0, 0};
  GetRect(&r);
  // The paint context is the window's: the control's own corner is (0, 0).
  cairo_t* cr = reinterpret_cast<cairo_t*>(dc);
  cairo_save(cr);
  cairo_translate(cr, r.left, r.top);
  const RECT own{0, 0, r.right - r.left, r.bottom - r.top};
  m_maskText->Draw(cr, &own);
  cairo_restore(cr);
}

// --- deferred calls ---

void CAFPwdSafeEdit::OnAsyncCallback(UINT code) {
  if (code == kRefreshCapsTip) RefreshCapsTip();
  else if (code == kShowLoadFailure) ShowLoadFailure();
}

void CAFPwdSafeEdit::RefreshCapsTip() {
  if (!m_capsTip) return;
  BOOL readable = FALSE;
  const BOOL capsOn = PwdWin::IsCapsLockOn(&readable);
  const bool show = readable && capsOn && IsShown() && m_hasFocus && m_capsTipEnabled;
  m_capsTip->SetHidden(show ? FALSE : TRUE);
  // The arrow cursor of the original: on X the pointer's shape belongs to
  // the window under it, and nothing here changed it.
}

// The user learns that the secure edit is missing: the field shows the
// short text, and the owner receives both texts to tell it in full.
void CAFPwdSafeEdit::ShowLoadFailure() {
  if (Module() || !m_inner || m_inner->IsDestroyed()) return;
  m_inner->SetAttribute(u"color", u"#9a9a9a");
  m_inner->SetText(m_loadFailTitle.GetString());
  CComPtr<IOVData> bag;
  if (SUCCEEDED(Util::Data::CreateOVData(&bag)) && bag) {
    bag->SetString("title", m_loadFailTitle.GetString());
    bag->SetString("text", m_loadFailText.GetString());
    SelfRef keep(static_cast<IAFPwdSafeEdit*>(this));
    FireNamedEvent(kSafeEditLoadFailedEvent, bag);
  }
}

// --- the module's sink ---

void CAFPwdSafeEdit::OnSafeEditEvent(int code, WPARAM wParam, LPARAM) {
  SelfRef keep(static_cast<IAFPwdSafeEdit*>(this));
  switch (code) {
    case KSE_EVENT_CHANGED:
      FireEvent(GantryEvent::kTextChanged, nullptr);
      break;
    case KSE_EVENT_SETFOCUS:
      m_hasFocus = true;
      if (m_inner) m_inner->SetFocus();
      RefreshShownState();
      FireEvent(GantryEvent::kFocusGained, nullptr);
      break;
    case KSE_EVENT_KILLFOCUS:
      m_hasFocus = false;
      RefreshShownState();
      FireEvent(GantryEvent::kFocusLost, nullptr);
      break;
    case KSE_EVENT_ENTER:
    case KSE_EVENT_TAB: {
      CComPtr<IOVData> bag;
      if (SUCCEEDED(Util::Data::CreateOVData(&bag)) && bag) {
        bag->SetInt("key", code == KSE_EVENT_ENTER ? 13 : 9);
        FireEvent(GantryEvent::kEditKey, bag);
      }
      // Tab and Shift+Tab typed in the edit window move the form's focus on
      // (the window keeps them from the form otherwise).
      if (code == KSE_EVENT_TAB && !IsDestroyed()) {
        CComPtr<IGantryElement> self;
        QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&self));
        if (self) Util::Gantry::MoveFocus(self, wParam ? FALSE : TRUE);
      }
      break;
    }
    case KSE_EVENT_REFRESH:
      RefreshShownState();
      break;
    default:  // 4 and anything unknown: ignored
      break;
  }
}

// --- IAFPwdSafeEdit ---

HRESULT CAFPwdSafeEdit::SetSel(LONG, LONG) {
  PWD_ASSERT("!\"CAFPwdSafeEdit::SetSel | E_NOTIMPL\"");
  return E_NOTIMPL;
}

HRESULT CAFPwdSafeEdit::Clear() {
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::Clear | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  Module()->Clear();
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetParent(HWND) {
  PWD_ASSERT("!\"CAFPwdSafeEdit::SetParent | E_NOTIMPL\"");
  return E_NOTIMPL;
}

HRESULT CAFPwdSafeEdit::Reserved4(LONG) { return S_OK; }

HRESULT CAFPwdSafeEdit::GetEditHWnd(HWND* window) {
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::GetEditHWnd | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  if (!window) return E_POINTER;
  *window = Module()->GetEditHWnd();
  return S_OK;
}

HRESULT CAFPwdSafeEdit::GetPwdDigest(IOVBuffer** digest) {
  if (!digest) {
    GANTRY_CUSTOM_ASSERT_FALSE();
    return E_INVALIDARG;
  }
  *digest = nullptr;
  if (!Module()) return E_FAIL;
  if (Module()->GetPwdLen() == 0) return S_OK;
  BYTE bytes[16];
  if (FAILED(Module()->GetPwdDigest(bytes, sizeof bytes))) return E_FAIL;  // placeholders only
  CComPtr<IOVBuffer> buffer;
  HRESULT hr = Util::Data::CreateOVBuffer(&buffer);
  if (SUCCEEDED(hr) && buffer) hr = buffer->SetData(bytes, sizeof bytes);
  volatile BYTE* wipe = bytes;
  for (size_t i = 0; i < sizeof bytes; ++i) wipe[i] = 0;
  if (FAILED(hr) || !buffer) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  *digest = buffer.Detach();
  return S_OK;
}

HRESULT CAFPwdSafeEdit::Reserved7(LONG) { return E_NOTIMPL; }

HRESULT CAFPwdSafeEdit::InputKey(BYTE key) {
  if (!Module()) return S_OK;
  HWND edit = Module()->GetEditHWnd();
  if (key == kKeyBackspace) {
    PwdWin::PostMessageA(edit, kKSInputKeyMessage, kKeyBackspace, kKSInputControl);
  } else if (key == kKeyCapital) {
    OVTimer::SetAsyncCallback(&m_async, kRefreshCapsTip);
  } else {
    BYTE translated = 0;
    if (SUCCEEDED(Module()->TranslateKey(key, &translated)))
      PwdWin::PostMessageA(edit, kKSInputKeyMessage, translated, kKSInputChar);
  }
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetInputTime(LONG) {
  PWD_ASSERT("!\"CAFPwdSafeEdit::SetInputTime | E_NOTIMPL\"");
  return E_NOTIMPL;
}

HRESULT CAFPwdSafeEdit::SetRememberPwdChar(LONG count) {
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::SetRememberPwdChar | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  Module()->Clear();
  Module()->FillPlaceholder(count > 0 ? static_cast<UINT>(count) : 0);
  return S_OK;
}

HRESULT CAFPwdSafeEdit::Reserved11(LONG) { return E_NOTIMPL; }
HRESULT CAFPwdSafeEdit::Reserved12(LONG) { return E_NOTIMPL; }

HRESULT CAFPwdSafeEdit::GetPwdLen(LONG* length) {
  if (!length) {
    GANTRY_CUSTOM_ASSERT_FALSE();
    return E_FAIL;
  }
  if (!Module()) {
    PWD_ASSERT("!\"CAFPwdSafeEdit::GetPwdLen | m_pISafeEdit is null\"");
    return E_FAIL;
  }
  *length = static_cast<LONG>(Module()->GetPwdLen());
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetCapsTipEnable(BOOL enable) {
  m_capsTipEnabled = enable;
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetCueText(LPCWSTR text) {
  if (text && Module()) Module()->SetCueText(text);
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetCapsTipElement(IGantryElement* element) {
  m_capsTip = element;
  return S_OK;
}

HRESULT CAFPwdSafeEdit::EnableEdit(BOOL enable) {
  if (Module()) PwdWin::EnableWindow(Module()->GetEditHWnd(), enable);
  return S_OK;
}

HRESULT CAFPwdSafeEdit::SetMaskFont(IGantryFont* font) {
  if (font && m_maskText) m_maskText->SetFont(font);
  return S_OK;
}

LONG CAFPwdSafeEdit::GetSafeEditState() { return m_state; }

void RegisterAFPwdSafeEditClasses() {
  EnsurePwdMaskTextClass();
  Util::Gantry::RegisterClass(CLSID_AFPwdSafeEdit,
                              [](REFIID riid, void** out) { return CAFPwdSafeEdit::CreateInstance(riid, out); });
}
