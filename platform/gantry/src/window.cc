#include "window.h"

#include <glib.h>

#include <algorithm>

#include "kinds.h"

// {5EF9D731-6286-480C-9084-7EED19371A70}
const IID IID_IGantryWindow = {0x5EF9D731, 0x6286, 0x480C, {0x90, 0x84, 0x7E, 0xED, 0x19, 0x37, 0x1A, 0x70}};
// {22558A5E-1F6A-4FCF-916F-AF7F5CF6D745}
const CLSID CLSID_GantryTip = {0x22558A5E, 0x1F6A, 0x4FCF, {0x91, 0x6F, 0xAF, 0x7F, 0x5C, 0xF6, 0xD7, 0x45}};
// {3C9E1B4D-5A2F-4D7E-8C1B-6E9F0A2B4C71}
const IID IID_IGantryTip = {0x3C9E1B4D, 0x5A2F, 0x4D7E, {0x8C, 0x1B, 0x6E, 0x9F, 0x0A, 0x2B, 0x4C, 0x71}};

namespace gantry {

namespace {

std::vector<WindowElement*>& Windows() {
  static std::vector<WindowElement*>* v = new std::vector<WindowElement*>;
  return *v;
}

uintptr_t g_nextHandle = 0x20000;

constexpr LONG kMeasuredTextSlack = 2;

// Lays out the children of e inside its content box.
void LayoutChildren(Element* e) {
  const RECT box{e->rect.left + e->insets.left, e->rect.top + e->insets.top, e->rect.right - e->insets.right,
                 e->rect.bottom - e->insets.bottom};
  const std::string layout = e->Attr("layout");
  const bool stackAcross = e->kind == Kind::StackPanel && e->Attr("orientation") == "horizontal";
  const bool horizontal = layout == "horizontal" || stackAcross;
  const bool vertical = !horizontal && (layout == "vertical" || e->kind == Kind::StackPanel);
  std::vector<Element*> flow;
  for (Element* c : e->children) {
    if (c->hidden) {
      c->rect = {0, 0, 0, 0};
      continue;
    }
    if (c->fixed) {
      c->rect = c->fixedRect;
      continue;
    }
    flow.push_back(c);
  }
  auto cross = [](LONG lo, LONG hi, LONG size, LONG mLo, LONG mHi, const std::string& align, LONG* a, LONG* b) {
    const LONG avail = hi - lo - mLo - mHi;
    if (size < 0 || align == "stretch") size = avail;
    if (align == "right" || align == "bottom") {
      *b = hi - mHi;
      *a = *b - size;
    } else if (align == "center") {
      *a = lo + mLo + (avail - size) / 2;
      *b = *a + size;
    } else {
      *a = lo + mLo;
      *b = *a + size;
    }
  };
  if (horizontal || vertical) {
    // Main axis: fixed sizes first, the rest shared by the children without one.
    const std::string align = e->Attr("align");
    // In a row placed to the centre or the right, a text without a width is
    // as wide as its text: given the free room, it would be centred inside
    // that room alone while its neighbours stayed at the row's start.
    const bool packed = horizontal && (align == "center" || align == "right");
    const LONG span = vertical ? box.bottom - box.top : box.right - box.left;
    std::vector<LONG> sizes;
    LONG fixedTotal = 0;
    int autos = 0;
    for (Element* c : flow) {
      LONG size = vertical ? c->height : c->width;
      if (size < 0 && packed && c->kind == Kind::Text) {
        SIZE measured{0, 0};
        impl::CalcSize(c, -1, -1, &measured);
        // A pixel or two more than measured: the drawing's hinting may make the
        // text a little wider, and a text cut short ends in an ellipsis. No
        // wider than the row.
        size = std::max<LONG>(0, std::min<LONG>(measured.cx + kMeasuredTextSlack, span));
      }
      sizes.push_back(size);
      fixedTotal += vertical ? c->margin.top + c->margin.bottom : c->margin.left + c->margin.right;
      if (size >= 0) fixedTotal += size;
      else autos++;
    }
    const LONG share = autos ? std::max<LONG>(0, (span - fixedTotal) / autos) : 0;
    LONG pos = vertical ? box.top : box.left;
    if (!autos && (align == "right" || align == "bottom")) pos += std::max<LONG>(0, span - fixedTotal);
    if (!autos && align == "center") pos += std::max<LONG>(0, (span - fixedTotal) / 2);
    for (size_t i = 0; i < flow.size(); i++) {
      Element* c = flow[i];
      if (vertical) {
        const LONG h = sizes[i] >= 0 ? sizes[i] : share;
        c->rect.top = pos + c->margin.top;
        c->rect.bottom = c->rect.top + h;
        pos = c->rect.bottom + c->margin.bottom;
        cross(box.left, box.right, c->width, c->margin.left, c->margin.right, c->Attr("halign"), &c->rect.left,
              &c->rect.right);
      } else {
        const LONG w = sizes[i] >= 0 ? sizes[i] : share;
        c->rect.left = pos + c->margin.left;
        c->rect.right = c->rect.left + w;
        pos = c->rect.right + c->margin.right;
        cross(box.top, box.bottom, c->height, c->margin.top, c->margin.bottom, c->Attr("valign"), &c->rect.top,
              &c->rect.bottom);
      }
    }
  } else {
    for (Element* c : flow) {
      cross(box.left, box.right, c->width, c->margin.left, c->margin.right, c->Attr("halign"), &c->rect.left,
            &c->rect.right);
      cross(box.top, box.bottom, c->height, c->margin.top, c->margin.bottom, c->Attr("valign"), &c->rect.top,
            &c->rect.bottom);
    }
  }
  for (Element* c : e->children)
    if (!c->hidden) LayoutChildren(c);
}

void CollectRects(Element* e, std::vector<std::pair<Element*, RECT>>* out) {
  out->emplace_back(e, e->rect);
  for (Element* c : e->children) CollectRects(c, out);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Element* HitIn(Element* e, LONG x, LONG y) {
  if (e->hidden || e->destroyed) return nullptr;
  const POINT p{x, y};
  if (!PtInRect(&e->rect, p)) return nullptr;
  for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
    if (Element* hit = HitIn(*it, x, y)) return hit;
  if (e->Attr("mouse") == "0") return nullptr;
  return e;
}

// The elements Tab stops at, in their visual order as a desktop toolkit
// chains them: each container's children by the middle of their rows (top
// to bottom), those of one row from left to right, each child's own stops
// where the child comes. A container's focuschain="a,b" (GTK's focus chain
// of a container) puts the children of those names first, in that order.
void CollectTabStops(Element* e, std::vector<Element*>* out) {
  if (e->hidden || !e->enabled || e->destroyed) return;
  if (e->TabStop()) out->push_back(e);
  std::vector<Element*> kids(e->children);
  std::stable_sort(kids.begin(), kids.end(), [](const Element* a, const Element* b) {
    const LONG ya = (a->rect.top + a->rect.bottom) / 2, yb = (b->rect.top + b->rect.bottom) / 2;
    if (ya != yb) return ya < yb;
    return (a->rect.left + a->rect.right) / 2 < (b->rect.left + b->rect.right) / 2;
  });
  const std::string chain = e->Attr("focuschain");
  if (!chain.empty()) {
    std::vector<Element*> first;
    size_t from = 0;
    while (from <= chain.size()) {
      size_t comma = chain.find(',', from);
      if (comma == std::string::npos) comma = chain.size();
      const std::u16string name = U16(chain.substr(from, comma - from));
      for (Element* c : kids)
        if (!name.empty() && c->name == name && std::find(first.begin(), first.end(), c) == first.end()) first.push_back(c);
      from = comma + 1;
    }
    std::vector<Element*> rest;
    for (Element* c : kids)
      if (std::find(first.begin(), first.end(), c) == first.end()) rest.push_back(c);
    kids = first;
    kids.insert(kids.end(), rest.begin(), rest.end());
  }
  for (Element* c : kids) CollectTabStops(c, out);
}

// What |x| hangs from: its parent, or for a row of a combo box's list (the
// rows are not in the tree, yet the pointer can rest on them) the combo box.
Element* Holder(Element* x) {
  if (x->parent) return x->parent;
  if (x->kind == Kind::ListItem) return static_cast<ListItemElement*>(x)->combo;
  return nullptr;
}

// Whether |x| is |e| or lies inside it, a list's rows inside their combo box.
bool Within(const Element* e, Element* x) {
  for (; x; x = Holder(x))
    if (x == e) return true;
  return false;
}

}  // namespace

const std::vector<WindowElement*>& AllWindows() { return Windows(); }

WindowElement::WindowElement(Kind k) : TElementImpl<IGantryControl>(k, IID_IGantryControl) {
  m_handle = g_nextHandle++;
  Windows().push_back(this);
}

WindowElement::~WindowElement() {
  DropPeer();
  for (WindowElement* w : Windows())
    if (w->m_owner == this) w->m_owner = nullptr;
  Windows().erase(std::remove(Windows().begin(), Windows().end(), this), Windows().end());
}

bool WindowElement::QueryMore(REFIID riid, void** ppv) {
  if (riid == IID_IGantryWindow) {
    *ppv = static_cast<IGantryWindow*>(this);
    return true;
  }
  return false;
}

void WindowElement::OnDestroy() {
  if (m_modalLoop) g_main_loop_quit(m_modalLoop);
  m_focus = m_hover = m_pressed = m_dropped = nullptr;
  m_visible = false;
  DropPeer();
}

bool WindowElement::ApplyKindAttr(const std::string& n, const std::string& value) {
  if (n == "x" || n == "y") {
    LONG v;
    if (ParseLong(value, &v)) {
      if (n == "x") m_screen.left = v;
      else m_screen.top = v;
      m_placed = true;
    }
    return true;
  }
  if (n == "text" && m_peer) m_peer->SetTitle(value);
  return false;
}

void WindowElement::DumpKind(std::string* json) {
  char buf[200];
  const RECT s = ScreenRect();
  snprintf(buf, sizeof buf, "\"visible\":%s,\"modal\":%s,\"focusVisible\":%s,\"hwnd\":%lu,\"screen\":[%d,%d,%d,%d],",
           m_visible ? "true" : "false", m_modalLoop ? "true" : "false", FocusVisible() ? "true" : "false",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(Handle())), s.left, s.top, s.right, s.bottom);
  *json += buf;
}

WindowElement* WindowElement::OwnerWindow() { return m_owner; }

void WindowElement::SetOwnerWindow(WindowElement* owner) {
  if (owner == this) return;
  m_owner = owner;
}

bool WindowElement::IsChildSurface() const { return m_owner && ParseBool(Attr("child")); }

RECT WindowElement::ScreenRect() {
  const LONG w = width >= 0 ? width : 400;
  const LONG h = height >= 0 ? height : 300;
  RECT r{m_screen.left, m_screen.top, m_screen.left + w, m_screen.top + h};
  if (IsChildSurface() && m_owner) {
    // A child surface's rectangle is kept relative to its owner.
    const RECT o = m_owner->ScreenRect();
    r = {o.left + m_screen.left, o.top + m_screen.top, o.left + m_screen.left + w, o.top + m_screen.top + h};
  }
  return r;
}

void WindowElement::SetScreenRect(const RECT& r, bool fromPeer) {
  RECT rel = r;
  if (IsChildSurface() && m_owner) {
    const RECT o = m_owner->ScreenRect();
    rel = {r.left - o.left, r.top - o.top, r.right - o.left, r.bottom - o.top};
  }
  const bool moved = rel.left != m_screen.left || rel.top != m_screen.top;
  const bool sized = rel.right - rel.left != width || rel.bottom - rel.top != height;
  m_screen.left = rel.left;
  m_screen.top = rel.top;
  width = rel.right - rel.left;
  height = rel.bottom - rel.top;
  m_placed = true;
  if (sized) MarkDirty(true);
  if (!fromPeer && m_peer) m_peer->Place(Util::Gantry::DPI::ScaleRECT(ScreenRect()));
  if (moved || sized) {
    for (WindowElement* w : Windows())
      if (w->m_owner == this && w->IsChildSurface() && w->m_peer)
        w->m_peer->Place(Util::Gantry::DPI::ScaleRECT(w->ScreenRect()));
  }
  if (moved) {
    // Elements with listeners or an owner learn that their window moved.
    std::vector<std::pair<Element*, RECT>> all;
    CollectRects(this, &all);
    CComPtr<IGantryElement> keep(Face());
    for (auto& p : all) {
      if (p.first->owner || !p.first->messageListeners.empty()) {
        GantryMessage m{GantryMsg::kWindowMoved, 0, 0, 0, 0, 0, p.first->Outer()};
        Deliver(p.first, m);
      }
    }
  }
}

void WindowElement::MarkDirty(bool relayout) {
  if (relayout) dirty = true;
  if (updateDepth > 0) return;
  if (m_peer) m_peer->Invalidate();
}

void WindowElement::EnsureLayout() {
  if (dirty) Layout();
}

void WindowElement::Layout() {
  dirty = false;
  std::vector<std::pair<Element*, RECT>> before;
  CollectRects(this, &before);
  const RECT s = ScreenRect();
  rect = {0, 0, s.right - s.left, s.bottom - s.top};
  LayoutChildren(this);
  // Tell the elements that watch their rectangle (custom elements and those
  // with message listeners) that it moved or changed size.
  std::vector<Element*> movers;
  for (auto& p : before) {
    Element* e = p.first;
    if (e == this || e->destroyed) continue;
    if ((e->owner || !e->messageListeners.empty()) && !SameRect(p.second, e->rect)) movers.push_back(e);
  }
  if (movers.empty()) return;
  CComPtr<IGantryElement> keep(Face());
  for (Element* e : movers) {
    GantryMessage m{GantryMsg::kMoved, 0, 0, 0, 0, 0, e->Outer()};
    Deliver(e, m);
  }
}

HWND WindowElement::Handle() {
  if (m_peer) return m_peer->Handle();
  return reinterpret_cast<HWND>(m_handle);
}

HRESULT WindowElement::GetHWND(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = Handle();
  return S_OK;
}

void WindowElement::EnsurePeer() {
  if (m_peer || destroyed) return;
  if (Renderer* r = GetRenderer()) {
    EnsureLayout();
    m_peer = r->CreatePeer(this);
    if (m_peer) {
      m_peer->SetTitle(U8(text));
      m_peer->Place(Util::Gantry::DPI::ScaleRECT(ScreenRect()));
    }
  }
}

void WindowElement::DropPeer() { m_peer.reset(); }

void WindowElement::RealizePeer() {
  if (m_peer || destroyed) return;
  // A child surface is made inside its owner's window.
  if (IsChildSurface() && m_owner) m_owner->RealizePeer();
  EnsurePeer();
}

HRESULT WindowElement::Prepare() {
  if (destroyed) return E_UNEXPECTED;
  EnsureLayout();
  if (!m_placed) {
    // Centred over the owner, else on the desktop.
    RECT ref;
    if (m_owner) ref = m_owner->ScreenRect();
    else Util::Gantry::GetDesktopRect(&ref);
    const LONG w = width >= 0 ? width : 400;
    const LONG h = height >= 0 ? height : 300;
    m_screen.left = ref.left + (ref.right - ref.left) / 2 - w / 2;
    m_screen.top = ref.top + (ref.bottom - ref.top) / 2 - h / 2;
    if (IsChildSurface()) m_screen.left = m_screen.top = 0;
    m_placed = true;
  }
  m_prepared = true;
  EnsurePeer();
  if (m_peer) m_peer->Place(Util::Gantry::DPI::ScaleRECT(ScreenRect()));
  return S_OK;
}

HRESULT WindowElement::ShowWindow(int command, BOOL modal, HWND owner) {
  if (destroyed) return E_UNEXPECTED;
  if (owner) {
    CComPtr<IGantryElement> o;
    if (SUCCEEDED(Util::Gantry::FindWindowByHWND(owner, &o)) && o) {
      Element* oe = Element::From(o);
      if (oe && oe != this) SetOwnerWindow(static_cast<WindowElement*>(oe));
    }
  }
  if (modal && command != SW_HIDE) return DoModal(1, nullptr);
  const bool show = command != SW_HIDE;
  if (show && !m_prepared) Prepare();
  const bool was = m_visible;
  m_visible = show;
  if (show) EnsurePeer();
  if (m_peer) m_peer->Show(show);
  if (was != show) {
    // The elements see their shown state change through the window.
    CComPtr<IGantryElement> keep(Face());
    TellShownThroughAncestor(this);
  }
  return S_OK;
}

HRESULT WindowElement::BringToFront() {
  if (destroyed) return E_UNEXPECTED;
  if (m_peer) m_peer->BringToFront();
  return S_OK;
}

void WindowElement::Block(bool on) {
  m_blocked += on ? 1 : -1;
  if (m_blocked < 0) m_blocked = 0;
  if (m_peer) m_peer->SetBlocked(m_blocked > 0);
}

namespace {
// Set once the program ends (EndModalRuns): no modal run starts or goes on.
bool g_modalRunsEnded = false;
}  // namespace

void WindowElement::EndModalRuns(bool ending) {
  g_modalRunsEnded = ending;
  if (!ending) return;
  std::vector<CComPtr<IGantryElement>> running;
  for (WindowElement* w : AllWindows())
    if (w->m_modalLoop && !w->destroyed) running.emplace_back(w->Face());
  for (auto& r : running) {
    auto* w = static_cast<WindowElement*>(Element::From(r));
    if (!w->destroyed && w->m_modalLoop) w->CloseWindow(0, nullptr);
  }
}

HRESULT WindowElement::DoModal(int, INT_PTR* result) {
  if (destroyed) return E_UNEXPECTED;
  if (m_modalLoop) return E_UNEXPECTED;
  if (g_modalRunsEnded) {
    if (result) *result = 0;
    return S_FALSE;
  }
  CComPtr<IGantryElement> keep(Face());
  m_showModal = true;
  if (m_owner && !IsChildSurface()) {
    // A dialog lies whole on the desktop, wherever its owner is (centred on
    // an owner partly off the screen, its buttons would be out of reach).
    if (!m_prepared) Prepare();
    RECT desk;
    if (SUCCEEDED(Util::Gantry::GetDesktopRect(&desk))) {
      const RECT r = ScreenRect();
      const LONG w = r.right - r.left, h = r.bottom - r.top;
      const LONG left = std::max(desk.left, std::min(r.left, desk.right - w));
      const LONG top = std::max(desk.top, std::min(r.top, desk.bottom - h));
      if (left != r.left || top != r.top) SetScreenRect({left, top, left + w, top + h}, false);
    }
  }
  ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  CComPtr<IGantryElement> ownerKeep;
  WindowElement* owner = m_owner;
  if (owner) {
    ownerKeep = owner->Face();
    owner->Block(true);
  }
  m_modalResult = 0;
  GMainContext* context = g_main_context_ref_thread_default();
  m_modalLoop = g_main_loop_new(context, FALSE);
  // A dialog opens with its default button focused (Space and Enter click it).
  if (!m_focus && m_visible && !destroyed)
    if (Element* button = DefaultButton()) SetFocusElement(button);
  // A close while the window was being shown ends the run at once, and so
  // does the program's end meanwhile.
  if (m_visible && !destroyed && !g_modalRunsEnded) g_main_loop_run(m_modalLoop);
  g_main_loop_unref(m_modalLoop);
  m_modalLoop = nullptr;
  m_showModal = false;
  g_main_context_unref(context);
  if (owner) {
    owner->Block(false);
    if (owner->m_peer && owner->m_visible) owner->m_peer->BringToFront();
    // The owner's focused element has the keyboard again; one with its own
    // window takes it back now when the owner already holds the focus, else
    // when the owner gets it (Activated, from the renderer).
    if (owner->m_peer && owner->m_peer->Active()) owner->Activated();
  }
  if (result) *result = m_modalResult;
  return S_OK;
}

HRESULT WindowElement::CloseWindow(INT_PTR code, BOOL* cancelled) {
  if (cancelled) *cancelled = FALSE;
  CComPtr<IGantryElement> keep(Face());
  const bool was = m_visible;
  m_visible = false;
  m_modalResult = code;
  m_hover = m_pressed = m_dropped = nullptr;
  DropPeer();
  m_prepared = false;
  if (m_modalLoop) g_main_loop_quit(m_modalLoop);
  // Owned windows go with their owner.
  std::vector<CComPtr<IGantryElement>> owned;
  for (WindowElement* w : Windows())
    if (w->m_owner == this && w->m_visible) owned.emplace_back(w->Face());
  for (auto& o : owned) static_cast<WindowElement*>(Element::From(o))->CloseWindow(0, nullptr);
  if (was) FireInt(GantryEvent::kWindowClosed, "nCode", static_cast<int>(code));
  return S_OK;
}

HRESULT WindowElement::RequestClose(BOOL* cancelled) {
  if (cancelled) *cancelled = FALSE;
  if (destroyed) return E_UNEXPECTED;
  CComPtr<IGantryElement> keep(Face());
  CComPtr<IOVData> data;
  Util::Data::CreateOVData(&data);
  Fire(GantryEvent::kCloseRequest, data);
  int cancel = 0;
  if (data) data->GetInt("bCancelClose", &cancel);
  if (cancel) {
    if (cancelled) *cancelled = TRUE;
    return S_OK;
  }
  if (!destroyed && m_visible) CloseWindow(0, nullptr);
  return S_OK;
}

void WindowElement::Forget(Element* e) {
  for (Element** p : {&m_focus, &m_hover, &m_pressed, &m_dropped})
    if (Within(e, *p)) *p = nullptr;
}

Element* WindowElement::HitTest(LONG x, LONG y) {
  EnsureLayout();
  if (m_dropped) {
    if (Element* hit = static_cast<ComboElement*>(m_dropped)->HitList(x, y)) return hit;
  }
  return HitIn(this, x, y);
}

void WindowElement::SetDroppedCombo(Element* combo) {
  m_dropped = combo;
  MarkDirty(false);
}

// A press on a button, a check box or a link of a form (a window with a text
// field) or of a dialog gives it the keyboard focus, as GTK's buttons, check
// buttons and link buttons take it on a click (Space and Enter then act on
// it); one kept out of the Tab chain (tabstop="0") does not. In a window with
// no field the keys are the window's own (a player's Space pauses whatever was
// clicked), as media players' buttons do not take the focus on a click.
bool WindowElement::TakesFocusOnClick(Element* e) {
  if (!e || e->owner) return false;
  const bool control = e->kind == Kind::Button || e->kind == Kind::CheckBox ||
                       (e->kind == Kind::Text && ParseBool(e->Attr("link"))) ||
                       (e->kind == Kind::Picture && ParseBool(e->Attr("tabstop")));
  if (!control || !e->TabStop()) return false;
  if (IsInModalLoop()) return true;
  for (Element* stop : TabOrder())
    if (stop->AsTextField()) return true;
  return false;
}

void WindowElement::SetFocusElement(Element* e) {
  if (e == m_focus) return;
  CComPtr<IGantryElement> keep(Face());
  Element* old = m_focus;
  CComPtr<IGantryElement> oldKeep(old ? old->Face() : nullptr);
  CComPtr<IGantryElement> newKeep(e ? e->Face() : nullptr);
  m_focus = e;
  if (old && !old->destroyed) {
    GantryMessage m{GantryMsg::kFocusChanged, 0, 0, 0, 0, 0, old->Outer()};
    Deliver(old, m);
    old->Fire(GantryEvent::kFocusLost, nullptr);
    old->Changed(false);
  }
  if (e && !e->destroyed && m_focus == e) {
    GantryMessage m{GantryMsg::kFocusChanged, 0, 0, 0, 0, 1, e->Outer()};
    Deliver(e, m);
    e->Fire(GantryEvent::kFocusGained, nullptr);
    e->Changed(false);
  }
}

std::vector<Element*> WindowElement::TabOrder() {
  EnsureLayout();
  std::vector<Element*> all;
  CollectTabStops(this, &all);
  return all;
}

WindowElement* WindowElement::SurfaceTop() {
  WindowElement* w = this;
  while (w->IsChildSurface() && w->m_owner) w = w->m_owner;
  return w;
}

namespace {

void CollectChain(WindowElement* w, std::vector<Element*>* out) {
  if (w->destroyed) return;
  std::vector<Element*> own = w->TabOrder();
  out->insert(out->end(), own.begin(), own.end());
  // A copy: a layout run may make windows.
  const std::vector<WindowElement*> all = AllWindows();
  for (WindowElement* c : all)
    if (c != w && c->OwnerWindow() == w && c->IsChildSurface() && c->Visible()) CollectChain(c, out);
}

// The menu frame (menu="1") that |e| is an item of, or null.
Element* MenuOf(Element* e) {
  for (Element* m = e ? e->parent : nullptr; m && m->kind != Kind::Window; m = m->parent)
    if (ParseBool(m->Attr("menu"))) return m;
  return nullptr;
}

}  // namespace

std::vector<Element*> WindowElement::FocusChain() {
  std::vector<Element*> all;
  CollectChain(SurfaceTop(), &all);
  return all;
}

bool WindowElement::FocusVisible() { return SurfaceTop()->m_focusVisible; }

void WindowElement::SetFocusVisible(bool visible) {
  WindowElement* top = SurfaceTop();
  if (top->m_focusVisible == visible) return;
  top->m_focusVisible = visible;
  // The rings come or go in every window of the surface.
  for (WindowElement* w : AllWindows())
    if (w->SurfaceTop() == top && w->m_focus && !w->m_focus->destroyed) w->m_focus->Changed(false);
}

void WindowElement::MoveFocus(bool forward, Element* from) {
  if (destroyed || Blocked()) return;
  CComPtr<IGantryElement> keep(Face());
  const std::vector<Element*> all = FocusChain();
  if (all.empty()) return;
  auto it = std::find(all.begin(), all.end(), from);
  size_t i;
  if (it == all.end()) i = forward ? 0 : all.size() - 1;
  else i = (static_cast<size_t>(it - all.begin()) + (forward ? 1 : all.size() - 1)) % all.size();
  Element* next = all[i];
  CComPtr<IGantryElement> nextKeep(next->Face());
  WindowElement* to = next->Window();
  if (!to) return;
  CComPtr<IGantryElement> toKeep(to->Face());
  // One focus in the chain: the window left loses its own.
  if (to != this) SetFocusElement(nullptr);
  if (destroyed || to->destroyed || next->destroyed) return;
  to->SetFocusElement(next);
  if (to->destroyed || to->m_focus != next) return;
  if (next->owner) {
    // A custom element with a window of its own (a secure edit) takes the
    // keys into that window.
    GantryMessage m{GantryMsg::kSetFocus, 0, 0, 0, 0, 0, next->Outer()};
    Deliver(next, m);
  } else if (to->m_peer) {
    // The keys come to that window's surface (a foreign window inside may
    // hold them, or another window of the chain).
    to->m_peer->TakeKeyboardFocus();
  }
}

void WindowElement::InputLeave() {
  if (m_hover) {
    CComPtr<IGantryElement> keep(m_hover->Face());
    Element* old = m_hover;
    m_hover = nullptr;
    GantryMessage m{GantryMsg::kMouseLeave, 0, 0, 0, 0, 0, old->Outer()};
    Deliver(old, m);
    old->Changed(false);
  }
}

void WindowElement::InputMouse(UINT message, LONG x, LONG y, UINT modifiers) {
  if (destroyed || Blocked()) return;
  CComPtr<IGantryElement> keep(Face());
  Element* hit = HitTest(x, y);
  CComPtr<IGantryElement> hitKeep(hit ? hit->Face() : nullptr);
  // Pointer enter and leave follow the element under the pointer.
  if (hit != m_hover && message == GantryMsg::kMouseMove) {
    InputLeave();
    // What the leave set off may have taken that element away.
    if (hit && (hit->destroyed || !Within(this, hit))) hit = nullptr;
    m_hover = hit;
    if (hit) {
      GantryMessage m{GantryMsg::kMouseEnter, 0, x, y, modifiers, 0, hit->Outer()};
      Deliver(hit, m);
      hit->Changed(false);
    }
  }
  switch (message) {
    case GantryMsg::kMouseMove: {
      if (m_pressed && (modifiers & GantryMod::kLeftButton)) {
        GantryMessage m{GantryMsg::kDrag, 0, x, y, modifiers, 0, m_pressed->Outer()};
        Deliver(m_pressed, m);
      }
      if (Element* target = m_hover ? m_hover : this) {
        GantryMessage m{GantryMsg::kMouseMove, 0, x, y, modifiers, 0, target->Outer()};
        Deliver(target, m);
      }
      break;
    }
    case GantryMsg::kLButtonDown: {
      // The pointer's focus is not drawn, as GTK's focus-visible goes.
      SetFocusVisible(false);
      // A press outside a dropped list folds it.
      if (m_dropped && (!hit || (hit != m_dropped && !static_cast<ComboElement*>(m_dropped)->OwnsItem(hit))))
        static_cast<ComboElement*>(m_dropped)->ShowDropDown(FALSE);
      Element* target = hit ? hit : this;
      m_pressed = target;
      m_pressX = x;
      m_pressY = y;
      if (target->EffectiveEnabled()) {
        if (target->Focusable() || TakesFocusOnClick(target)) SetFocusElement(target);
        GantryMessage m{GantryMsg::kLButtonDown, 0, x, y, modifiers | GantryMod::kLeftButton, 0, target->Outer()};
        Deliver(target, m);
      }
      MarkDirty(false);
      break;
    }
    case GantryMsg::kLButtonUp: {
      Element* pressed = m_pressed;
      m_pressed = nullptr;
      Element* target = hit ? hit : this;
      CComPtr<IGantryElement> pressedKeep(pressed ? pressed->Face() : nullptr);
      if (target->EffectiveEnabled()) {
        GantryMessage m{GantryMsg::kLButtonUp, 0, x, y, modifiers, 0, target->Outer()};
        Deliver(target, m);
      }
      // A drag selecting in a text field that ends outside the field ends
      // there too: the field's selection is then complete.
      if (pressed && pressed != target && !pressed->destroyed && pressed->AsTextField() && Within(this, pressed)) {
        GantryMessage m{GantryMsg::kLButtonUp, 0, x, y, modifiers, 0, pressed->Outer()};
        Deliver(pressed, m);
      }
      // Down and up on the same element make a click.
      if (pressed && pressed == target && !target->destroyed && target->EffectiveEnabled()) {
        GantryMessage m{GantryMsg::kClick, 0, x, y, modifiers, 0, target->Outer()};
        Deliver(target, m);
      }
      MarkDirty(false);
      break;
    }
    case GantryMsg::kLButtonDblClk: {
      Element* target = hit ? hit : this;
      if (target->EffectiveEnabled()) {
        GantryMessage m{GantryMsg::kLButtonDblClk, 0, x, y, modifiers, 0, target->Outer()};
        Deliver(target, m);
      }
      break;
    }
    default:
      break;
  }
}

void WindowElement::InputKey(UINT message, UINT code, UINT modifiers) {
  if (destroyed || Blocked()) return;
  CComPtr<IGantryElement> keep(Face());
  // A focused element that is hidden (its frame left for another tab) takes
  // no keys, as GTK takes the focus off a widget it hides: they go to the
  // window, and Tab goes on from the first control.
  bool hidden = false;
  for (Element* e = m_focus; e && !hidden; e = e->parent) hidden = e->hidden || e->destroyed;
  Element* focus = m_focus && !hidden ? m_focus : nullptr;
  Element* target = focus ? focus : this;
  // A key shows where the focus is, as GTK's focus-visible goes.
  if (message == GantryMsg::kKeyDown) SetFocusVisible(true);
  if (message == GantryMsg::kKeyDown && code == 27 && m_dropped) {
    static_cast<ComboElement*>(m_dropped)->ShowDropDown(FALSE);
    return;
  }
  // Enter in an open list is the list's, as the keys of a GTK combo box's
  // open list are its popup's: it picks the row and closes the list, and
  // nothing else in the window acts on it.
  if (message == GantryMsg::kKeyDown && code == 13 && m_dropped && !(modifiers & GantryMod::kAlt)) {
    CComPtr<IGantryElement> comboKeep(m_dropped->Face());
    static_cast<ComboElement*>(m_dropped)->ChooseFromKeyboard(m_hover);
    return;
  }
  // In a menu (a frame with menu="1") Up and Down move the focus to the item
  // before or after (round from either end), Home and End to the first and
  // the last, as in a GTK menu: the menu takes these keys, nothing else in
  // the window sees them.
  if (message == GantryMsg::kKeyDown && (code == 35 || code == 36 || code == 38 || code == 40) &&
      !(modifiers & (GantryMod::kControl | GantryMod::kAlt | GantryMod::kShift))) {
    if (Element* menu = MenuOf(focus)) {
      std::vector<Element*> items;
      CollectTabStops(menu, &items);
      auto at = std::find(items.begin(), items.end(), focus);
      if (!items.empty() && at != items.end()) {
        const size_t n = items.size(), i = static_cast<size_t>(at - items.begin());
        const size_t to = code == 36 ? 0 : code == 35 ? n - 1 : code == 40 ? (i + 1) % n : (i + n - 1) % n;
        SetFocusElement(items[to]);
        return;
      }
    }
  }
  GantryMessage m{message, code, 0, 0, modifiers, 0, target->Outer()};
  const bool handled = Deliver(target, m);
  if (message != GantryMsg::kKeyDown || destroyed) return;
  if (code == 9) {
    if (m_dropped) static_cast<ComboElement*>(m_dropped)->ShowDropDown(FALSE);
    MoveFocus(!(modifiers & GantryMod::kShift), focus);
    return;
  }
  if (handled || (modifiers & (GantryMod::kControl | GantryMod::kAlt))) return;
  if (code == 13) {
    // Enter that nothing took clicks the default button.
    if (Element* button = DefaultButton()) {
      CComPtr<IGantryElement> buttonKeep(button->Face());
      GantryMessage click{GantryMsg::kClick, 0, (button->rect.left + button->rect.right) / 2,
                          (button->rect.top + button->rect.bottom) / 2, 0, 0, button->Outer()};
      Deliver(button, click);
    }
  } else if (code == 27 && (m_modalLoop || (m_owner && !IsChildSurface())) && kind != Kind::Tip) {
    // Esc in a dialog (a modal window, or one that belongs to another
    // window) is its close button.
    RequestClose(nullptr);
  }
}

namespace {

Element* FindButton(Element* e, bool markedOnly) {
  if (e->hidden || e->destroyed || !e->enabled) return nullptr;
  if (e->kind == Kind::Button && (!markedOnly || ParseBool(e->Attr("default")))) return e;
  for (Element* c : e->children)
    if (Element* b = FindButton(c, markedOnly)) return b;
  return nullptr;
}

}  // namespace

Element* WindowElement::DefaultButton() {
  EnsureLayout();
  if (Element* b = FindButton(this, true)) return b;
  return m_modalLoop ? FindButton(this, false) : nullptr;
}

void WindowElement::Activated() {
  if (destroyed || Blocked() || !m_visible || !m_focus || m_focus->destroyed || !m_focus->owner) return;
  CComPtr<IGantryElement> keep(Face());
  CComPtr<IGantryElement> focusKeep(m_focus->Face());
  GantryMessage m{GantryMsg::kSetFocus, 0, 0, 0, 0, 0, m_focus->Outer()};
  Deliver(m_focus, m);
}

void WindowElement::InputMiddleClick(LONG x, LONG y) {
  if (destroyed || Blocked()) return;
  CComPtr<IGantryElement> keep(Face());
  Element* hit = HitTest(x, y);
  TextField* field = hit ? hit->AsTextField() : nullptr;
  if (!field || !hit->EffectiveEnabled()) return;
  if (hit->kind == Kind::ComboBox && x >= hit->rect.right - 24) return;
  CComPtr<IGantryElement> hitKeep(hit->Face());
  if (hit->Focusable()) SetFocusElement(hit);
  if (!hit->destroyed) field->PastePrimaryAt(x);
}

TipElement::TipElement() : WindowElement(Kind::Tip) {}

bool TipElement::QueryMore(REFIID riid, void** ppv) {
  if (riid == IID_IGantryTip) {
    *ppv = static_cast<IGantryTip*>(this);
    return true;
  }
  return WindowElement::QueryMore(riid, ppv);
}

HRESULT TipElement::SetAnchor(LPCWSTR anchor) {
  m_anchor = U8(U16(anchor));
  return S_OK;
}

HRESULT TipElement::SetPosition(LONG x, LONG y) {
  // x, y in the owner window's coordinates; the anchor corner goes there.
  RECT o{0, 0, 0, 0};
  if (WindowElement* owner = OwnerWindow()) o = owner->ScreenRect();
  if (Util::Gantry::DPI::IsScaleIgnore()) {
    x = Util::Gantry::DPI::UnscaleLONG(x);
    y = Util::Gantry::DPI::UnscaleLONG(y);
  }
  const LONG w = width >= 0 ? width : 160;
  const LONG h = height >= 0 ? height : 28;
  LONG left = o.left + x, top = o.top + y;
  if (m_anchor.find("RIGHT") != std::string::npos) left -= w;
  if (m_anchor.find("BOTTOM") != std::string::npos) top -= h;
  SetScreenRect({left, top, left + w, top + h}, false);
  return S_OK;
}

}  // namespace gantry
