// Templates for custom elements: a class of the program that an element tree
// hosts like a stock element. It owns an inner stock control (made with
// Util::Gantry::CreateObject(IID_IGantryControl)), which does the layout,
// looks and events, and forwards every element, frame and control operation
// it does not override to it. The inner control knows the custom object as
// its owner, so lookups by name, event sources and message handling reach
// the custom object.
//
//   class CMyEdit : public TGantryCustomControl<IMyEdit> { ... };
//
// where IMyEdit derives IGantryControl. The class answers QueryInterface
// for its own interface and then calls QueryCustomInterface. Operations
// without an inner control report the debug assertion "FALSE" and answer
// E_FAIL. The custom object's IGantryMessageHandler::OnMessage sees the
// inner control's messages first (message->element is the custom object);
// the default forwards to the inner control's own handling.
//
// Thread: the UI thread; the reference count is atomic.
#pragma once

#include <atomic>
#include <type_traits>

#include "gantry/gantry_dpi.h"
#include "gantry/gantry_element.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVLog.h"

#define GANTRY_CUSTOM_ASSERT_FALSE() OVAssert("FALSE", __FILE__, __LINE__)

// Forwards an operation to the inner control, or asserts and fails.
#define GANTRY_FORWARD(call)                    \
  do {                                          \
    if (!this->m_inner) {                       \
      GANTRY_CUSTOM_ASSERT_FALSE();             \
      return E_FAIL;                            \
    }                                           \
    return this->m_inner->call;                 \
  } while (0)

#define GANTRY_FORWARD_BOOL(call)               \
  do {                                          \
    if (!this->m_inner) {                       \
      GANTRY_CUSTOM_ASSERT_FALSE();             \
      return FALSE;                             \
    }                                           \
    return this->m_inner->call;                 \
  } while (0)

