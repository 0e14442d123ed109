// The element model inside the framework: the node data and behaviour
// behind the COM faces of gantry_element.h. Not installed; the renderer
// (gtk/) reads and drives the model through this header.
//
// Thread: the UI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gantry/gantry_element.h"
#include "gantry/gantry_event.h"
#include "gantry/gantry_window.h"
#include "web_page.h"

namespace gantry {

class WindowElement;
class TextField;

// Named styles ("state" classes) of a layout file. A style is a set of
// properties like an element's attributes; "background.hover" is the
// background while the pointer is over the element.
struct StyleSheet {
  std::map<std::string, std::map<std::string, std::string>> byName;
  std::map<std::string, std::map<std::string, std::string>> byKind;  // defaults of a kind
};

// The process-wide theme: PlatformConfig.xml's styles and default font.
StyleSheet& GlobalStyles();
std::string& DefaultFontDescription();

enum class Kind {
  Frame,
  Window,
  Tip,
  Button,
  Text,
  Picture,
  Edit,
  ComboBox,
  ListItem,
  CheckBox,
  Slider,
  StackPanel,
  NativeHost,
  Web,
};
const char* KindName(Kind kind);

// Pointer states for looks.
enum class Pseudo { Normal, Hover, Pressed, Disabled, Focused, Checked };


class Element {
 public:
  explicit Element(Kind kind);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // The node's own COM face.
  virtual IGantryElement* Face() = 0;
  // What callers see: the owner (custom element) when there is one.
  IGantryElement* Outer() { return owner ? owner : Face(); }
  void AddRefFace() { Face()->AddRef(); }
  void ReleaseFace() { Face()->Release(); }

  // The node of a COM element (null for foreign objects, such as a custom
  // element without inner control).
  static Element* From(IUnknown* element);

  Kind kind;
  std::u16string name;
  std::u16string text;
  std::string state;
  std::map<std::string, std::string> attrs;
  Element* parent = nullptr;
  std::vector<Element*> children;  // each holds a reference to the child's holder
  IGantryElement* owner = nullptr;
  // What the parent holds a reference to: the owner (a custom element) when
  // it had one on attaching, else the node's face; null while detached.
  IGantryElement* holder = nullptr;
  bool hidden = false;
  bool enabled = true;
  bool destroyed = false;
  RECT margin{0, 0, 0, 0};
  RECT insets{0, 0, 0, 0};
  LONG width = -1;
  LONG height = -1;
  bool fixed = false;  // placed by SetRect
  RECT fixedRect{0, 0, 0, 0};
  RECT rect{0, 0, 0, 0};  // laid out, window coordinates
  std::shared_ptr<StyleSheet> styles;
  CComPtr<IGantryFont> font;

  std::vector<std::pair<UINT, CComPtr<IGantryEventListener>>> eventListeners;
  std::vector<std::pair<std::u16string, CComPtr<IGantryEventListener>>> namedListeners;
  std::vector<CComPtr<IGantryMessageListener>> messageListeners;
  std::vector<CComPtr<IGantryElementDestroyListener>> destroyListeners;

  // --- tree ---
  Element* Root();
  // The window the element belongs to (its root when that is a window).
  WindowElement* Window();
  Element* Find(const std::u16string& name);
  void Attach(Element* child, size_t index);  // takes a reference
  void Detach(Element* child);                // drops it
  void DestroyTree();
  bool IsAncestorOf(const Element* e) const;

  // --- attributes and looks ---
  void SetAttr(const std::string& name, const std::string& value);
  std::string Attr(const std::string& name) const;
  // The property for drawing, in this order: the state's style with the
  // pseudo suffix, the element's attribute with it, the state's style, the
  // element's attribute, the kind's default style (file, then theme).
  std::string Look(const std::string& prop, Pseudo pseudo = Pseudo::Normal) const;
  // The Pango font description of the element.
  std::string FontDescription() const;

  // --- state ---
  bool EffectiveShown();
  bool EffectiveEnabled();
  // Needs a new layout (and drawing) of the element's window.
  void Changed(bool relayout = true);

