// Gantry's element model: element trees built from xtml layouts (see
// README.md for the format), looked up by name and reached by kind through
// QueryInterface.
//
//   IGantryElement   every element: tree, name, attributes, state (a style
//                    class), hidden and enabled flags, rectangle, margins,
//                    size, text, font, batches, destroy listeners
//   IGantryFrame     every element too: windows (host, container, control),
//                    insets, shown and enabled queries
//   IGantryControl   every element too: keyboard focus
//   kinds            IGantryButton, IGantryCheckBox, IGantryText,
//                    IGantryPicture, IGantryEdit, IGantryComboBox,
//                    IGantryListItem, IGantrySlider, IGantryStackPanel,
//                    IGantryNativeHost (an own system window, for a video
//                    or a foreign edit); a root window also answers
//                    IGantryWindow (gantry_window.h), the web control
//                    IGantryWebControl (gantry_web.h)
//
// Every element also answers IGantryEventSupporter, IGantryMessageSupporter
// and IGantryCalcSizeSupporter.
//
// Coordinates: an element's rectangle is in its window's coordinates; a root
// window element's rectangle is the window's place on the screen. Both are
// design units (96 DPI) unless a CDPIScaleIgnoreHelper lives (gantry_dpi.h).
//
// Thread: the UI thread. Reference counts are atomic.
#pragma once

#include "gantry/gantry_event.h"
#include "gantry/gantry_static.h"
#include "gantry/gantry_types.h"
#include "mainstay/OVData.h"
#include "win/bstr.h"
#include "win/unknown.h"

// {A1767715-E4D9-464D-B62A-57142C58B9EE}
extern const IID IID_IGantryElement;
// {A5DFF81A-B003-4967-A286-87EB38041C7C}
extern const IID IID_IGantryFrame;
// {0BFBD0C8-507B-46DC-BC8C-D68AF3BAF298}
extern const IID IID_IGantryControl;
extern const IID IID_IGantryButton;
extern const IID IID_IGantryCheckBox;
extern const IID IID_IGantryText;
extern const IID IID_IGantryPicture;
extern const IID IID_IGantryEdit;
extern const IID IID_IGantryComboBox;
// {52597663-A284-47DD-A07F-FA8153B88930}: a list item, class and interface id alike.
extern const IID IID_IGantryListItem;
extern const CLSID CLSID_GantryListItem;
extern const IID IID_IGantrySlider;
extern const IID IID_IGantryStackPanel;
extern const IID IID_IGantryNativeHost;
// {208308FE-CD22-4420-BF71-80396E326181}: a font, class and interface id alike.
extern const IID IID_IGantryFont;
extern const CLSID CLSID_GantryFont;
// {40C0A0B4-33E3-4091-AE36-918F9C09E350}: a picture's image, class and interface id alike.
extern const IID IID_IGantryImage;
extern const CLSID CLSID_GantryImage;

// The framework's own node behind an element. QueryInterface with this id
// hands out the node without a reference; custom elements (gantry_custom.h)
// answer with their inner element's node. Only the framework reads it.
extern const IID IID_IGantryElementNode;

struct IGantryElementDestroyListener;

// A font: a face, a size in points and a weight (400 normal, 700 bold).
struct IGantryFont : IUnknown {
  virtual HRESULT SetFace(LPCWSTR face) = 0;
  virtual HRESULT GetFace(BSTR* face) = 0;
  virtual HRESULT SetSize(float points) = 0;
  virtual float GetSize() = 0;
  virtual HRESULT SetWeight(LONG weight) = 0;
  virtual LONG GetWeight() = 0;

 protected:
  ~IGantryFont() = default;
};

// An image for a picture: encoded bytes (PNG, JPEG, GIF, BMP, ICO) or a file
// of Mainstay's file system ("platformtheme:..."). Decoded when drawn.
struct IGantryImage : IUnknown {
  virtual HRESULT LoadFromBuffer(IOVBuffer* buffer) = 0;
  virtual HRESULT LoadFromFile(LPCWSTR path) = 0;
  // The encoded bytes (a new reference; null when empty).
  virtual HRESULT GetBuffer(IOVBuffer** buffer) = 0;

 protected:
  ~IGantryImage() = default;
};