template <class Base>
class TGantryCustomElement : public Base,
                             public IGantryEventSupporter,
                             public IGantryMessageSupporter,
                             public IGantryMessageHandler,
                             public IGantryCalcSizeSupporter {
 public:
  TGantryCustomElement() = default;
  TGantryCustomElement(const TGantryCustomElement&) = delete;
  TGantryCustomElement& operator=(const TGantryCustomElement&) = delete;

  // --- IUnknown ---
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

  // The interfaces the templates answer: IGantryElement, IGantryFrame and
  // IGantryControl as far as Base derives them (all as Base), IUnknown, the
  // supporters and the message handler.
  HRESULT QueryCustomInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IGantryElementNode) return m_inner ? m_inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    if (riid == IID_IUnknown || riid == IID_IGantryElement ||
        (riid == IID_IGantryFrame && std::is_base_of<IGantryFrame, Base>::value) ||
        (riid == IID_IGantryControl && std::is_base_of<IGantryControl, Base>::value)) {
      *ppv = static_cast<Base*>(this);
    } else if (riid == IID_IGantryEventSupporter) {
      *ppv = static_cast<IGantryEventSupporter*>(this);
    } else if (riid == IID_IGantryMessageSupporter) {
      *ppv = static_cast<IGantryMessageSupporter*>(this);
    } else if (riid == IID_IGantryMessageHandler) {
      *ppv = static_cast<IGantryMessageHandler*>(this);
    } else if (riid == IID_IGantryCalcSizeSupporter) {
      *ppv = static_cast<IGantryCalcSizeSupporter*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // --- IGantryElement ---
  HRESULT Create(IGantryElement* parent, IOVData* attributes) override { GANTRY_FORWARD(Create(parent, attributes)); }
  HRESULT Destroy() override { GANTRY_FORWARD(Destroy()); }
  HRESULT Unload() override { GANTRY_FORWARD(Unload()); }
  BOOL IsDestroyed() override { return this->m_inner ? this->m_inner->IsDestroyed() : TRUE; }
  HRESULT GetName(BSTR* name) override { GANTRY_FORWARD(GetName(name)); }
  HRESULT SetName(LPCWSTR name) override { GANTRY_FORWARD(SetName(name)); }
  HRESULT GetKind(BSTR* kind) override { GANTRY_FORWARD(GetKind(kind)); }
  HRESULT GetParent(IGantryElement** parent) override { GANTRY_FORWARD(GetParent(parent)); }
  HRESULT GetRootElement(IGantryElement** root) override { GANTRY_FORWARD(GetRootElement(root)); }
  UINT GetChildCount() override { return this->m_inner ? this->m_inner->GetChildCount() : 0; }
  HRESULT GetChild(UINT index, IGantryElement** child) override { GANTRY_FORWARD(GetChild(index, child)); }
  HRESULT FindElement(LPCWSTR name, IGantryElement** element) override { GANTRY_FORWARD(FindElement(name, element)); }
  HRESULT AppendChild(IGantryElement* child) override { GANTRY_FORWARD(AppendChild(child)); }
  HRESULT InsertChild(UINT index, IGantryElement* child) override { GANTRY_FORWARD(InsertChild(index, child)); }
  HRESULT RemoveChild(IGantryElement* child) override { GANTRY_FORWARD(RemoveChild(child)); }
  HRESULT RemoveAllChildren() override { GANTRY_FORWARD(RemoveAllChildren()); }
  HRESULT SetOwnerElement(IGantryElement* owner) override { GANTRY_FORWARD(SetOwnerElement(owner)); }
  HRESULT GetOwnerElement(IGantryElement** owner) override { GANTRY_FORWARD(GetOwnerElement(owner)); }
  HRESULT SetAttributes(IOVData* attributes) override { GANTRY_FORWARD(SetAttributes(attributes)); }
  HRESULT SetAttribute(LPCWSTR name, LPCWSTR value) override { GANTRY_FORWARD(SetAttribute(name, value)); }
  HRESULT GetAttribute(LPCWSTR name, BSTR* value) override { GANTRY_FORWARD(GetAttribute(name, value)); }
  HRESULT ApplyState(LPCWSTR state) override { GANTRY_FORWARD(ApplyState(state)); }
  HRESULT GetState(BSTR* state) override { GANTRY_FORWARD(GetState(state)); }
  HRESULT SetHidden(BOOL hidden) override { GANTRY_FORWARD(SetHidden(hidden)); }
  BOOL GetHidden() override { GANTRY_FORWARD_BOOL(GetHidden()); }
  HRESULT SetEnabled(BOOL enabled) override { GANTRY_FORWARD(SetEnabled(enabled)); }
  BOOL GetEnabled() override { GANTRY_FORWARD_BOOL(GetEnabled()); }
  HRESULT SetText(LPCWSTR text) override { GANTRY_FORWARD(SetText(text)); }
  HRESULT GetText(BSTR* text) override { GANTRY_FORWARD(GetText(text)); }
  HRESULT SetFont(IGantryFont* font) override { GANTRY_FORWARD(SetFont(font)); }
  HRESULT GetFont(IGantryFont** font) override { GANTRY_FORWARD(GetFont(font)); }
  HRESULT SetImage(LPCWSTR path) override { GANTRY_FORWARD(SetImage(path)); }
  HRESULT GetRect(RECT* rect) override { GANTRY_FORWARD(GetRect(rect)); }
  HRESULT SetRect(const RECT* rect) override { GANTRY_FORWARD(SetRect(rect)); }
  HRESULT GetScreenRect(RECT* rect) override { GANTRY_FORWARD(GetScreenRect(rect)); }
  HRESULT SetMargin(const RECT* margin) override { GANTRY_FORWARD(SetMargin(margin)); }
  HRESULT GetMargin(RECT* margin) override { GANTRY_FORWARD(GetMargin(margin)); }
  HRESULT SetSize(LONG cx, LONG cy) override { GANTRY_FORWARD(SetSize(cx, cy)); }
  HRESULT GetSize(SIZE* size) override { GANTRY_FORWARD(GetSize(size)); }
  HRESULT BeginUpdate() override { GANTRY_FORWARD(BeginUpdate()); }
  HRESULT EndUpdate() override { GANTRY_FORWARD(EndUpdate()); }
  HRESULT AddDestroyListener(IGantryElementDestroyListener* l) override { GANTRY_FORWARD(AddDestroyListener(l)); }
  HRESULT RemoveDestroyListener(IGantryElementDestroyListener* l) override { GANTRY_FORWARD(RemoveDestroyListener(l)); }

  // --- supporters: the inner control's, asked at each call ---
  HRESULT AddEventListener(UINT id, IGantryEventListener* l) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->AddEventListener(id, l);
  }
  HRESULT RemoveEventListener(UINT id, IGantryEventListener* l) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->RemoveEventListener(id, l);
  }
  HRESULT RemoveAllEventListeners(IGantryEventListener* l) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->RemoveAllEventListeners(l);
  }
  HRESULT FireEvent(UINT id, IOVData* data) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->FireEvent(id, data);
  }
  HRESULT AddNamedEventListener(LPCWSTR name, IGantryEventListener* l) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->AddNamedEventListener(name, l);
  }
  HRESULT RemoveNamedEventListener(LPCWSTR name, IGantryEventListener* l) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->RemoveNamedEventListener(name, l);
  }
  HRESULT FireNamedEvent(LPCWSTR name, IOVData* data) override {
    CComPtr<IGantryEventSupporter> s;
    if (!InnerAs(IID_IGantryEventSupporter, &s)) return E_FAIL;
    return s->FireNamedEvent(name, data);
  }
  HRESULT AddMessageListener(IGantryMessageListener* l) override {
    CComPtr<IGantryMessageSupporter> s;
    if (!InnerAs(IID_IGantryMessageSupporter, &s)) return E_FAIL;
    return s->AddMessageListener(l);
  }
  HRESULT RemoveMessageListener(IGantryMessageListener* l) override {
    CComPtr<IGantryMessageSupporter> s;
    if (!InnerAs(IID_IGantryMessageSupporter, &s)) return E_FAIL;
    return s->RemoveMessageListener(l);
  }
  HRESULT RemoveAllMessageListeners() override {
    CComPtr<IGantryMessageSupporter> s;
    if (!InnerAs(IID_IGantryMessageSupporter, &s)) return E_FAIL;
    return s->RemoveAllMessageListeners();
  }
  HRESULT SendGantryMessage(GantryMessage* m) override {
    CComPtr<IGantryMessageSupporter> s;
    if (!InnerAs(IID_IGantryMessageSupporter, &s)) return E_FAIL;
    return s->SendGantryMessage(m);
  }
  // The inner control's own handling.
  HRESULT OnMessage(IGantryElement* element, GantryMessage* m, BOOL* handled) override {
    CComPtr<IGantryMessageHandler> h;
    if (!InnerAs(IID_IGantryMessageHandler, &h)) return E_FAIL;
    return h->OnMessage(element, m, handled);
  }

  // --- IGantryCalcSizeSupporter ---
  // With scaling suspended the width and height are unscaled first (-1 kept)
  // and the answer scaled back, so CalcSize always works in design units.
  HRESULT CalcSize(LONG width, LONG height, SIZE* size) override {
    if (!size) return E_POINTER;
    const BOOL ignore = Util::Gantry::DPI::IsScaleIgnore();
    if (ignore) {
      if (width != -1) width = Util::Gantry::DPI::UnscaleLONG(width);
      if (height != -1) height = Util::Gantry::DPI::UnscaleLONG(height);
    }
    HRESULT hr;
    {
      CDPIScaleIgnoreResetHelper reset;
      hr = CalcElementSize(width, height, size);
    }
    if (SUCCEEDED(hr) && ignore) *size = Util::Gantry::DPI::ScaleSIZE(*size);
    return hr;
  }
  // Design units; the default asks the inner control.
  virtual HRESULT CalcElementSize(LONG width, LONG height, SIZE* size) {
    CComPtr<IGantryCalcSizeSupporter> s;
    if (!InnerAs(IID_IGantryCalcSizeSupporter, &s)) return E_FAIL;
    return s->CalcSize(width, height, size);
  }

 protected:
  virtual ~TGantryCustomElement() {
    if (m_inner) m_inner->SetOwnerElement(nullptr);
  }

  // Makes the inner control and makes this object its owner. FALSE (after
  // the assertion) when it cannot be made.
  BOOL CreateInnerControl() {
    CComPtr<IGantryControl> inner;
    if (FAILED(Util::Gantry::CreateObject(IID_IGantryControl, IID_IGantryControl,
                                          reinterpret_cast<void**>(&inner))) || !inner) {
      GANTRY_CUSTOM_ASSERT_FALSE();
      return FALSE;
    }
    m_inner = inner;
    m_inner->SetOwnerElement(static_cast<Base*>(this));
    return TRUE;
  }

  template <class I>
  bool InnerAs(REFIID iid, I** out) {
    if (!m_inner || FAILED(m_inner->QueryInterface(iid, reinterpret_cast<void**>(out))) || !*out) {
      GANTRY_CUSTOM_ASSERT_FALSE();
      return false;
    }
    return true;
  }

  CComPtr<IGantryControl> m_inner;

 private:
  std::atomic<ULONG> m_refs{1};
};

template <class Base>
class TGantryCustomFrame : public TGantryCustomElement<Base> {
 public:
  HRESULT GetHostWindow(HWND* hwnd) override { GANTRY_FORWARD(GetHostWindow(hwnd)); }
  HRESULT GetContainerWindow(HWND* hwnd) override { GANTRY_FORWARD(GetContainerWindow(hwnd)); }
  HRESULT GetControlWindow(HWND* hwnd) override { GANTRY_FORWARD(GetControlWindow(hwnd)); }
  HRESULT SetInsets(const RECT* insets) override { GANTRY_FORWARD(SetInsets(insets)); }
  HRESULT GetInsets(RECT* insets) override { GANTRY_FORWARD(GetInsets(insets)); }
  BOOL IsShown() override { GANTRY_FORWARD_BOOL(IsShown()); }
  BOOL IsEnabled() override { GANTRY_FORWARD_BOOL(IsEnabled()); }
};

template <class Base>
class TGantryCustomControl : public TGantryCustomFrame<Base> {
 public:
  HRESULT SetFocus() override { GANTRY_FORWARD(SetFocus()); }
  BOOL HasFocus() override { GANTRY_FORWARD_BOOL(HasFocus()); }
};
