// How a window message of the Windows calls (PostMessageA, SendMessageA,
// EnableWindow's WM_ENABLE) reaches a window here: as an X11 ClientMessage
// of the type kWindowMessageAtom sent to the window, format 32, with
// data.l[0] the message number, data.l[1] wParam and data.l[2] lParam. The
// X server hands such an event only to the client that made the window,
// which reads it from its own event queue (asynchronously, in order).
//
// Shared by the sender (win_window.h) and the secure edit module, which
// receives them.
#pragma once

constexpr const char* kWindowMessageAtom = "_CIRROLA_WINDOW_MESSAGE";
// The message EnableWindow sends: wParam 1 enabled, 0 disabled.
constexpr unsigned kWM_ENABLE = 0x000A;
