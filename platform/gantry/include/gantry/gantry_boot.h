// The framework's start-up from the platform package.
#pragma once

#include "win/types.h"

namespace Util {
namespace Boot {
// Reads "platformconfig:PlatformConfig.xml" through Mainstay's file system
// (DPI, the theme's default font, the renderer) and opens the display: GTK
// on the X display of $DISPLAY, or no renderer when the configuration or
// $GANTRY_RENDERER says "none". Starts the test hook when $GANTRY_TEST_HOOK
// names a socket path. Nonzero on success; 0 (with the reason in the log)
// when the file is missing or malformed or the display cannot be opened.
// A second successful call changes nothing.
BOOL InitPlatformGantryConfig();
}  // namespace Boot
}  // namespace Util
