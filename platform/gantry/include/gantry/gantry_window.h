// Root windows: the window interface of a layout's window element, and the
// tip window.
//
// A window is an element tree whose root is a "Window" element. Shown on a
// display it is a top-level GTK window (or, with child="1" and a parent
// window, a child surface inside the parent window); without a display the
// window exists only in the model, and everything but drawing works the
// same (tests drive views that way).
//
// Thread: the UI thread; modal runs iterate that thread's GLib main
// context, so tasks posted to Corekit's UI loop keep running.
#pragma once

#include "gantry/gantry_element.h"

// {5EF9D731-6286-480C-9084-7EED19371A70}
extern const IID IID_IGantryWindow;
// {22558A5E-1F6A-4FCF-916F-AF7F5CF6D745}: the tip window, class id; its interface is IGantryTip.
extern const CLSID CLSID_GantryTip;
extern const IID IID_IGantryTip;

// Show commands (the window show commands).
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

struct IGantryWindow : IUnknown {
  // Made once before a window is first shown normally: lays it out and
  // places it (centred over its owner, else on the screen, unless the
  // layout gives x and y).
  virtual HRESULT Prepare() = 0;
  // Shows (1, 5) or hides (0) the window. owner: the window it belongs to
  // (stays above it), or null. modal TRUE shows it and runs it modally (as
  // DoModal) before returning.
  virtual HRESULT ShowWindow(int command, BOOL modal, HWND owner) = 0;
  virtual HRESULT BringToFront() = 0;
  // Shows the window and runs a nested loop of the thread's GLib main
  // context until the window closes; the owner (if any) takes no input
  // meanwhile. *result gets the code given to CloseWindow.
  // E_UNEXPECTED when the window is already in a modal run.
  virtual HRESULT DoModal(int flags, INT_PTR* result) = 0;
  // Closes the window (hides it, ends its modal run with the code, raises
  // GantryEvent::kWindowClosed); it can be shown again. Closing asks no
  // listener: *cancelled (optional) is always FALSE here; a close request of
  // the user goes through GantryEvent::kCloseRequest first.
  virtual HRESULT CloseWindow(INT_PTR code, BOOL* cancelled) = 0;
  // Raises the close request as the window's close button does: the window
  // closes unless a listener sets "bCancelClose" to 1.
  virtual HRESULT RequestClose(BOOL* cancelled) = 0;
  virtual BOOL IsWindowVisible() = 0;
  virtual BOOL IsInModalLoop() = 0;
  // The system window: the X11 window id on a display, else a handle of
  // the framework's own.
  virtual HRESULT GetHWND(HWND* hwnd) = 0;

 protected:
  ~IGantryWindow() = default;
};

// A small undecorated window that points at an element and lets pointer
// input through. Create(target, attributes) attaches it to the target's
// window; SetText gives its text; ShowWindow shows it.
struct IGantryTip : IUnknown {
  // Which corner of the tip sits at its position: "TOPLEFT", "TOPRIGHT",
  // "BOTTOMLEFT", "BOTTOMRIGHT".
  virtual HRESULT SetAnchor(LPCWSTR anchor) = 0;
  // The position in the coordinates of the target's window.
  virtual HRESULT SetPosition(LONG x, LONG y) = 0;

 protected:
  ~IGantryTip() = default;
};

namespace Util {
namespace Gantry {
// The window of an HWND that this process made, with a reference; null
// when none.
HRESULT FindWindowByHWND(HWND hwnd, IGantryElement** window);
// The screen's work area (the display's monitor, else a 1920 x 1080 one).
HRESULT GetDesktopRect(RECT* rect);
// Where the pointer is on the screen, in the units of GetScreenRect (design
// units; screen units under CDPIScaleIgnoreHelper). E_FAIL when there is no
// display to ask.
HRESULT GetCursorPos(POINT* point);
}  // namespace Gantry
}  // namespace Util
