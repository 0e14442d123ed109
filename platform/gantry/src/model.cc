/*
 * Keeps the tree of elements behind the COM faces and carries attributes, looks, events and
 * messages through it. SetAttr stores the raw text, updates the typed fields and marks the window
 * for layout, and drawing reads properties back through Look. Input enters at Deliver, which runs
 * listeners from the target up to the root and then the element's handling, where clicks become
 * events for Fire. A parent holds one reference per child, taken in Attach and returned in Detach
 * or the destructor. Handlers may destroy or rearrange the tree while they run, so Deliver and
 * Fire hold references and work on copied lists.
 */
#include "model.h"

#include <algorithm>
#include <cstdlib>

#include "win/utf.h"
#include "window.h"

// {7B0E4D1A-2C3F-4A5B-9C8D-1E2F3A4B5C6D}
const IID IID_IGantryElementNode = {0x7B0E4D1A, 0x2C3F, 0x4A5B, {0x9C, 0x8D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D}};

namespace gantry {

namespace {
Renderer* g_renderer = nullptr;
}  // namespace

// Allocated once and not freed, so it remains usable while other statics are destroyed at exit.
StyleSheet& GlobalStyles() {
  static StyleSheet* s = new StyleSheet;
  return *s;
}

// The last resort of FontDescription. It is returned by reference so that the theme can replace
// it.
std::string& DefaultFontDescription() {
  static std::string* s = new std::string("DejaVu Sans 9");
  return *s;
}

// Stores the pointer without taking ownership. GetRenderer returns null until this has been
// called.
void SetRenderer(Renderer* renderer) { g_renderer = renderer; }
Renderer* GetRenderer() { return g_renderer; }

// The names are also the keys into StyleSheet::byKind, so a changed name here no longer matches
// the kind attribute of existing styles.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Frame: return "Frame";
    case Kind::Window: return "Window";
    case Kind::Tip: return "Tip";
    case Kind::Button: return "Button";
    case Kind::Text: return "Text";
    case Kind::Picture: return "Picture";
    case Kind::Edit: return "Edit";
    case Kind::ComboBox: return "ComboBox";
    case Kind::ListItem: return "ListItem";
    case Kind::CheckBox: return "CheckBox";
    case Kind::Slider: return "Slider";
    case Kind::StackPanel: return "StackPanel";
    case Kind::NativeHost: return "NativeHost";
    case Kind::Web: return "Web";
  }
  return "Frame";
}

// Matches case exactly and leaves *kind alone on a miss. "Element" and "Item" are second names for
// Frame and ListItem, and Tip has no tag, so a layout cannot ask for one.
bool KindFromTag(const std::string& tag, Kind* kind) {
  static const std::pair<const char*, Kind> table[] = {
      {"Frame", Kind::Frame},       {"Element", Kind::Frame},         {"Window", Kind::Window},
      {"Button", Kind::Button},     {"Text", Kind::Text},             {"Picture", Kind::Picture},
      {"Edit", Kind::Edit},         {"ComboBox", Kind::ComboBox},     {"ListItem", Kind::ListItem},
      {"Item", Kind::ListItem},     {"CheckBox", Kind::CheckBox},     {"Slider", Kind::Slider},
      {"StackPanel", Kind::StackPanel}, {"NativeHost", Kind::NativeHost}, {"Web", Kind::Web},
  };
  for (auto& t : table) {
    if (tag == t.first) {
      *kind = t.second;
      return true;
    }
  }
  return false;
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }
// Null is accepted and gives an empty string.
std::u16string U16(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// The whole text must be a decimal number, with blanks allowed after it: "12 " gives 12, while
// "12px" stops at 'p' and is refused. On failure *out is unchanged, which ParseQuad's callers rely
// on.
bool ParseLong(const std::string& text, LONG* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end) return false;
  *out = static_cast<LONG>(v);
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not mistaken for control characters and pass
  // through as they are.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Exactly these three spellings count as true. Other text, "TRUE" and the empty string included,
// is false.
bool ParseBool(const std::string& text) { return text == "1" || text == "true" || text == "yes"; }

// "4" gives 4 on all sides, "4,2" gives left and right 4, top and bottom 2. Three numbers, or more
// than four, are refused, and *out is written only on success.
bool ParseQuad(const std::string& text, RECT* out) {
  std::vector<LONG> v;
  size_t pos = 0;
  // With <= a trailing comma still yields a last, empty part: for "1," the second round starts at
  // pos 2, equal to the size, and ParseLong refuses the empty text.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    LONG n;
    std::string part = text.substr(pos, comma - pos);
    // For a part made of blanks the search returns npos, so all of it is erased and ParseLong
    // refuses it as empty.
    part.erase(0, part.find_first_not_of(" \t"));
    if (!ParseLong(part, &n)) return false;
    v.push_back(n);
    pos = comma + 1;
  }
  if (v.size() == 1) *out = {v[0], v[0], v[0], v[0]};
  else if (v.size() == 2) *out = {v[0], v[1], v[0], v[1]};
  else if (v.size() == 4) *out = {v[0], v[1], v[2], v[3]};
  else return false;
  return true;
}

