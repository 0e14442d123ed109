/*
 * Puts a borderless X11 window over another window's area and paints a fixed grey and white
 * pattern in it. PrepareSubWindow() connects through RegisterClass() on first use, reads the
 * target's geometry, creates and maps the window, and stores its id in window_ only if no X error
 * came back. DispatchPending() passes Expose events to SubWindowProc(), which repaints. A lost
 * server sets connection_lost_, which blocks further starts until CloseConnection() resets the
 * state.
 */
#include "sub_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace cirrola {
namespace {

// Collects the X errors of the requests made while it lives, instead of the
// process-wide handler (whose default ends the process); the previous handler
// is put back afterwards.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    // Lets errors of earlier requests reach the handler that was in place for them, so code_
    // covers only what follows.
    XSync(display_, False);
    code_ = 0;
    previous_ = XSetErrorHandler(&XErrorTrap::Handler);
  }
  ~XErrorTrap() { Finish(); }
  // The first error code seen, 0 when none.
  int Finish() {
    if (!finished_) {
      // X reports errors asynchronously. The round trip brings in those still under way while this
      // handler is installed; restoring the old one first would send them there.
      XSync(display_, False);
      XSetErrorHandler(previous_);
      finished_ = true;
    }
    return code_;
  }

 private:
  static int Handler(Display*, XErrorEvent* error) {
    if (code_ == 0) code_ = error->error_code;
    return 0;
  }

  // Static because Xlib passes the handler no user pointer. Each new trap resets it, so one trap
  // has to be finished before the next begins.
  static int code_;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  bool finished_ = false;
};
int XErrorTrap::code_ = 0;

unsigned long PixelOf(Display* display, uint32_t rgb) {
  XColor color{};
  // X takes 16 bits per channel; multiplying by 0x101 repeats the byte, so 0xE6 becomes 0xE6E6 and
  // 0xFF becomes the full 0xFFFF.
  color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  color.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &color))
    return color.pixel;
  // With no colour to allocate, kWhite falls back to the screen's white and other colours, kGrey
  // included, to its black.
  return rgb == SubWindow::kWhite ? WhitePixel(display, DefaultScreen(display))
                                  : BlackPixel(display, DefaultScreen(display));
}

void SetAtomProperty(Display* display, Window window, const char* name, const char* value) {
  Atom property = XInternAtom(display, name, False);
  Atom atom = XInternAtom(display, value, False);
  XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom), 1);
}

}  // namespace

const char SubWindow::kClassName[] = "{25B272A5-1955-466C-9A2B-9633ABFE4463}";
const char SubWindow::kTitle[] = "electron-subWindow";

SubWindow::SubWindow(LogCallback log) : log_(std::move(log)) {}

int SubWindow::ConnectionFd() const { return display_ ? ConnectionNumber(display_) : -1; }

bool SubWindow::RegisterClass() {
  if (class_registered_) return true;
  if (!display_) display_ = XOpenDisplay(nullptr);
  if (!display_) {
    log_("[WARNING] placeholder window: cannot open the X display");
    return false;
  }
  // A lost server ends this connection, not the process: the handlers return
  // for this display; the process-wide one still serves every other display.
  XSetIOErrorExitHandler(display_, &SubWindow::OnConnectionLost, this);
  static SubWindow* owner = nullptr;
  static XIOErrorHandler previous = nullptr;
  // Installed once: a second XSetIOErrorHandler() would return this same lambda as previous, and
  // it would then call itself without end for other displays.
  if (!owner) {
    previous = XSetIOErrorHandler([](Display* display) -> int {
      if (owner && display == owner->display_) return 0;
      return previous ? previous(display) : 0;
    });
  }
  owner = this;
  grey_pixel_ = PixelOf(display_, kGrey);
  white_pixel_ = PixelOf(display_, kWhite);
  class_registered_ = true;
  return true;
}