struct IGantryElement : IUnknown {
  // --- life and tree ---
  // Takes the element into the tree: appended to parent (null: a stand-alone
  // tree), then the attributes applied. E_UNEXPECTED after Destroy.
  virtual HRESULT Create(IGantryElement* parent, IOVData* attributes) = 0;
  // Takes the element and its descendants out of their tree: destroy
  // listeners are told (descendants first), event and message listeners
  // dropped, the element leaves its parent. Later calls do nothing.
  virtual HRESULT Destroy() = 0;
  // The take-down of a top-level tree: closes the element's window when it
  // is a root window, then Destroy.
  virtual HRESULT Unload() = 0;
  virtual BOOL IsDestroyed() = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT SetName(LPCWSTR name) = 0;
  // The kind's name: "Window", "Frame", "Button", "Text", "Edit" ...
  virtual HRESULT GetKind(BSTR* kind) = 0;
  virtual HRESULT GetParent(IGantryElement** parent) = 0;
  // The top of the element's tree (the window element of a window).
  virtual HRESULT GetRootElement(IGantryElement** root) = 0;
  virtual UINT GetChildCount() = 0;
  virtual HRESULT GetChild(UINT index, IGantryElement** child) = 0;
  // The first descendant (depth first, document order) with that name;
  // S_FALSE and null when there is none.
  virtual HRESULT FindElement(LPCWSTR name, IGantryElement** element) = 0;
  // Moves the child here from wherever it was.
  virtual HRESULT AppendChild(IGantryElement* child) = 0;
  virtual HRESULT InsertChild(UINT index, IGantryElement* child) = 0;
  // Takes the child out of this element (it is not destroyed).
  virtual HRESULT RemoveChild(IGantryElement* child) = 0;
  // Destroys every child.
  virtual HRESULT RemoveAllChildren() = 0;
  // A custom element that wraps this one: lookups, events and the message
  // handling go through it (TGantryCustomElement). Not a reference.
  virtual HRESULT SetOwnerElement(IGantryElement* owner) = 0;
  virtual HRESULT GetOwnerElement(IGantryElement** owner) = 0;

  // --- attributes and looks ---
  // Every item of the bag as an attribute (texts; numbers as decimal text;
  // a nested bag "properties" applied the same way). S_FALSE for null.
  virtual HRESULT SetAttributes(IOVData* attributes) = 0;
  virtual HRESULT SetAttribute(LPCWSTR name, LPCWSTR value) = 0;
  // S_FALSE and an empty text when the attribute is not set.
  virtual HRESULT GetAttribute(LPCWSTR name, BSTR* value) = 0;
  // Makes the named style class the element's state (replacing the previous
  // one); an empty name clears it.
  virtual HRESULT ApplyState(LPCWSTR state) = 0;
  virtual HRESULT GetState(BSTR* state) = 0;
  // 1 hides the element (and its descendants), 0 shows it.
  virtual HRESULT SetHidden(BOOL hidden) = 0;
  virtual BOOL GetHidden() = 0;
  virtual HRESULT SetEnabled(BOOL enabled) = 0;
  virtual BOOL GetEnabled() = 0;
  virtual HRESULT SetText(LPCWSTR text) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;
  virtual HRESULT SetFont(IGantryFont* font) = 0;
  // The font set with SetFont or the "font" attribute (a new object).
  virtual HRESULT GetFont(IGantryFont** font) = 0;
  // The element's background image ("image" attribute); a picture's image.
  virtual HRESULT SetImage(LPCWSTR path) = 0;

  // --- geometry ---
  virtual HRESULT GetRect(RECT* rect) = 0;
  // Places the element at a fixed rectangle (in its parent's layout).
  virtual HRESULT SetRect(const RECT* rect) = 0;
  // The rectangle on the screen.
  virtual HRESULT GetScreenRect(RECT* rect) = 0;
  virtual HRESULT SetMargin(const RECT* margin) = 0;
  virtual HRESULT GetMargin(RECT* margin) = 0;
  // Width and height; -1 lets the layout decide.
  virtual HRESULT SetSize(LONG cx, LONG cy) = 0;
  virtual HRESULT GetSize(SIZE* size) = 0;

  // --- batches and listeners ---
  // Changes between Begin and End are laid out and drawn once, at the
  // outermost End.
  virtual HRESULT BeginUpdate() = 0;
  virtual HRESULT EndUpdate() = 0;
  virtual HRESULT AddDestroyListener(IGantryElementDestroyListener* listener) = 0;
  virtual HRESULT RemoveDestroyListener(IGantryElementDestroyListener* listener) = 0;

 protected:
  ~IGantryElement() = default;
};