Element::Element(Kind k) : kind(k) {}
Element::~Element() {
  // The children lose their parent; the references held go.
  std::vector<Element*> kids;
  // The list is emptied first, so code that runs from a Release below finds no half-released
  // children here.
  kids.swap(children);
  for (Element* c : kids) {
    c->parent = nullptr;
    IGantryElement* h = c->holder;
    // Cleared before the Release, which may delete the child.
    c->holder = nullptr;
    if (h) h->Release();
  }
}

// This interface id must be answered with the Element itself, since the result is cast straight to
// it. No Release follows, so the pointer is borrowed and is good only while the caller keeps the
// element alive.
Element* Element::From(IUnknown* element) {
  if (!element) return nullptr;
  void* p = nullptr;
  if (FAILED(element->QueryInterface(IID_IGantryElementNode, &p))) return nullptr;
  return static_cast<Element*>(p);
}

Element* Element::Root() {
  Element* e = this;
  while (e->parent) e = e->parent;
  return e;
}

// The cast relies on Window and Tip nodes being WindowElement objects. A tree not placed in a
// window gives null.
WindowElement* Element::Window() {
  Element* r = Root();
  if (r->kind == Kind::Window || r->kind == Kind::Tip) return static_cast<WindowElement*>(r);
  return nullptr;
}

// Searches depth first, each child before its own descendants, and returns the first match. The
// element itself is not compared.
Element* Element::Find(const std::u16string& n) {
  for (Element* c : children) {
    if (c->name == n) return c;
    if (Element* f = c->Find(n)) return f;
  }
  return nullptr;
}

// An element does not count as its own ancestor, and null gives false.
bool Element::IsAncestorOf(const Element* e) const {
  for (const Element* p = e ? e->parent : nullptr; p; p = p->parent)
    if (p == this) return true;
  return false;
}

// The child must be detached beforehand, since a former parent is not told. An index past the end
// appends.
void Element::Attach(Element* child, size_t index) {
  // The holder is remembered so that Detach releases the very object referenced here, even if the
  // child's owner changes in between.
  child->holder = child->Outer();
  child->holder->AddRef();
  children.insert(children.begin() + static_cast<long>(std::min(index, children.size())), child);
  child->parent = this;
  // A child that brings its own sheet, such as one from another layout file, keeps it.
  if (!child->styles) child->styles = styles;
  Changed();
}

void Element::Detach(Element* child) {
  auto it = std::find(children.begin(), children.end(), child);
  if (it == children.end()) return;
  // The window drops its own pointers to the child before the reference goes, as they could dangle
  // afterwards.
  if (WindowElement* w = Window()) w->Forget(child);
  children.erase(it);
  child->parent = nullptr;
  Changed();
  // Released last, because this may delete the child; nothing may touch it after that.
  IGantryElement* h = child->holder;
  child->holder = nullptr;
  if (h) h->Release();
}

void Element::DestroyTree() {
  if (destroyed) return;
  // The parent's reference goes in the last step, so this one keeps the element alive to the end
  // of the method.
  CComPtr<IGantryElement> keep(Face());
  // Descendants first.
  std::vector<Element*> kids = children;
  // Walks a copy, because each child ends its own DestroyTree by erasing itself from children.
  for (Element* c : kids) c->DestroyTree();
  // Set before the listeners run, so a nested DestroyTree returns at once and Fire and Deliver
  // refuse the element.
  destroyed = true;
  auto listeners = destroyListeners;
  for (auto& l : listeners) l->OnElementDestroy(Outer());
  // Dropping the listeners also returns their references, which breaks cycles where a listener
  // holds the element.
  destroyListeners.clear();
  eventListeners.clear();
  namedListeners.clear();
  messageListeners.clear();
  OnDestroy();
  if (parent) parent->Detach(this);
}

