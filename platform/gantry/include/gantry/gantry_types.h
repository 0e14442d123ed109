// Geometry and window-handle types of the Gantry framework's interface.
// Rectangles are (left, top, right, bottom) with right and bottom outside.
// A window handle (HWND) is the X11 window id of a window when a display is
// open, else a number of the framework's own that names the window.
#pragma once

#include <cstdint>

#include "win/types.h"

struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef tagRECT RECT;

struct tagPOINT {
  LONG x;
  LONG y;
};
typedef tagPOINT POINT;

struct tagSIZE {
  LONG cx;
  LONG cy;
};
typedef tagSIZE SIZE;

// The same declaration as win/shell_folders.h.
struct HWND__;
typedef HWND__* HWND;

// An X11 window id and the handle that carries it.
inline HWND XidToHWnd(unsigned long xid) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(xid)); }
inline unsigned long HWndToXid(HWND hwnd) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd)); }

inline LONG RectWidth(const RECT& r) { return r.right - r.left; }
inline LONG RectHeight(const RECT& r) { return r.bottom - r.top; }
inline bool PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