struct IGantryFrame : IGantryElement {
  // The system window of the element's window (the top-level window).
  virtual HRESULT GetHostWindow(HWND* hwnd) = 0;
  // The system window the element is drawn in: the nearest native host
  // above it, else its window's drawing surface. A foreign child window
  // placed at the element's rectangle goes in there; with a renderer on a
  // display the surface is made here if the window has not shown yet. It
  // lasts until the window closes (CloseWindow) or is destroyed.
  virtual HRESULT GetContainerWindow(HWND* hwnd) = 0;
  // The element's own system window (a native host's); else its container.
  virtual HRESULT GetControlWindow(HWND* hwnd) = 0;
  // Inner padding (left, top, right, bottom).
  virtual HRESULT SetInsets(const RECT* insets) = 0;
  virtual HRESULT GetInsets(RECT* insets) = 0;
  // Shown: neither the element nor an ancestor is hidden, and its window is
  // visible (stand-alone trees count as visible). Enabled: neither the
  // element nor an ancestor is disabled.
  virtual BOOL IsShown() = 0;
  virtual BOOL IsEnabled() = 0;

 protected:
  ~IGantryFrame() = default;
};

struct IGantryControl : IGantryFrame {
  // Gives the element its window's keyboard focus (shown, enabled elements
  // only: E_FAIL otherwise).
  virtual HRESULT SetFocus() = 0;
  virtual BOOL HasFocus() = 0;

 protected:
  ~IGantryControl() = default;
};

struct IGantryButton : IGantryControl {
 protected:
  ~IGantryButton() = default;
};

struct IGantryText : IGantryControl {
 protected:
  ~IGantryText() = default;
};

struct IGantryStackPanel : IGantryControl {
 protected:
  ~IGantryStackPanel() = default;
};

struct IGantryCheckBox : IGantryControl {
  virtual HRESULT SetCheck(BOOL checked) = 0;  // raises no event
  virtual BOOL GetCheck() = 0;

 protected:
  ~IGantryCheckBox() = default;
};

struct IGantryPicture : IGantryControl {
  // Null clears the image.
  virtual HRESULT SetImageObject(IGantryImage* image) = 0;
  virtual HRESULT GetImageObject(IGantryImage** image) = 0;

 protected:
  ~IGantryPicture() = default;
};

struct IGantryEdit : IGantryControl {
  // A password edit shows bullets and never hands its text to a tree dump.
  virtual HRESULT SetPassword(BOOL password) = 0;
  virtual BOOL IsPassword() = 0;
  virtual HRESULT SetCueText(LPCWSTR text) = 0;
  // 0: no limit.
  virtual HRESULT SetLimitLength(LONG count) = 0;
  virtual HRESULT SetReadOnly(BOOL readOnly) = 0;

 protected:
  ~IGantryEdit() = default;
};

// An item of a combo box's list: a text and a second text.
struct IGantryListItem : IGantryControl {
  virtual HRESULT SetSubText(LPCWSTR text) = 0;
  virtual HRESULT GetSubText(BSTR* text) = 0;

 protected:
  ~IGantryListItem() = default;
};

// A combo box: a text (editable with the attribute editable="1") and a list
// of IGantryListItem elements shown below it when it drops down.
struct IGantryComboBox : IGantryControl {
  // Appends an item (an IGantryListItem); the combo box holds it.
  virtual HRESULT AddItem(IGantryElement* item) = 0;
  virtual HRESULT RemoveItem(IGantryElement* item) = 0;
  virtual HRESULT RemoveAllItems() = 0;
  virtual UINT GetItemCount() = 0;
  virtual HRESULT GetItem(UINT index, IGantryElement** item) = 0;
  // -1 clears the selection; the text becomes the item's text. Raises no event.
  virtual HRESULT SetCurSel(LONG index) = 0;
  virtual LONG GetCurSel() = 0;
  // Drop-down settings: 0 the arrow is shown, 1 the list drops down, 2 the
  // items show a delete mark. Each 1 (on) or 0 (off).
  virtual HRESULT SetDropDownOption(UINT option, LONG value) = 0;
  virtual LONG GetDropDownOption(UINT option) = 0;
  virtual BOOL IsDroppedDown() = 0;
  virtual HRESULT ShowDropDown(BOOL show) = 0;

 protected:
  ~IGantryComboBox() = default;
};

struct IGantrySlider : IGantryControl {
  virtual HRESULT SetRange(LONG minimum, LONG maximum) = 0;
  virtual HRESULT GetRange(LONG* minimum, LONG* maximum) = 0;
  // Clamped to the range; raises no event.
  virtual HRESULT SetPos(LONG pos) = 0;
  virtual LONG GetPos() = 0;

 protected:
  ~IGantrySlider() = default;
};

// An element with a system window of its own at its rectangle, into which
// another component draws (a video output, a foreign edit window).
struct IGantryNativeHost : IGantryControl {
  // The window; null before the element's window is shown on a display.
  virtual HRESULT GetNativeWindow(HWND* hwnd) = 0;

 protected:
  ~IGantryNativeHost() = default;
};