void Element::SetAttr(const std::string& n, const std::string& value) {
  // The raw text is kept for every attribute, since Look and Attr read from here and not from the
  // typed fields.
  attrs[n] = value;
  if (n == "name") {
    name = U16(value);
  } else if (n == "text") {
    text = U16(value);
  } else if (n == "state") {
    state = value;
  } else if (n == "hidden") {
    const bool h = ParseBool(value);
    if (h != hidden) {
      hidden = h;
      // A lone element outside any tree changes its flag silently. The message carries 1 for shown
      // and 0 for hidden.
      if ((parent || Window()) && !destroyed) {
        CComPtr<IGantryElement> keep(Face());
        GantryMessage m{GantryMsg::kShownChanged, 0, 0, 0, 0, hidden ? 0 : 1, Outer()};
        Deliver(this, m);
        // What lies inside is shown or hidden with it, as with its window.
        if (!destroyed) TellShownThroughAncestor(this);
      }
    }
  } else if (n == "enabled") {
    // Empty text means enabled, whereas for hidden it means false, so clearing either attribute
    // restores its default.
    const bool en = value.empty() || ParseBool(value);
    if (en != enabled) {
      enabled = en;
      GantryMessage m{GantryMsg::kEnabledChanged, 0, 0, 0, 0, enabled ? 1 : 0, Outer()};
      if (!destroyed) Deliver(this, m);
    }
  } else if (n == "margin") {
    // Text that ParseQuad refuses leaves the former rectangle in place.
    ParseQuad(value, &margin);
  } else if (n == "insets" || n == "padding") {
    ParseQuad(value, &insets);
  } else if (n == "width") {
    // Falls back to -1, the value a new element starts with, when the text is not a number.
    if (!ParseLong(value, &width)) width = -1;
  } else if (n == "height") {
    if (!ParseLong(value, &height)) height = -1;
  } else if (n == "font") {
    // FontDescription prefers the font object, so it must go or the new attribute would have no
    // effect.
    font = nullptr;
  } else {
    ApplyKindAttr(n, value);
  }
  Changed();
}

std::string Element::Attr(const std::string& n) const {
  auto it = attrs.find(n);
  return it == attrs.end() ? std::string() : it->second;
}

namespace {
const char* PseudoSuffix(Pseudo p) {
  switch (p) {
    case Pseudo::Hover: return ".hover";
    case Pseudo::Pressed: return ".pressed";
    case Pseudo::Disabled: return ".disabled";
    case Pseudo::Focused: return ".focused";
    case Pseudo::Checked: return ".checked";
    default: return nullptr;
  }
}

// The result points into the sheet and is good while that entry exists.
const std::map<std::string, std::string>* FindStyle(const StyleSheet* sheet, const std::string& n, bool byKind) {
  if (!sheet) return nullptr;
  const auto& table = byKind ? sheet->byKind : sheet->byName;
  auto it = table.find(n);
  return it == table.end() ? nullptr : &it->second;
}

// A null map counts as a miss, which lets Look chain its sources without checks. A property
// present with an empty value is a hit and ends the search.
bool Lookup(const std::map<std::string, std::string>* m, const std::string& key, std::string* out) {
  if (!m) return false;
  auto it = m->find(key);
  if (it == m->end()) return false;
  *out = it->second;
  return true;
}
}  // namespace

// Tries all four sources with the pseudo suffix before any without it. A button with
// background="red" under a theme with "background.hover" blue is blue while hovered and red
// otherwise, although its own attribute normally beats the theme.
std::string Element::Look(const std::string& prop, Pseudo pseudo) const {
  const std::map<std::string, std::string>* stateStyle = nullptr;
  if (!state.empty()) {
    // The file's style of that name hides the theme's as a whole; properties missing from it are
    // not looked up in the theme's.
    stateStyle = FindStyle(styles.get(), state, false);
    if (!stateStyle) stateStyle = FindStyle(&GlobalStyles(), state, false);
  }
  const std::map<std::string, std::string>* kindStyle = FindStyle(styles.get(), KindName(kind), true);
  const std::map<std::string, std::string>* themeStyle = FindStyle(&GlobalStyles(), KindName(kind), true);
  std::string out;
  if (const char* suffix = PseudoSuffix(pseudo)) {
    const std::string key = prop + suffix;
    if (Lookup(stateStyle, key, &out) || Lookup(&attrs, key, &out) || Lookup(kindStyle, key, &out) ||
        Lookup(themeStyle, key, &out))
      return out;
  }
  if (Lookup(stateStyle, prop, &out) || Lookup(&attrs, prop, &out) || Lookup(kindStyle, prop, &out) ||
      Lookup(themeStyle, prop, &out))
    return out;
  return std::string();
}

