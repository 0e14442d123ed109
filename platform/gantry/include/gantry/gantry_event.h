// Gantry's events and window messages.
//
// An element raises events (a number and a property bag or nothing) to the
// listeners registered for that number with the element's
// IGantryEventSupporter; events are what views subscribe to (a click, a
// close request, a changed text). Window messages (GantryMessage) are the
// lower level: pointer and key input, focus, paint, moves; a window's input
// reaches the element under the pointer (or the focused element for keys)
// and its ancestors, whose IGantryMessageListeners see it before (pre) and
// after the element's own handling.
//
// Thread: everything here belongs to the UI thread.
#pragma once

#include "gantry/gantry_types.h"
#include "mainstay/OVData.h"
#include "win/unknown.h"

struct IGantryElement;

// Event numbers.
namespace GantryEvent {
constexpr UINT kLinkClick = 1;            // a text element was clicked (also raises kClick)
constexpr UINT kCloseRequest = 256;       // the user asks to close a window; data: a bag where
                                          // "bCancelClose" = 1 keeps the window open
constexpr UINT kWindowClosed = 257;       // a window has closed (data: "nCode")
constexpr UINT kCheckChanged = 352;       // a check box changed; data: "bChecked" (int 0/1)
constexpr UINT kSelectionChanged = 384;   // a combo box's selection changed; data: "nIndex"
constexpr UINT kItemChosen = 416;         // an item of an editable combo box's list was chosen; "nIndex"
constexpr UINT kComboTextEdited = 417;    // the text of an editable combo box was edited
constexpr UINT kItemDeleteClicked = 419;  // the delete mark of a combo list item; data: "pItem" (object)
constexpr UINT kTextChanged = 448;        // an edit box's text changed
constexpr UINT kEditKey = 453;            // Enter or Tab in an edit box; data: "key" (13 or 9)
constexpr UINT kFocusGained = 457;
constexpr UINT kFocusLost = 458;
constexpr UINT kSliderPosChanged = 1056;  // a slider's position changed; data: "nPos"
constexpr UINT kClick = 4099;             // a click (button down and up on the element)
constexpr UINT kPointerEnter = 4103;
constexpr UINT kPointerLeave = 4104;
}  // namespace GantryEvent

// Message numbers.
namespace GantryMsg {
constexpr UINT kMouseMove = 101;
constexpr UINT kMouseEnter = 102;
constexpr UINT kMouseLeave = 103;
constexpr UINT kLButtonDown = 105;
constexpr UINT kLButtonUp = 106;
constexpr UINT kLButtonDblClk = 107;
constexpr UINT kClick = 109;
constexpr UINT kKeyDown = 203;          // keyCode: a virtual key code (13 Enter, 27 Esc, 37-40 arrows ...)
constexpr UINT kChar = 204;             // keyCode: a Unicode code point typed
constexpr UINT kKeyUp = 205;
constexpr UINT kDrag = 503;             // pointer moved with the left button held
constexpr UINT kPaint = 901;            // value: the renderer's drawing context
constexpr UINT kSetFocus = 1001;        // the element is asked to take the keyboard focus
constexpr UINT kFocusChanged = 1003;    // value: 1 focused, 0 not
constexpr UINT kMoved = 1101;           // the element's rectangle in its window changed
constexpr UINT kSized = 1102;
constexpr UINT kShownChanged = 1108;    // its own hidden flag changed
constexpr UINT kWindowMoved = 1109;     // its window moved on the screen
constexpr UINT kAncestorShown = 1110;   // shown state changed through the window or an ancestor; value: shown now
constexpr UINT kEnabledChanged = 1111;  // its own enabled flag changed
constexpr UINT kAncestorEnabled = 1112; // enabled state changed through an ancestor
}  // namespace GantryMsg

// Modifier bits of GantryMessage::modifiers.
namespace GantryMod {
constexpr UINT kShift = 1;
constexpr UINT kControl = 2;
constexpr UINT kAlt = 4;
constexpr UINT kLeftButton = 8;
constexpr UINT kCapsLock = 16;
}  // namespace GantryMod