void SubWindow::PrepareSubWindow(uint64_t target) {
  if (connection_lost_) return;
  if (window_ != 0) return;  // one placeholder at a time
  if (!RegisterClass()) return;

  Window target_window = static_cast<Window>(target);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  {
    XErrorTrap trap(display_);
    Status got = target_window != 0 && XGetWindowAttributes(display_, target_window, &attributes);
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the target's own corner (0, 0) yields the place on the root window, where
    // the placeholder is created.
    if (got)
      got = XTranslateCoordinates(display_, target_window, attributes.root, 0, 0, &x, &y, &child);
    if (trap.Finish() != 0 || !got) {
      log_("[WARNING] placeholder window: the target is no window");
      // The round trips may already have moved events from the socket into Xlib's queue. The
      // descriptor does not turn readable for those, so they are handled before returning.
      DispatchPending();
      return;
    }
  }
  width_ = std::max(attributes.width, 1);
  height_ = std::max(attributes.height, 1);

  XErrorTrap trap(display_);
  XSetWindowAttributes set{};
  set.background_pixel = white_pixel_;
  set.event_mask = ExposureMask;
  Window window = XCreateWindow(display_, attributes.root, x, y, width_, height_, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &set);
  if (window != 0) {
    XStoreName(display_, window, kTitle);
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle), sizeof kTitle - 1);
    XClassHint class_hint;
    class_hint.res_name = const_cast<char*>(kClassName);
    class_hint.res_class = const_cast<char*>(kClassName);
    XSetClassHint(display_, window, &class_hint);
    // A tool window: no taskbar button, no title bar, placed where asked.
    SetAtomProperty(display_, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY");
    SetAtomProperty(display_, window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
    // Xlib expects format 32 data as an array of long, even where long has 64 bits.
    long motif_hints[5] = {2 /* decorations field set */, 0, 0 /* no decorations */, 0, 0};
    Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display_, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif_hints), 5);
    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = width_;
    size_hints.height = height_;
    XSetWMNormalHints(display_, window, &size_hints);
    XMapRaised(display_, window);
  }
  // XCreateWindow() hands out an id before the server has answered, so a nonzero window proves
  // nothing until this sync has collected the errors.
  int error = trap.Finish();
  if (window == 0 || error != 0) {
    if (window != 0) {
      // The failing code is already copied to error; this trap clears the shared code_. It also
      // absorbs the BadWindow that comes when the window was never created.
      XErrorTrap cleanup(display_);
      XDestroyWindow(display_, window);
    }
    std::printf("err%d", error);
    std::fflush(stdout);
    DispatchPending();
    return;
  }
  window_ = window;
  DispatchPending();
}

void SubWindow::CloseSubWindow() {
  if (window_ == 0 || connection_lost_) return;
  {
    XErrorTrap trap(display_);
    XUnmapWindow(display_, static_cast<Window>(window_));
    XDestroyWindow(display_, static_cast<Window>(window_));
  }
  window_ = 0;
  DispatchPending();
}

void SubWindow::OnConnectionLost(Display*, void* self) {
  static_cast<SubWindow*>(self)->connection_lost_ = true;
}

void SubWindow::CloseConnection() {
  if (!display_) return;
  XCloseDisplay(display_);
  display_ = nullptr;
  class_registered_ = false;
  connection_lost_ = false;
  window_ = 0;
}

void SubWindow::DispatchPending() {
  if (!display_) return;
  while (!connection_lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Exposures of a placeholder destroyed meanwhile can still be queued under its old id; they
    // are dropped here.
    if (window_ != 0 && event.xany.window == static_cast<Window>(window_)) SubWindowProc(event);
  }
}

void SubWindow::SubWindowProc(const XEvent& event) {
  // The last of a series of exposures repaints the whole pattern, which is
  // laid out from the window's corner, not from the exposed part.
  if (event.type == Expose && event.xexpose.count == 0) Paint();
}

// For an 800x600 window this fills a bar of 800x40, a column of 240x600 and a white area of
// 560x560 at (240, 40). A 200x30 window turns out wholly grey: the white part is skipped, as its
// negative sizes would become huge when converted to unsigned.
void SubWindow::Paint() {
  Window window = static_cast<Window>(window_);
  GC gc = XCreateGC(display_, window, 0, nullptr);
  XSetForeground(display_, gc, grey_pixel_);
  XFillRectangle(display_, window, gc, 0, 0, width_, std::min(kBarHeight, height_));
  XFillRectangle(display_, window, gc, 0, 0, std::min(kColumnWidth, width_), height_);
  if (width_ > kColumnWidth && height_ > kBarHeight) {
    XSetForeground(display_, gc, white_pixel_);
    XFillRectangle(display_, window, gc, kColumnWidth, kBarHeight, width_ - kColumnWidth,
                   height_ - kBarHeight);
  }
  XFreeGC(display_, gc);
  XFlush(display_);
}

}  // namespace cirrola