// A font object comes first, then the font property, then the default. Face "Sans" with weight 700
// and size 9 gives "Sans Bold 9.0".
std::string Element::FontDescription() const {
  if (font) {
    BSTR face = nullptr;
    const_cast<IGantryFont*>(font.get())->GetFace(&face);
    std::string desc = face ? Utf16ToUtf8(face) : std::string("Sans");
    // The face string belongs to the caller and is freed here; SysFreeString accepts null.
    SysFreeString(face);
    const LONG weight = const_cast<IGantryFont*>(font.get())->GetWeight();
    if (weight >= 600) desc += " Bold";
    char size[32];
    snprintf(size, sizeof size, " %.1f", static_cast<double>(const_cast<IGantryFont*>(font.get())->GetSize()));
    return desc + size;
  }
  std::string f = Look("font");
  return f.empty() ? DefaultFontDescription() : f;
}

// One hidden or destroyed ancestor is enough to hide the element. Outside a window the flags alone
// decide.
bool Element::EffectiveShown() {
  for (Element* e = this; e; e = e->parent)
    if (e->hidden || e->destroyed) return false;
  WindowElement* w = Window();
  return !w || w->Visible();
}

bool Element::EffectiveEnabled() {
  for (Element* e = this; e; e = e->parent)
    if (!e->enabled) return false;
  return true;
}

// Does nothing outside a window; Attach calls it once the element has joined one.
void Element::Changed(bool relayout) {
  if (WindowElement* w = Window()) w->MarkDirty(relayout);
}

// Returns S_FALSE when the element is destroyed or nobody listens for id, and S_OK otherwise,
// whatever the listeners return.
HRESULT Element::Fire(UINT id, IOVData* data) {
  if (destroyed) return S_FALSE;
  CComPtr<IGantryElement> keep(Face());
  CComPtr<IGantryElement> source(Outer());
  // A copy, so that listeners may add or remove registrations; one removed
  // during the call is not called afterwards.
  std::vector<CComPtr<IGantryEventListener>> calls;
  for (auto& l : eventListeners)
    if (l.first == id) calls.push_back(l.second);
  if (calls.empty()) return S_FALSE;
  for (auto& l : calls) {
    bool still = false;
    // If a listener destroys the element, DestroyTree empties this list, so the remaining calls
    // are skipped as well.
    for (auto& r : eventListeners)
      if (r.first == id && r.second.get() == l.get()) still = true;
    if (!still) continue;
    l->OnEvent(id, source, data);
  }
  return S_OK;
}

HRESULT Element::FireInt(UINT id, const char* key, int value) {
  CComPtr<IOVData> data;
  Util::Data::CreateOVData(&data);
  // Without a data object the event is still fired, with null data.
  if (data) data->SetInt(key, value);
  return Fire(id, data);
}

HRESULT Element::FireNamed(const std::u16string& n, IOVData* data) {
  if (destroyed) return S_FALSE;
  CComPtr<IGantryElement> keep(Face());
  CComPtr<IGantryElement> source(Outer());
  std::vector<CComPtr<IGantryEventListener>> calls;
  for (auto& l : namedListeners)
    if (l.first == n) calls.push_back(l.second);
  if (calls.empty()) return S_FALSE;
  // The caller's string may belong to something a listener changes or frees, so the calls use a
  // copy.
  const std::u16string copy = n;
  for (auto& l : calls) l->OnNamedEvent(source, copy.c_str(), data);
  return S_OK;
}

// Default behaviour shared by the kinds: turns messages into events. Key activation and clicks
// count as handled, while pointer enter and leave do not.
void Element::HandleMessage(GantryMessage& m, BOOL* handled) {
  switch (m.message) {
    case GantryMsg::kKeyDown:
      // Space or Enter on a focused link, or on a picture made a Tab stop (a
      // tile to click), acts as a click does.
      if ((m.keyCode == 32 || m.keyCode == 13) && EffectiveEnabled() &&
          ((kind == Kind::Text && ParseBool(Attr("link"))) || (kind == Kind::Picture && !owner && ParseBool(Attr("tabstop"))))) {
        ClickByKey(this);
        *handled = TRUE;
      }
      break;
    case GantryMsg::kClick:
      // Comes before the general click. Should its listener destroy the element, the second Fire
      // returns S_FALSE without calling anyone.
      if (kind == Kind::Text) Fire(GantryEvent::kLinkClick, nullptr);
      Fire(GantryEvent::kClick, nullptr);
      *handled = TRUE;
      break;
    case GantryMsg::kMouseEnter:
      Fire(GantryEvent::kPointerEnter, nullptr);
      break;
    case GantryMsg::kMouseLeave:
      Fire(GantryEvent::kPointerLeave, nullptr);
      break;
    case GantryMsg::kSetFocus:
      if (WindowElement* w = Window())
        if (Focusable()) w->SetFocusElement(this);
      break;
    default:
      break;
  }
}

