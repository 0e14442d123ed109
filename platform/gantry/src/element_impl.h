// The COM face of a stock element: TElementImpl<Iface> implements every
// operation of IGantryElement, IGantryFrame and IGantryControl and the
// supporters over the node data of model.h; the kind classes derive it with
// their kind interface.
#pragma once

#include <atomic>

#include "gantry/gantry_dpi.h"
#include "model.h"

namespace gantry {

// Helpers shared by every instantiation (element_impl.cc).
namespace impl {
// These functions do not check e for null, since the template passes its own this; OutElement
// alone accepts null.
HRESULT Create(Element* e, IGantryElement* parent, IOVData* attributes);
HRESULT SetAttributes(Element* e, IOVData* attributes);
HRESULT GetRect(Element* e, RECT* rect);
HRESULT SetRect(Element* e, const RECT* rect);
HRESULT GetScreenRect(Element* e, RECT* rect);
HRESULT GetFont(Element* e, IGantryFont** font);
HRESULT HostWindow(Element* e, HWND* hwnd);
HRESULT ContainerWindow(Element* e, HWND* hwnd);
HRESULT ControlWindow(Element* e, HWND* hwnd);
HRESULT SetFocus(Element* e);
BOOL HasFocus(Element* e);
HRESULT BeginUpdate(Element* e);
HRESULT EndUpdate(Element* e);
HRESULT AddEventListener(Element* e, UINT id, IGantryEventListener* l);
HRESULT RemoveEventListener(Element* e, UINT id, IGantryEventListener* l);
HRESULT RemoveAllEventListeners(Element* e, IGantryEventListener* l);
HRESULT AddNamed(Element* e, LPCWSTR name, IGantryEventListener* l);
HRESULT RemoveNamed(Element* e, LPCWSTR name, IGantryEventListener* l);
HRESULT SetHidden(Element* e, BOOL hidden);
HRESULT SetEnabled(Element* e, BOOL enabled);
HRESULT Unload(Element* e);
HRESULT CalcSize(Element* e, LONG width, LONG height, SIZE* size);
HRESULT OutString(const std::u16string& s, BSTR* out);
HRESULT OutElement(Element* e, IGantryElement** out);
}  // namespace impl

// Joins the COM side, with its interfaces and reference count, to the node data inherited from
// Element. Iface has to derive from IGantryControl, and through it from the frame and element
// interfaces in one line, because QueryInterface answers all of those ids with the same Iface
// pointer.
template <class Iface>
class TElementImpl : public Iface,
                     public IGantryEventSupporter,
                     public IGantryMessageSupporter,
                     public IGantryMessageHandler,
                     public IGantryCalcSizeSupporter,
                     public Element {
 public:
  // kindIid is the id of Iface itself, which QueryInterface compares at run time.
  TElementImpl(Kind k, const IID& kindIid) : Element(k), m_kindIid(kindIid) {}

  // The one pointer that stands for the object; code that holds only an Element uses it for
  // references.
  IGantryElement* Face() override { return static_cast<Iface*>(this); }

  // --- IUnknown ---
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The way from an interface back to the node. Unlike the other answers this one adds no
    // reference: the caller must not release it, and must hold the element by other means while
    // using it.
    if (riid == IID_IGantryElementNode) {
      *ppv = static_cast<Element*>(this);
      return S_OK;
    }
    // IUnknown gives the same pointer whichever interface is asked, as COM requires for comparing
    // identity.
    if (riid == IID_IUnknown || riid == IID_IGantryElement || riid == IID_IGantryFrame ||
        riid == IID_IGantryControl || riid == m_kindIid) {
      *ppv = static_cast<Iface*>(this);
    } else if (riid == IID_IGantryEventSupporter) {
      *ppv = static_cast<IGantryEventSupporter*>(this);
    } else if (riid == IID_IGantryMessageSupporter) {
      *ppv = static_cast<IGantryMessageSupporter*>(this);
    } else if (riid == IID_IGantryMessageHandler) {
      *ppv = static_cast<IGantryMessageHandler*>(this);
    } else if (riid == IID_IGantryCalcSizeSupporter) {
      *ppv = static_cast<IGantryCalcSizeSupporter*>(this);
    } else if (!QueryMore(riid, ppv)) {
      return E_NOINTERFACE;
    }
    // One AddRef serves all the branches above. A QueryMore override therefore only fills in the
    // pointer and must not add a reference itself.
    Face()->AddRef();
    return S_OK;
  }
  // The count starts at 1 for the creator, so a new element is handed out without another AddRef.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The new count is kept in a local, because after the delete the member can no longer be read.
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

