// The Windows window calls the password control makes, over X11:
//   PostMessageA / SendMessageA / EnableWindow   a message to a window, as
//       window_message.h describes; SendMessageA cannot wait for the
//       receiver here (the window may belong to another connection), so it
//       delivers like PostMessageA and answers 0
//   IsCapsLockOn                                 the toggle bit of VK_CAPITAL
//       of GetKeyboardState: the X keyboard's locked Lock modifier
//   LoadLibraryA                                 a library by its UTF-8 path
// The calls use an X connection of their own, opened on first use from
// $DISPLAY; without a display they fail (FALSE, or caps lock off).
//
// Thread: the UI thread.
#pragma once

#include "win/module.h"
#include "win/types.h"

struct HWND__;
typedef HWND__* HWND;

namespace PwdWin {

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LPARAM SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND window, BOOL enable);
// TRUE when Caps Lock is on; FALSE also when the keyboard cannot be read.
BOOL IsCapsLockOn(BOOL* readable = nullptr);
HMODULE LoadLibraryA(LPCSTR path);

}  // namespace PwdWin
