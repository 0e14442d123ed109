/*
 * Does the work behind the COM methods of a stock element: each function takes the element's node,
 * and the class template in element_impl.h forwards to it. Whatever concerns layout, focus or
 * system windows goes through the window that e->Window() finds, and an element outside a window
 * gets a failure, a plain answer or no effect, depending on the call. Rectangles are kept unscaled
 * in the model and are converted only where they enter or leave, while IsScaleIgnore() holds.
 * Batched changes share the window's updateDepth counter, which is raised before the changes and
 * lowered after them, followed by MarkDirty.
 */
#include "element_impl.h"

#include <cstdio>

#include "gantry/gantry_util.h"
#include "win/utf.h"
#include "window.h"

namespace gantry {
namespace impl {

// The caller owns the new BSTR and frees it. The length is passed along, so an empty string gives
// an allocated BSTR of length 0 and not null.
HRESULT OutString(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size()));
  return S_OK;
}

// Hands out the element with a reference that the caller must release. A null element gives a null
// pointer with S_FALSE, which passes SUCCEEDED, so callers have to test the pointer too.
HRESULT OutElement(Element* e, IGantryElement** out) {
  if (!out) return E_POINTER;
  *out = e ? e->Outer() : nullptr;
  if (*out) (*out)->AddRef();
  return e ? S_OK : S_FALSE;
}

// Attaches first and applies the attributes afterwards, so SetAttributes can already find the
// window and batch the changes there. A window or tip does not become a child of the parent; it is
// only given the parent's window as owner.
HRESULT Create(Element* e, IGantryElement* parent, IOVData* attributes) {
  if (e->destroyed) return E_UNEXPECTED;
  if (parent) {
    Element* p = Element::From(parent);
    if (!p || p->destroyed) return E_INVALIDARG;
    if (e->kind == Kind::Window || e->kind == Kind::Tip) {
      // A window made with a parent belongs to the parent's window.
      WindowElement* pw = p->Window();
      if (pw) static_cast<WindowElement*>(e)->SetOwnerWindow(pw);
    } else if (e->parent != p) {
      // Holds the element across the move, in case the old parent's reference is the last one.
      CComPtr<IGantryElement> keep(e->Face());
      if (e->parent) e->parent->Detach(e);
      p->Attach(e, p->children.size());
    }
  }
  if (attributes) SetAttributes(e, attributes);
  return S_OK;
}

// Brings each entry into the text form SetAttr takes: strings become UTF-8, and types without a
// case of their own are read as a LONG, so the number 12 becomes "12". Nested "properties" are
// applied by recursion as if they stood at the top level. An entry that cannot be read is skipped,
// and the result is still S_OK.
HRESULT SetAttributes(Element* e, IOVData* a) {
  if (!a) return S_FALSE;
  WindowElement* w = e->Window();
  // A counter and not a flag, because the recursion for "properties" raises and lowers it again
  // inside this run.
  if (w) w->updateDepth++;
  const UINT n = a->GetCount();
  for (UINT i = 0; i < n; ++i) {
    const char* key = a->GetKeyAt(i);
    if (!key) continue;
    const std::string k = key;
    switch (a->GetType(key)) {
      case OVDT_STRING: {
        BSTR v = nullptr;
        a->GetString(key, &v);
        e->SetAttr(k, Utf16ToUtf8(v));
        SysFreeString(v);
        break;
      }
      case OVDT_KEYVALUE:
        if (k == "properties") {
          CComPtr<IOVData> nested;
          if (SUCCEEDED(a->GetKeyValue(key, &nested))) SetAttributes(e, nested);
        } else if (k == "font") {
          // The font is replaced only when the description could be turned into an object;
          // otherwise the element keeps the one it had.
          CComPtr<IOVData> nested;
          CComPtr<IGantryFont> font;
          if (SUCCEEDED(a->GetKeyValue(key, &nested)) &&
              SUCCEEDED(Util::Metadata::TransMd2GantryElement(nested, IID_IGantryFont,
                                                              reinterpret_cast<void**>(&font))))
            e->font = font;
        }
        break;
      case OVDT_OTHERTYPE:
        // Here the entry is a ready font object, which the element then shares with the caller.
        if (k == "font") {
          CComPtr<IUnknown> obj;
          CComPtr<IGantryFont> font;
          if (SUCCEEDED(a->GetOther(key, &obj)) && obj &&
              SUCCEEDED(obj->QueryInterface(IID_IGantryFont, reinterpret_cast<void**>(&font))))
            e->font = font;
        }
        break;
      default: {
        LONG v = 0;
        if (SUCCEEDED(Util::Metadata::Get(a, key, &v))) e->SetAttr(k, std::to_string(v));
        break;
      }
    }
  }
  // Uses the pointer taken at the start, so the depth is lowered on the window where it was
  // raised.
  if (w) {
    w->updateDepth--;
    w->MarkDirty(true);
  }
  return S_OK;
}