  // --- events and messages ---
  HRESULT Fire(UINT id, IOVData* data);
  HRESULT FireInt(UINT id, const char* key, int value);
  HRESULT FireNamed(const std::u16string& name, IOVData* data);
  // The element's own handling of a message (the kind's behaviour).
  virtual void HandleMessage(GantryMessage& m, BOOL* handled);
  // Kind attributes; true when the kind took it.
  virtual bool ApplyKindAttr(const std::string& name, const std::string& value);
  // Can hold the keyboard focus (a click gives it).
  virtual bool Focusable() const { return false; }
  // Tab and Shift+Tab stop here: what a click focuses, buttons, check boxes
  // and links, and an element that asks for it (tabstop="1": a custom
  // control with a window of its own); tabstop="0" keeps one out.
  bool TabStop() const;
  // The text field of an edit box or an editable combo box, else null.
  virtual TextField* AsTextField() { return nullptr; }
  // What the test hook reports of the element besides the common fields
  // (JSON members written as "key":value pairs, each followed by a comma).
  virtual void DumpKind(std::string* json);

 protected:
  virtual void OnDestroy() {}
};

// Delivers a message to its element as input does: pre-listeners from the
// element up to the root, the element's own handling (through its owner's
// IGantryMessageHandler when it has one), then the listeners after. True
// when a pre-listener or the element's handling took it.
bool Deliver(Element* target, GantryMessage& m);

// Space or Enter on a focused control: a click at its centre, delivered as
// the pointer's is.
void ClickByKey(Element* e);

// Tells every element inside top that watches its state (a custom element,
// or one with message listeners) that its shown state may have changed
// through top (a window shown or hidden, an ancestor's hidden flag):
// kAncestorShown with the element's shown state now, depth first.
void TellShownThroughAncestor(Element* top);

// The renderer of a window: a top-level GTK window or a child surface.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void Show(bool show) = 0;
  virtual void BringToFront() = 0;
  // Screen rectangle (screen units).
  virtual void Place(const RECT& screen) = 0;
  virtual void Invalidate() = 0;
  virtual void SetBlocked(bool blocked) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual HWND Handle() = 0;
  // The drawing surface's window.
  virtual HWND Surface() = 0;
  // Native hosts' windows follow their element; null when none.
  virtual HWND NativeWindowOf(Element* host) = 0;
  // Where the drawing surface's top-left corner is on the screen (screen units).
  virtual bool Origin(LONG* x, LONG* y) = 0;
  // Whether the window holds the keyboard focus of the desktop.
  virtual bool Active() { return false; }
  // The keys come to the drawing surface again (from a foreign window inside
  // the window that holds them, such as a secure edit's).
  virtual void TakeKeyboardFocus() {}
  // Whether the window is on the screen (mapped, with its ancestors: under
  // a window manager that comes some time after it was shown).
  virtual bool Viewable() { return true; }
};

class WebElement;

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual std::unique_ptr<WindowPeer> CreatePeer(WindowElement* window) = 0;
  virtual bool DesktopRect(RECT* rect) = 0;
  // Where the pointer is on the screen (pixels); false when not known.
  virtual bool CursorPos(POINT*) { return false; }
  // The page engine of a web control (web_page.h); null when the renderer
  // shows no pages.
  virtual std::unique_ptr<WebPage> CreateWebPage(WebElement*) { return nullptr; }
  // Text fields: the index in |shown| (UTF-16 units) nearest to x (design
  // units from the text's left edge) as the element's font draws it.
  virtual size_t TextIndexAt(Element*, const std::u16string& shown, LONG) { return shown.size(); }
  // The width of a line of text in the element's font (design units).
  virtual double TextWidth(Element*, const std::u16string&) { return 0; }
  // The desktop's clipboard (primary: the primary selection): set its text,
  // or ask for it (done gets null when it holds no text).
  virtual void SetClipboardText(bool, const std::string&) {}
  virtual void RequestClipboardText(bool, std::function<void(const std::string*)> done) { done(nullptr); }
  // The pixels of a system window per screen unit (the display's scale of
  // it), 0 when the window is not known.
  virtual int WindowPixelScale(HWND) { return 0; }
};
void SetRenderer(Renderer* renderer);
Renderer* GetRenderer();

// Every window element alive, in creation order.
const std::vector<WindowElement*>& AllWindows();

// Makes a stock element of a kind (a reference for the caller), or null.
IGantryElement* CreateStockElement(Kind kind);
// The kind of a layout tag ("Button"), false when there is none.
bool KindFromTag(const std::string& tag, Kind* kind);

// UTF conversions.
std::string U8(const std::u16string& s);
std::u16string U16(const std::string& s);
std::u16string U16(LPCWSTR s);
// "l,t,r,b" (or "a" or "h,v") into a rectangle.
bool ParseQuad(const std::string& text, RECT* out);
bool ParseLong(const std::string& text, LONG* out);
bool ParseBool(const std::string& text);
// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text);

}  // namespace gantry
