// A stand-in for the browser window in the placeholder tests: a plain X window
// of one colour at a given place. It prints its window id, then follows
// commands on standard input ("move X Y"), and ends at the end of input.
//
//   watchnode_test_window X Y WIDTH HEIGHT RRGGBB
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT RRGGBB\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  unsigned width = std::strtoul(argv[3], nullptr, 10), height = std::strtoul(argv[4], nullptr, 10);
  unsigned long rgb = std::strtoul(argv[5], nullptr, 16);
  int screen = DefaultScreen(display);
  XColor color{};
  color.red = ((rgb >> 16) & 0xFF) * 0x101;
  color.green = ((rgb >> 8) & 0xFF) * 0x101;
  color.blue = (rgb & 0xFF) * 0x101;
  color.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(display, DefaultColormap(display, screen), &color);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                                      color.pixel, color.pixel);
  XStoreName(display, window, "cirrola-test-browser");
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(display, window, &hints);
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream command(line);
    std::string verb;
    command >> verb;
    if (verb == "move") {
      command >> x >> y;
      XMoveWindow(display, window, x, y);
      XSync(display, False);
      std::printf("moved\n");
      std::fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}