// A window or tip answers in screen coordinates, any other element in the coordinates of its
// window. EnsureLayout runs first, so changes still waiting for a layout are included.
HRESULT GetRect(Element* e, RECT* r) {
  if (!r) return E_POINTER;
  if (e->kind == Kind::Window || e->kind == Kind::Tip) {
    *r = static_cast<WindowElement*>(e)->ScreenRect();
  } else {
    if (WindowElement* w = e->Window()) w->EnsureLayout();
    *r = e->rect;
  }
  if (Util::Gantry::DPI::IsScaleIgnore()) *r = Util::Gantry::DPI::ScaleRECT(*r);
  return S_OK;
}

// Pins an element to the given rectangle. Its rect is not touched here; fixedRect is stored and
// Changed() reports it, so the new place shows once the layout has run.
HRESULT SetRect(Element* e, const RECT* rect) {
  if (!rect) return E_POINTER;
  RECT r = *rect;
  if (Util::Gantry::DPI::IsScaleIgnore()) r = Util::Gantry::DPI::UnscaleRECT(r);
  if (e->kind == Kind::Window || e->kind == Kind::Tip) {
    static_cast<WindowElement*>(e)->SetScreenRect(r, false);
    return S_OK;
  }
  e->fixed = true;
  e->fixedRect = r;
  e->Changed();
  return S_OK;
}

// Adds the window's origin to the element's place: {10, 20, 110, 50} in a window at 300, 200 gives
// {310, 220, 410, 250}.
HRESULT GetScreenRect(Element* e, RECT* r) {
  if (!r) return E_POINTER;
  WindowElement* w = e->Window();
  if (!w) return GetRect(e, r);
  // A window's rectangle is on the screen already; adding the origin would count it twice. GetRect
  // also does the scaling, so this must return before the scaling below.
  if (e == w) return GetRect(e, r);
  w->EnsureLayout();
  const RECT s = w->ScreenRect();
  *r = {e->rect.left + s.left, e->rect.top + s.top, e->rect.right + s.left, e->rect.bottom + s.top};
  if (Util::Gantry::DPI::IsScaleIgnore()) *r = Util::Gantry::DPI::ScaleRECT(*r);
  return S_OK;
}