// Takes the middle of the laid-out rectangle: left 10 and right 30 give x 20. Neither this nor
// Deliver checks the enabled state, so the caller has to.
void ClickByKey(Element* e) {
  CComPtr<IGantryElement> keep(e->Face());
  GantryMessage click{GantryMsg::kClick, 0, (e->rect.left + e->rect.right) / 2, (e->rect.top + e->rect.bottom) / 2,
                      0, 0, e->Outer()};
  Deliver(e, click);
}

// An explicit tabstop attribute decides either way before the kind is considered. Whether the
// element is shown or enabled is not looked at here.
bool Element::TabStop() const {
  const std::string asked = Attr("tabstop");
  if (!asked.empty()) return ParseBool(asked);
  if (Focusable()) return true;
  switch (kind) {
    case Kind::Button:
    case Kind::CheckBox: return true;
    case Kind::Text: return ParseBool(Attr("link"));
    default: return false;
  }
}

// SetAttr has stored the text already, so an attribute that no kind takes can still be read
// through Attr and Look.
bool Element::ApplyKindAttr(const std::string&, const std::string&) { return false; }

void Element::DumpKind(std::string*) {}

void TellShownThroughAncestor(Element* top) {
  // Collected first and kept alive: a handler may change the tree.
  std::vector<CComPtr<IGantryElement>> keep;
  std::vector<Element*> watchers;
  // Children are pushed in reverse so that the first is popped first: with A holding A1, followed
  // by B, the visit order is A, A1, B. The top element itself is not told.
  std::vector<Element*> pending(top->children.rbegin(), top->children.rend());
  while (!pending.empty()) {
    Element* e = pending.back();
    pending.pop_back();
    if (e->owner || !e->messageListeners.empty()) {
      watchers.push_back(e);
      keep.emplace_back(e->Face());
    }
    pending.insert(pending.end(), e->children.rbegin(), e->children.rend());
  }
  for (Element* e : watchers) {
    // An earlier handler may have destroyed this element or moved it out of top. The shown state
    // is worked out at this point, so it reflects such changes.
    if (e->destroyed || !top->IsAncestorOf(e)) continue;
    GantryMessage m{GantryMsg::kAncestorShown, 0, 0, 0, 0, e->EffectiveShown() ? 1 : 0, e->Outer()};
    Deliver(e, m);
  }
}

// Listeners and handlers share one message object, so a change made by one is seen by the next.
// The path is fixed at the start, even if a handler moves the target.
bool Deliver(Element* target, GantryMessage& m) {
  if (!target || target->destroyed) return false;
  // Everything on the path stays alive while handlers run (a handler may
  // close its view and drop the tree).
  std::vector<CComPtr<IGantryElement>> keep;
  std::vector<Element*> path;
  for (Element* e = target; e; e = e->parent) {
    path.push_back(e);
    keep.emplace_back(e->Face());
  }
  if (!m.element) m.element = target->Outer();
  BOOL handled = FALSE;
  for (Element* e : path) {
    // Copied because a listener may remove itself or others during the call.
    auto listeners = e->messageListeners;
    for (auto& l : listeners) {
      l->OnPreMessage(e->Outer(), &m, &handled);
      // A pre-listener that takes the message ends delivery: neither the element's handling nor
      // the later listeners run.
      if (handled) return true;
    }
  }
  // A pre-listener may have destroyed the target without taking the message.
  if (target->destroyed) return false;
  CComPtr<IGantryMessageHandler> custom;
  // An owner without this interface leaves the handling to the node's own HandleMessage.
  if (target->owner &&
      SUCCEEDED(target->owner->QueryInterface(IID_IGantryMessageHandler, reinterpret_cast<void**>(&custom))) &&
      custom) {
    custom->OnMessage(target->owner, &m, &handled);
  } else {
    target->HandleMessage(m, &handled);
  }
  for (Element* e : path) {
    if (e->destroyed) continue;
    auto listeners = e->messageListeners;
    // A separate flag, so listeners that run afterwards cannot alter the result returned below.
    BOOL after = FALSE;
    for (auto& l : listeners) l->OnMessage(e->Outer(), &m, &after);
  }
  return handled != FALSE;
}

}  // namespace gantry
