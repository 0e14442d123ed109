#include "x11_native.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace X11Native {

namespace {

// Errors of a window that has just gone (libvlc's, say) are no reason to end.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Display* Connection() {
  static Display* display = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    display = XOpenDisplay(nullptr);
  }
  return display;
}

Window Xid(HWND window) { return static_cast<Window>(HWndToXid(window)); }

// Runs an operation with window errors ignored, and makes it happen now.
template <class F>
void Run(F f) {
  Display* d = Connection();
  if (!d) return;
  XErrorHandler old = XSetErrorHandler(IgnoreErrors);
  f(d);
  XSync(d, False);
  XSetErrorHandler(old);
}

// An empty input shape: the pointer passes through the window to what lies
// below it (nothing without the shape extension).
void TakeOutOfPointerInput(Display* d, Window w) {
  int event = 0, error = 0;
  if (!XShapeQueryExtension(d, &event, &error)) return;
  XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

}  // namespace

std::vector<HWND> ChildWindows(HWND window) {
  std::vector<HWND> out;
  if (!window) return out;
  Run([&](Display* d) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, Xid(window), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) out.push_back(XidToHWnd(children[i]));
      if (children) XFree(children);
    }
  });
  return out;
}

void PassPointerThrough(HWND window) {
  if (!window) return;
  Run([&](Display* d) { TakeOutOfPointerInput(d, Xid(window)); });
}

void SetPointerHidden(HWND window, bool hidden) {
  if (!window) return;
  Run([&](Display* d) {
    if (!hidden) {
      XUndefineCursor(d, Xid(window));
      return;
    }
    static const char empty[8] = {0};
    Pixmap blank = XCreateBitmapFromData(d, Xid(window), empty, 8, 8);
    XColor black = {};
    Cursor cursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XDefineCursor(d, Xid(window), cursor);
    XFreeCursor(d, cursor);
    XFreePixmap(d, blank);
  });
}

void HideChildWindows(HWND window) {
  if (!window) return;
  Run([&](Display* d) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, Xid(window), &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) XUnmapWindow(d, children[i]);
    if (children) XFree(children);
  });
  PaintBlack(window);
}

void PaintBlack(HWND window) {
  if (!window) return;
  Run([&](Display* d) {
    // The window has no background of the server's (its toolkit draws it):
    // what was drawn into it stays on the screen until it is drawn over.
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, Xid(window), &a)) return;
    GC gc = XCreateGC(d, Xid(window), 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    XFillRectangle(d, Xid(window), gc, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
    XFreeGC(d, gc);
  });
}

HWND MakeCover(HWND parent) {
  if (!parent) return nullptr;
  Window cover = 0;
  Run([&](Display* d) {
    const unsigned long black = BlackPixel(d, DefaultScreen(d));
    // Larger than any screen: the parent clips it to its own size.
    cover = XCreateSimpleWindow(d, Xid(parent), 0, 0, 8192, 8192, 0, black, black);
    if (cover) TakeOutOfPointerInput(d, cover);
  });
  return cover ? XidToHWnd(cover) : nullptr;
}

void ShowCover(HWND cover, bool shown) {
  if (!cover) return;
  Run([&](Display* d) {
    if (shown) {
      XMapRaised(d, Xid(cover));
    } else {
      XUnmapWindow(d, Xid(cover));
    }
  });
}

namespace {

// Calls take(pixel, x, y, width, height) for five rows and seven columns of
// the window's pixels (of its width and height), away from the top and the
// bottom (where the player's panels lie over the picture); false when the
// window cannot be looked at.
template <typename F>
bool SamplePicture(HWND window, F take) {
  bool looked = false;
  if (!window) return false;
  Run([&](Display* d) {
    const Window w = Xid(window);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0) return;
    auto strip = [&](int x, int y, int width, int height) {
      XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
      if (!img) return;
      for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) take(XGetPixel(img, i, j), x + i, y + j, a.width, a.height);
      }
      XDestroyImage(img);
    };
    for (int k = 2; k <= 6; ++k) strip(0, a.height * k / 8, a.width, 1);
    for (int k = 1; k <= 7; ++k) strip(a.width * k / 8, a.height / 5, 1, a.height * 3 / 5);
    looked = true;
  });
  return looked;
}

// The middle left out by PictureBlack and PictureDigest(window, true).
bool InMiddle(int x, int y, int width, int height) {
  return std::abs(x - width / 2) < 60 && std::abs(y - height / 2) < 80;
}

}  // namespace

uint64_t PictureDigest(HWND window, bool withoutMiddle) {
  // FNV-1a over the pixels.
  uint64_t h = 1469598103934665603ull;
  if (!SamplePicture(window, [&](unsigned long pixel, int x, int y, int width, int height) {
        if (withoutMiddle && InMiddle(x, y, width, height)) return;
        h ^= pixel;
        h *= 1099511628211ull;
      }))
    return 0;
  return h ? h : 1;
}

bool PictureBlack(HWND window) {
  bool black = true;
  // Near black in each colour (a video's black is not always 0); the middle
  // is left out, where the loading animation and its percentage show.
  return SamplePicture(window, [&](unsigned long pixel, int x, int y, int width, int height) {
           if (InMiddle(x, y, width, height)) return;
           black = black && (pixel & 0xff) < 32 && ((pixel >> 8) & 0xff) < 32 && ((pixel >> 16) & 0xff) < 32;
         }) &&
         black;
}

}  // namespace X11Native