// A font set on the element is handed out as the shared object. Otherwise each call builds a new
// one that the element does not keep, so changing it does not change the element.
HRESULT GetFont(Element* e, IGantryFont** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (e->font) {
    *out = e->font;
    (*out)->AddRef();
    return S_OK;
  }
  // A new font object from the description ("Face [Bold] size").
  CComPtr<IGantryFont> f;
  HRESULT hr = Util::Gantry::CreateObject(CLSID_GantryFont, IID_IGantryFont, reinterpret_cast<void**>(&f));
  if (FAILED(hr)) return hr;
  // Taken apart from the end: "Sans Bold 11" gives size 11, then weight 700, then the face "Sans".
  // "Sans Mono" has no number at the end and keeps size 9.
  std::string desc = e->FontDescription();
  float size = 9;
  const size_t sp = desc.rfind(' ');
  if (sp != std::string::npos) {
    char* end = nullptr;
    const float v = std::strtof(desc.c_str() + sp + 1, &end);
    // The whole last word must be a number. The test for v > 0 also turns down the empty word of a
    // description that ends in a space.
    if (end && !*end && v > 0) {
      size = v;
      desc.resize(sp);
    }
  }
  LONG weight = 400;
  // Works only after the size has been cut off. The length test leaves at least one character for
  // the face.
  if (desc.size() > 5 && desc.compare(desc.size() - 5, 5, " Bold") == 0) {
    weight = 700;
    desc.resize(desc.size() - 5);
  }
  f->SetFace(U16(desc).c_str());
  f->SetSize(size);
  f->SetWeight(weight);
  *out = f.Detach();
  return S_OK;
}

HRESULT HostWindow(Element* e, HWND* h) {
  if (!h) return E_POINTER;
  *h = nullptr;
  WindowElement* w = e->Window();
  if (!w) return E_FAIL;
  *h = w->Handle();
  return S_OK;
}

// Looks for the nearest native host above the element that has a system window, then falls back to
// the window's own surface, and without a peer to its handle. The element itself is not looked at;
// ControlWindow does that.
HRESULT ContainerWindow(Element* e, HWND* h) {
  if (!h) return E_POINTER;
  *h = nullptr;
  WindowElement* w = e->Window();
  if (!w) return E_FAIL;
  // The caller puts a window of its own in there: the system window must
  // exist now, also before the window first shows.
  w->RealizePeer();
  for (Element* p = e->parent; p; p = p->parent) {
    if (p->kind == Kind::NativeHost && w->Peer()) {
      if (HWND n = w->Peer()->NativeWindowOf(p)) {
        *h = n;
        return S_OK;
      }
    }
  }
  *h = w->Peer() ? w->Peer()->Surface() : w->Handle();
  return S_OK;
}

// A native host without a system window yet falls through to the container's answer.
HRESULT ControlWindow(Element* e, HWND* h) {
  if (!h) return E_POINTER;
  WindowElement* w = e->Window();
  if (e->kind == Kind::NativeHost && w && w->Peer()) {
    if ((*h = w->Peer()->NativeWindowOf(e))) return S_OK;
  }
  return ContainerWindow(e, h);
}

HRESULT SetFocus(Element* e) {
  WindowElement* w = e->Window();
  if (!w || !e->EffectiveEnabled() || e->destroyed) return E_FAIL;
  // A hidden ancestor hides the element as well, so the whole chain is checked, beginning with the
  // element.
  for (Element* p = e; p; p = p->parent)
    if (p->hidden) return E_FAIL;
  w->SetFocusElement(e);
  return S_OK;
}

BOOL HasFocus(Element* e) {
  WindowElement* w = e->Window();
  return w && w->Focus() == e ? TRUE : FALSE;
}

HRESULT BeginUpdate(Element* e) {
  if (WindowElement* w = e->Window()) w->updateDepth++;
  return S_OK;
}

HRESULT EndUpdate(Element* e) {
  if (WindowElement* w = e->Window()) {
    // Keeps the count from wrapping below zero when no BeginUpdate reached this window, for
    // example because the element joined it in between.
    if (w->updateDepth > 0) w->updateDepth--;
    w->MarkDirty(true);
  }
  return S_OK;
}

// One listener may be registered under several ids, but only once under each; a repeat gives
// S_FALSE.
HRESULT AddEventListener(Element* e, UINT id, IGantryEventListener* l) {
  if (!l) return E_POINTER;
  if (e->destroyed) return E_UNEXPECTED;
  for (auto& r : e->eventListeners)
    if (r.first == id && r.second.get() == l) return S_FALSE;
  e->eventListeners.emplace_back(id, l);
  return S_OK;
}