  // --- IGantryElement ---
  HRESULT Create(IGantryElement* parent, IOVData* attributes) override { return impl::Create(this, parent, attributes); }
  // Takes the element out of use, but the object stays in memory until its last reference goes.
  // IsDestroyed can still be asked then, while calls such as AddEventListener answer E_UNEXPECTED.
  HRESULT Destroy() override {
    DestroyTree();
    return S_OK;
  }
  HRESULT Unload() override { return impl::Unload(this); }
  BOOL IsDestroyed() override { return destroyed ? TRUE : FALSE; }
  HRESULT GetName(BSTR* out) override { return impl::OutString(name, out); }
  // Writes the field directly; the attribute map that GetAttribute reads is not changed.
  HRESULT SetName(LPCWSTR n) override {
    name = U16(n);
    return S_OK;
  }
  HRESULT GetKind(BSTR* out) override { return impl::OutString(U16(KindName(kind)), out); }
  HRESULT GetParent(IGantryElement** out) override { return impl::OutElement(parent, out); }
  HRESULT GetRootElement(IGantryElement** out) override { return impl::OutElement(Root(), out); }
  UINT GetChildCount() override { return static_cast<UINT>(children.size()); }
  HRESULT GetChild(UINT index, IGantryElement** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= children.size()) return E_INVALIDARG;
    return impl::OutElement(children[index], out);
  }
  // Not finding the name counts as success: S_FALSE with a null pointer.
  HRESULT FindElement(LPCWSTR n, IGantryElement** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!n) return E_INVALIDARG;
    Element* found = Find(U16(n));
    if (!found) return S_FALSE;
    return impl::OutElement(found, out);
  }
  // The largest UINT lies past the end of any child list, and InsertChild cuts it down to the end.
  HRESULT AppendChild(IGantryElement* child) override { return InsertChild(static_cast<UINT>(-1), child); }
  // Moves the child here from wherever it is. The element itself and its ancestors are refused,
  // since either would turn the tree into a loop.
  HRESULT InsertChild(UINT index, IGantryElement* child) override {
    Element* c = Element::From(child);
    if (!c || c == this || c->IsAncestorOf(this) || destroyed || c->destroyed) return E_INVALIDARG;
    // Holds the child between leaving one parent and joining the next.
    child->AddRef();
    if (c->parent) c->parent->Detach(c);
    // The index counts in the list after the detach. In [A, B, C], moving A to index 2 first
    // leaves [B, C] and ends as [B, C, A]; index 3 is cut to 2 and gives the same.
    Attach(c, index > children.size() ? children.size() : index);
    child->Release();
    return S_OK;
  }
  // Only detaches: the child is not destroyed and can be inserted elsewhere. RemoveAllChildren, in
  // contrast, destroys the children.
  HRESULT RemoveChild(IGantryElement* child) override {
    Element* c = Element::From(child);
    if (!c || c->parent != this) return E_INVALIDARG;
    Detach(c);
    return S_OK;
  }
  HRESULT RemoveAllChildren() override {
    // The loop ends because destroying a child also takes it out of children. Going from the back
    // leaves the remaining ones in place, and the update bracket joins the removals into one
    // batch.
    BeginUpdate();
    while (!children.empty()) children.back()->DestroyTree();
    EndUpdate();
    return S_OK;
  }
  HRESULT SetOwnerElement(IGantryElement* o) override {
    owner = o;
    return S_OK;
  }
  HRESULT GetOwnerElement(IGantryElement** out) override {
    if (!out) return E_POINTER;
    *out = owner;
    if (owner) owner->AddRef();
    return owner ? S_OK : S_FALSE;
  }
  HRESULT SetAttributes(IOVData* a) override { return impl::SetAttributes(this, a); }
  HRESULT SetAttribute(LPCWSTR n, LPCWSTR v) override {
    if (!n) return E_INVALIDARG;
    SetAttr(U8(U16(n)), U8(U16(v)));
    return S_OK;
  }
  // A missing attribute gives an empty string with S_FALSE, one that is set but empty gives S_OK;
  // only the result tells them apart.
  HRESULT GetAttribute(LPCWSTR n, BSTR* out) override {
    if (!n || !out) return E_POINTER;
    const std::string key = U8(U16(n));
    auto it = attrs.find(key);
    impl::OutString(it == attrs.end() ? std::u16string() : U16(it->second), out);
    return it == attrs.end() ? S_FALSE : S_OK;
  }
  HRESULT ApplyState(LPCWSTR s) override {
    SetAttr("state", U8(U16(s)));
    return S_OK;
  }
  HRESULT GetState(BSTR* out) override { return impl::OutString(U16(state), out); }
  HRESULT SetHidden(BOOL h) override { return impl::SetHidden(this, h); }
  BOOL GetHidden() override { return hidden ? TRUE : FALSE; }
  HRESULT SetEnabled(BOOL en) override { return impl::SetEnabled(this, en); }
  BOOL GetEnabled() override { return enabled ? TRUE : FALSE; }
  // Uses the "text" attribute so that the kinds notice: edit and combo boxes answer it in
  // ApplyKindAttr by moving the caret to the end.
  HRESULT SetText(LPCWSTR t) override {
    SetAttr("text", U8(U16(t)));
    return S_OK;
  }
  HRESULT GetText(BSTR* out) override { return impl::OutString(text, out); }
  // Null removes the element's own font; GetFont then builds one from the font description again.
  HRESULT SetFont(IGantryFont* f) override {
    font = f;
    Changed();
    return S_OK;
  }
  HRESULT GetFont(IGantryFont** out) override { return impl::GetFont(this, out); }
  HRESULT SetImage(LPCWSTR path) override {
    SetAttr("image", U8(U16(path)));
    return S_OK;
  }
  HRESULT GetRect(RECT* r) override { return impl::GetRect(this, r); }
  HRESULT SetRect(const RECT* r) override { return impl::SetRect(this, r); }
  HRESULT GetScreenRect(RECT* r) override { return impl::GetScreenRect(this, r); }
  HRESULT SetMargin(const RECT* m) override {
    if (!m) return E_POINTER;
    margin = *m;
    Changed();
    return S_OK;
  }
  HRESULT GetMargin(RECT* m) override {
    if (!m) return E_POINTER;
    *m = margin;
    return S_OK;
  }
  // A negative side means not set and is stored as -1. Only sides from 0 up are converted, so the
  // marker is not scaled into some other value.
  HRESULT SetSize(LONG cx, LONG cy) override {
    if (Util::Gantry::DPI::IsScaleIgnore()) {
      if (cx >= 0) cx = Util::Gantry::DPI::UnscaleLONG(cx);
      if (cy >= 0) cy = Util::Gantry::DPI::UnscaleLONG(cy);
    }
    width = cx < 0 ? -1 : cx;
    height = cy < 0 ? -1 : cy;
    Changed();
    return S_OK;
  }
  // Gives the size after layout, not the one asked for with SetSize: a rectangle {10, 20, 110, 50}
  // gives 100 x 30. The conversion for IsScaleIgnore() is already done in GetRect.
  HRESULT GetSize(SIZE* s) override {
    if (!s) return E_POINTER;
    RECT r;
    impl::GetRect(this, &r);
    s->cx = r.right - r.left;
    s->cy = r.bottom - r.top;
    return S_OK;
  }
  HRESULT BeginUpdate() override { return impl::BeginUpdate(this); }
  HRESULT EndUpdate() override { return impl::EndUpdate(this); }
  // Refused once the element is destroyed, as the notice would not come any more. A listener
  // already in the list gives S_FALSE.
  HRESULT AddDestroyListener(IGantryElementDestroyListener* l) override {
    if (!l) return E_POINTER;
    if (destroyed) return E_UNEXPECTED;
    for (auto& d : destroyListeners)
      if (d.get() == l) return S_FALSE;
    destroyListeners.emplace_back(l);
    return S_OK;
  }
  HRESULT RemoveDestroyListener(IGantryElementDestroyListener* l) override {
    for (auto it = destroyListeners.begin(); it != destroyListeners.end(); ++it) {
      if (it->get() == l) {
        destroyListeners.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }

  // --- IGantryFrame ---
  HRESULT GetHostWindow(HWND* h) override { return impl::HostWindow(this, h); }
  HRESULT GetContainerWindow(HWND* h) override { return impl::ContainerWindow(this, h); }
  HRESULT GetControlWindow(HWND* h) override { return impl::ControlWindow(this, h); }
  HRESULT SetInsets(const RECT* i) override {
    if (!i) return E_POINTER;
    insets = *i;
    Changed();
    return S_OK;
  }
  HRESULT GetInsets(RECT* i) override {
    if (!i) return E_POINTER;
    *i = insets;
    return S_OK;
  }
  // These two give the effective state, while GetHidden and GetEnabled return only the element's
  // own flag, so the answers can differ.
  BOOL IsShown() override { return EffectiveShown() ? TRUE : FALSE; }
  BOOL IsEnabled() override { return EffectiveEnabled() ? TRUE : FALSE; }

  // --- IGantryControl ---
  HRESULT SetFocus() override { return impl::SetFocus(this); }
  BOOL HasFocus() override { return impl::HasFocus(this); }

  // --- IGantryEventSupporter ---
  HRESULT AddEventListener(UINT id, IGantryEventListener* l) override { return impl::AddEventListener(this, id, l); }
  HRESULT RemoveEventListener(UINT id, IGantryEventListener* l) override {
    return impl::RemoveEventListener(this, id, l);
  }
  HRESULT RemoveAllEventListeners(IGantryEventListener* l) override { return impl::RemoveAllEventListeners(this, l); }
  HRESULT FireEvent(UINT id, IOVData* data) override { return Fire(id, data); }
  HRESULT AddNamedEventListener(LPCWSTR n, IGantryEventListener* l) override { return impl::AddNamed(this, n, l); }
  HRESULT RemoveNamedEventListener(LPCWSTR n, IGantryEventListener* l) override {
    return impl::RemoveNamed(this, n, l);
  }
  HRESULT FireNamedEvent(LPCWSTR n, IOVData* data) override { return FireNamed(U16(n), data); }

  // --- IGantryMessageSupporter ---
  HRESULT AddMessageListener(IGantryMessageListener* l) override {
    if (!l) return E_POINTER;
    if (destroyed) return E_UNEXPECTED;
    for (auto& m : messageListeners)
      if (m.get() == l) return S_FALSE;
    messageListeners.emplace_back(l);
    return S_OK;
  }
  HRESULT RemoveMessageListener(IGantryMessageListener* l) override {
    for (auto it = messageListeners.begin(); it != messageListeners.end(); ++it) {
      if (it->get() == l) {
        messageListeners.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT RemoveAllMessageListeners() override {
    messageListeners.clear();
    return S_OK;
  }
  // Passes on the caller's own structure by reference, so changes made to it during delivery reach
  // the caller. The result does not tell whether anyone handled the message.
  HRESULT SendGantryMessage(GantryMessage* m) override {
    if (!m) return E_POINTER;
    if (destroyed) return E_UNEXPECTED;
    Deliver(this, *m);
    return S_OK;
  }

  // --- IGantryMessageHandler: the kind's own handling ---
  HRESULT OnMessage(IGantryElement*, GantryMessage* m, BOOL* handled) override {
    if (!m) return E_POINTER;
    // handled may be null, so the kinds write to a local. It starts as FALSE because they set it
    // only when they take the message.
    BOOL h = FALSE;
    HandleMessage(*m, &h);
    if (handled) *handled = h;
    return S_OK;
  }

  // --- IGantryCalcSizeSupporter ---
  HRESULT CalcSize(LONG w, LONG h, SIZE* s) override { return impl::CalcSize(this, w, h, s); }

 protected:
  // Not public, so that elements end through Release and are not deleted or placed on the stack.
  ~TElementImpl() override = default;
  // Further interfaces of a kind (the window interface...).
  virtual bool QueryMore(REFIID, void**) { return false; }

 private:
  const IID m_kindIid;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace gantry
