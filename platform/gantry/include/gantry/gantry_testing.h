// What tests and testing builds use of the framework; the programs users run
// use none of it.
//
// CGantryTestRenderer (library gantry_testing), for tests of views without a
// display: a renderer that draws nothing and records what the windows were
// asked to do, as lines "show <name>", "hide <name>", "front <name>",
// "block <name>", "unblock <name>", "close <name>" (the window's element
// name). Installed while it lives.
//
// Util::Boot::SetDisplayReadyStep (in gantry_gtk): the one step a testing
// build adds to Util::Boot::InitPlatformGantryConfig, run once the renderer
// is chosen; the test hook (library gantry_test_hook) sets it when its
// program starts. Without it the start-up has no such step.
//
// Thread: the UI thread (SetDisplayReadyStep: before the start-up).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gantry/gantry_types.h"

class CGantryTestRenderer {
 public:
  CGantryTestRenderer();
  ~CGantryTestRenderer();
  CGantryTestRenderer(const CGantryTestRenderer&) = delete;
  CGantryTestRenderer& operator=(const CGantryTestRenderer&) = delete;

  const std::vector<std::string>& Calls() const;
  void Clear();
  // Where Util::Gantry::GetCursorPos says the pointer is (screen pixels);
  // (-1, -1) at first.
  void SetCursorPos(LONG x, LONG y);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

namespace Util {
namespace Boot {
// FALSE fails the start-up (the step logs why).
typedef BOOL (*DisplayReadyStep)();
void SetDisplayReadyStep(DisplayReadyStep step);
}  // namespace Boot
}  // namespace Util
