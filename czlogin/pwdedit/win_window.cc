/*
 * Turns window calls into X11 client messages and reads the Caps Lock state from the server. The
 * posting, sending and enabling calls all go through Deliver, which shares one lazily opened
 * connection with the Caps Lock query. Nothing here locks that connection.
 */
#include "czlogin/pwdedit/win_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "czlogin/pwdedit/window_message.h"
#include "win/utf.h"

namespace PwdWin {
namespace {

// The connection of these calls (XCB: its errors come back to the caller
// instead of going to a process-wide handler that the GUI toolkit owns).
struct XConnection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t messageAtom = 0;
};

// Returns the shared connection, or null when none can be had. The static record is filled only
// after the screen and the atom are known, so a failed attempt leaves it empty and the next call
// tries again.
XConnection* Connection() {
  static XConnection x;
  if (x.c && xcb_connection_has_error(x.c)) {
    // The server went away (a test's display ended): connect afresh.
    xcb_disconnect(x.c);
    // Without this reset, a failed reconnect would leave the freed connection here for the next
    // call to use.
    x = XConnection();
  }
  if (x.c) return &x;
  if (!std::getenv("DISPLAY")) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    // A failed connect still yields an object, which must be released.
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For display ":1.1" the screen number is 1, so one step is taken; rem reaches 0 when the server
  // has no such screen.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kWindowMessageAtom)), kWindowMessageAtom), nullptr);
  if (!atom) {
    xcb_disconnect(c);
    return nullptr;
  }
  x.c = c;
  x.root = it.data->root;
  x.messageAtom = atom->atom;
  free(atom);
  return &x;
}

BOOL Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The handle carries the X window id itself and is never dereferenced.
  const uint32_t target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  if (!target) return FALSE;
  XConnection* x = Connection();
  if (!x) return FALSE;
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = target;
  ev.type = x->messageAtom;
  ev.data.data32[0] = message;
  ev.data.data32[1] = static_cast<uint32_t>(wParam);
  ev.data.data32[2] = static_cast<uint32_t>(lParam);
  // An empty event mask: the server hands the event to the window's maker.
  xcb_void_cookie_t cookie =
      xcb_send_event_checked(x->c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  // Waits for the server's verdict, so a window that no longer exists gives FALSE; TRUE does not
  // mean the receiver has handled the message.
  xcb_generic_error_t* error = xcb_request_check(x->c, cookie);
  if (error) {
    free(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Deliver(window, message, wParam, lParam);
}

LPARAM SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Deliver(window, message, wParam, lParam);
  return 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  return Deliver(window, kWM_ENABLE, enable ? 1 : 0, 0);
}

// The optional readable flag tells a lock that is off from a failed query, since both return
// FALSE.
BOOL IsCapsLockOn(BOOL* readable) {
  if (readable) *readable = FALSE;
  XConnection* x = Connection();
  if (!x) return FALSE;
  // The pointer reply also carries the current modifier mask, so no key event or focus is needed.
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(x->c, xcb_query_pointer(x->c, x->root), nullptr);
  if (!reply) return FALSE;
  const BOOL on = (reply->mask & XCB_MOD_MASK_LOCK) ? TRUE : FALSE;
  free(reply);
  if (readable) *readable = TRUE;
  return on;
}

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path) return nullptr;
  const std::u16string wide = Utf8ToUtf16(path);
  return LoadLibraryW(wide.c_str());
}

}  // namespace PwdWin