HRESULT RemoveEventListener(Element* e, UINT id, IGantryEventListener* l) {
  for (auto it = e->eventListeners.begin(); it != e->eventListeners.end(); ++it) {
    if (it->first == id && it->second.get() == l) {
      // Erasing invalidates the iterator, so the function returns at once. AddEventListener
      // refuses duplicates, so there is no second match to look for.
      e->eventListeners.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

// Clears the listener from both lists, the one by id and the one by name. S_FALSE means it was in
// neither.
HRESULT RemoveAllEventListeners(Element* e, IGantryEventListener* l) {
  bool any = false;
  for (auto it = e->eventListeners.begin(); it != e->eventListeners.end();) {
    if (it->second.get() == l) {
      it = e->eventListeners.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  for (auto it = e->namedListeners.begin(); it != e->namedListeners.end();) {
    if (it->second.get() == l) {
      it = e->namedListeners.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any ? S_OK : S_FALSE;
}

HRESULT AddNamed(Element* e, LPCWSTR name, IGantryEventListener* l) {
  if (!l || !name) return E_POINTER;
  if (e->destroyed) return E_UNEXPECTED;
  const std::u16string n = name;
  for (auto& r : e->namedListeners)
    if (r.first == n && r.second.get() == l) return S_FALSE;
  e->namedListeners.emplace_back(n, l);
  return S_OK;
}

HRESULT RemoveNamed(Element* e, LPCWSTR name, IGantryEventListener* l) {
  const std::u16string n = U16(name);
  for (auto it = e->namedListeners.begin(); it != e->namedListeners.end(); ++it) {
    if (it->first == n && it->second.get() == l) {
      e->namedListeners.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

// Goes through the attribute, the way a layout's own value comes in, so both have the same effect.
HRESULT SetHidden(Element* e, BOOL hidden) {
  e->SetAttr("hidden", hidden ? "1" : "0");
  return S_OK;
}

HRESULT SetEnabled(Element* e, BOOL enabled) {
  e->SetAttr("enabled", enabled ? "1" : "0");
  return S_OK;
}

HRESULT Unload(Element* e) {
  // Closing raises an event and destroying the tree drops references; this one keeps the element
  // valid until the end.
  CComPtr<IGantryElement> keep(e->Face());
  if (e->kind == Kind::Window || e->kind == Kind::Tip) {
    WindowElement* w = static_cast<WindowElement*>(e);
    // Ends a modal run with code 0 before the tree goes away. CloseWindow does not ask listeners,
    // so they cannot stop it.
    if (w->Visible()) w->CloseWindow(0, nullptr);
  }
  e->DestroyTree();
  return S_OK;
}

// A negative width or height of the element means not set, and only such a side is measured. With
// a width of 120 set, no height, text 15 high and insets of 4 above and below, the result is 120 x
// 23.
HRESULT CalcSize(Element* e, LONG width, LONG height, SIZE* s) {
  if (!s) return E_POINTER;
  // The layout's size, else the text's extent in the element's font.
  LONG w = e->width, h = e->height;
  if (w < 0 || h < 0) {
    CComPtr<IGantryStatic> measure;
    SIZE t{0, 0};
    if (SUCCEEDED(CreateGantryStatic(e->FontDescription().c_str(), &measure))) {
      measure->SetText(e->text.c_str());
      CComPtr<IGantryCalcSizeSupporter> cs;
      if (SUCCEEDED(measure->QueryInterface(IID_IGantryCalcSizeSupporter, reinterpret_cast<void**>(&cs))))
        cs->CalcSize(width, height, &t);
    }
    if (w < 0) w = t.cx + e->insets.left + e->insets.right;
    if (h < 0) h = t.cy + e->insets.top + e->insets.bottom;
  }
  // The limits come last, so they also cap a size set by the layout. A negative limit means none.
  if (width >= 0 && w > width) w = width;
  if (height >= 0 && h > height) h = height;
  s->cx = w;
  s->cy = h;
  return S_OK;
}

}  // namespace impl
}  // namespace gantry
