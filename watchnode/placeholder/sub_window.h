// SubWindow: the placeholder window painted over a browser window while that
// window prepares its content: a flat picture of the client's layout, a light
// grey bar across the top, a light grey column down the left, white elsewhere.
// At most one placeholder is shown at a time.
//
// Owning thread: the script thread; it also dispatches the placeholder's X
// events (DispatchPending when ConnectionFd is readable).
#ifndef WATCHNODE_PLACEHOLDER_SUB_WINDOW_H_
#define WATCHNODE_PLACEHOLDER_SUB_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>

typedef struct _XDisplay Display;
union _XEvent;

namespace cirrola {

class SubWindow {
 public:
  using LogCallback = std::function<void(const std::string&)>;

  static const char kClassName[];  // "{25B272A5-1955-466C-9A2B-9633ABFE4463}"
  static const char kTitle[];      // "electron-subWindow"
  static constexpr int kBarHeight = 40;
  static constexpr int kColumnWidth = 240;
  static constexpr uint32_t kGrey = 0xE6E5E6;
  static constexpr uint32_t kWhite = 0xFFFFFF;

  // |log| receives failures other than a failed creation.
  explicit SubWindow(LogCallback log);
  SubWindow(const SubWindow&) = delete;
  SubWindow& operator=(const SubWindow&) = delete;

  // Shows the placeholder over the window |target| (an X window id), at its
  // place on the screen and in its size. A start while one is shown leaves
  // that one as it is. A failed creation writes "err" and the X error code to
  // standard output.
  void PrepareSubWindow(uint64_t target);
  // Hides and destroys the shown placeholder; nothing when none is shown.
  void CloseSubWindow();

  // The X connection to watch for readability; -1 before the first start.
  int ConnectionFd() const;
  // Handles the events that have arrived.
  void DispatchPending();
  // False once the X server has gone away; then the owner stops watching the
  // connection and calls CloseConnection, and a later start connects anew.
  bool connected() const { return !connection_lost_; }
  void CloseConnection();

  // The shown placeholder's window id, 0 when none is shown.
  uint64_t shown_window() const { return window_; }

 private:
  // Opens the display and sets up what every placeholder uses, once for the
  // process; later starts reuse it.
  bool RegisterClass();
  void SubWindowProc(const _XEvent& event);
  static void OnConnectionLost(Display* display, void* self);
  void Paint();

  LogCallback log_;
  Display* display_ = nullptr;
  bool class_registered_ = false;
  bool connection_lost_ = false;
  unsigned long grey_pixel_ = 0;
  unsigned long white_pixel_ = 0;
  uint64_t window_ = 0;  // the shown placeholder
  int width_ = 0;
  int height_ = 0;
};

}  // namespace cirrola

#endif  // WATCHNODE_PLACEHOLDER_SUB_WINDOW_H_
