// For tests of views without a display: a renderer that draws nothing and
// records what the windows were asked to do, as lines "show <name>",
// "hide <name>", "front <name>", "block <name>", "unblock <name>",
// "close <name>" (the window's element name). Installed while it lives.
//
// Thread: the UI thread.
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