// One window message. Pointer positions are in the coordinates of the
// element's window (design units, see gantry_dpi.h).
struct GantryMessage {
  UINT message;             // number (GantryMsg)
  UINT keyCode;             // key messages: virtual key code or code point
  LONG x;                   // pointer messages
  LONG y;
  UINT modifiers;           // GantryMod bits
  INT_PTR value;            // the message's value (focus state, drawing context)
  IGantryElement* element;  // the element the message is for
};

// {5E0B6C3A-1F5D-4C8E-A1B2-7C6D5E4F3A21}
extern const IID IID_IGantryEventListener;
// {5E0B6C3A-1F5D-4C8E-A1B2-7C6D5E4F3A22}
extern const IID IID_IGantryElementDestroyListener;
// {5E0B6C3A-1F5D-4C8E-A1B2-7C6D5E4F3A23}
extern const IID IID_IGantryMessageListener;
// {6CCBBC7B-5C0A-49AA-B199-6733FDCD7DD4}
extern const IID IID_IGantryEventSupporter;
// {85675A56-F6F5-4D26-8334-888FF31DDE43}
extern const IID IID_IGantryMessageSupporter;
// {24A92AD1-D975-4DA9-91B8-9E9DA9EA9C3B}
extern const IID IID_IGantryMessageHandler;

struct IGantryEventListener : IUnknown {
  // An element event; data may be null. The result is the listener's.
  virtual HRESULT OnEvent(UINT eventId, IGantryElement* source, IOVData* data) = 0;
  // A named event (FireNamedEvent).
  virtual HRESULT OnNamedEvent(IGantryElement* source, LPCWSTR name, IOVData* data) = 0;

 protected:
  ~IGantryEventListener() = default;
};

struct IGantryElementDestroyListener : IUnknown {
  // The element is being destroyed (it is still valid during the call).
  virtual HRESULT OnElementDestroy(IGantryElement* element) = 0;

 protected:
  ~IGantryElementDestroyListener() = default;
};

struct IGantryMessageListener : IUnknown {
  // Before the element handles the message; *handled = TRUE stops it there.
  virtual HRESULT OnPreMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) = 0;
  // After the element handled it.
  virtual HRESULT OnMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) = 0;

 protected:
  ~IGantryMessageListener() = default;
};

// Every element answers these. Listeners are held by reference while
// registered; adding one twice for the same number keeps one registration.
struct IGantryEventSupporter : IUnknown {
  virtual HRESULT AddEventListener(UINT eventId, IGantryEventListener* listener) = 0;
  // S_FALSE when that registration did not exist.
  virtual HRESULT RemoveEventListener(UINT eventId, IGantryEventListener* listener) = 0;
  // Every registration of the listener on this element.
  virtual HRESULT RemoveAllEventListeners(IGantryEventListener* listener) = 0;
  // Calls the listeners of the number in registration order (a listener
  // removed during the call is not called afterwards). S_FALSE when none.
  virtual HRESULT FireEvent(UINT eventId, IOVData* data) = 0;
  virtual HRESULT AddNamedEventListener(LPCWSTR name, IGantryEventListener* listener) = 0;
  virtual HRESULT RemoveNamedEventListener(LPCWSTR name, IGantryEventListener* listener) = 0;
  virtual HRESULT FireNamedEvent(LPCWSTR name, IOVData* data) = 0;

 protected:
  ~IGantryEventSupporter() = default;
};

struct IGantryMessageSupporter : IUnknown {
  virtual HRESULT AddMessageListener(IGantryMessageListener* listener) = 0;
  virtual HRESULT RemoveMessageListener(IGantryMessageListener* listener) = 0;
  virtual HRESULT RemoveAllMessageListeners() = 0;
  // Delivers a message to this element as input would (pre-listeners of the
  // element and its ancestors, the element's handling, the listeners after).
  virtual HRESULT SendGantryMessage(GantryMessage* message) = 0;

 protected:
  ~IGantryMessageSupporter() = default;
};

// The element's own handling of its messages. A custom element that
// implements it receives the messages of its inner element first.
struct IGantryMessageHandler : IUnknown {
  virtual HRESULT OnMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) = 0;

 protected:
  ~IGantryMessageHandler() = default;
};
