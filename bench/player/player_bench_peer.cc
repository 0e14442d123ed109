// The player benchmark's peer and watcher.
//
//   player_bench_peer watch <window id>
//       waits for "go" on standard input, then looks at the window every
//       5 ms until it shows the test pattern (a colour in the middle of each
//       quadrant) and prints "first_frame_ms=<ms since go>".
//   player_bench_peer direct <url> [libvlc option...]
//       makes a plain 960 x 540 X window, prints "ready", waits for "go",
//       (printing "window=<id>" before "ready"), then plays the URL with
//       libvlc straight into the window (the media options the player uses),
//       watches the window the same way and prints
//       "first_frame_ms=", "cpu_ms=" (this process's CPU time since go) and
//       "peak_rss_kb=" (its peak resident memory).
// Both watch with the same code, so both sides are timed alike.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Colour {
  int r, g, b;
};
// The pattern of testing's quadrant video: red, green / blue, white.
const Colour kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool Near(unsigned long pixel, const Colour& c, const XWindowAttributes& a) {
  const int r = static_cast<int>((pixel & a.visual->red_mask) >> __builtin_ctzl(a.visual->red_mask));
  const int g = static_cast<int>((pixel & a.visual->green_mask) >> __builtin_ctzl(a.visual->green_mask));
  const int b = static_cast<int>((pixel & a.visual->blue_mask) >> __builtin_ctzl(a.visual->blue_mask));
  return std::abs(r - c.r) < 40 && std::abs(g - c.g) < 40 && std::abs(b - c.b) < 40;
}

bool ShowsPattern(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  const int xs[4] = {a.width / 4, 3 * a.width / 4, a.width / 4, 3 * a.width / 4};
  const int ys[4] = {a.height / 4, a.height / 4, 3 * a.height / 4, 3 * a.height / 4};
  for (int i = 0; i < 4; ++i) {
    XImage* img = XGetImage(d, w, xs[i], ys[i], 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    if (!Near(px, kQuadrants[i], a)) return false;
  }
  return true;
}

// Milliseconds from start until the window shows the pattern (-1 after 60 s).
long WatchFrom(Display* d, Window w, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(60)) {
    if (ShowsPattern(d, w))
      return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void WaitForGo() {
  std::string line;
  while (std::getline(std::cin, line) && line != "go") {
  }
}

long CpuMs() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s watch <window id> | direct <url> [libvlc option...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const std::string mode = argv[1];
  if (mode == "watch") {
    const Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForGo();
    std::printf("first_frame_ms=%ld\n", WatchFrom(d, w, Clock::now()));
    std::fflush(stdout);
    return 0;
  }
  if (mode != "direct") return 2;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 960, 540, 0, 0, 0);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  std::printf("window=0x%lx\nready\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  WaitForGo();
  const Clock::time_point start = Clock::now();
  const long cpu0 = CpuMs();
  std::vector<const char*> options;
  for (int i = 3; i < argc; ++i) options.push_back(argv[i]);
  libvlc_instance_t* vlc = libvlc_new(static_cast<int>(options.size()), options.data());
  libvlc_media_t* media = vlc ? libvlc_media_new_location(vlc, argv[2]) : nullptr;
  if (!media) {
    std::fprintf(stderr, "libvlc: %s\n", libvlc_errmsg() ? libvlc_errmsg() : "no instance");
    return 1;
  }
  libvlc_media_add_option(media, ":ipv4-timeout=15000");
  libvlc_media_add_option(media, ":network-caching=10000");
  libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
  libvlc_media_release(media);
  libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(w));
  libvlc_media_player_play(player);
  const long ms = WatchFrom(d, w, start);
  const long cpu = CpuMs() - cpu0;
  std::printf("first_frame_ms=%ld\ncpu_ms=%ld\npeak_rss_kb=%ld\n", ms, cpu, PeakRssKb());
  std::fflush(stdout);
  // "play <seconds>" keeps it playing that long before it stops (a
  // benchmark that watches the playing from outside).
  std::string line;
  if (std::getline(std::cin, line) && line.rfind("play ", 0) == 0)
    std::this_thread::sleep_for(std::chrono::seconds(std::atol(line.c_str() + 5)));
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_release(vlc);
  return ms < 0 ? 1 : 0;
}
