// What the window programs of the GUI tests share: they write one JSON
// object a line to standard output, take their layouts from a test package
// folder, show one window of a layout and run the UI loop, reading lines of
// standard input when they take commands.
#pragma once

#include <functional>
#include <string>

#include "gantry/gantry_element.h"

namespace probe {

// Writes a line to standard output at once.
void Print(const std::string& line);

// Text as a JSON string, escaped as the test hook escapes it.
std::string Json(const std::string& text);

// An element's name as UTF-8 ("" for none).
std::string ElementName(IGantryElement* element);

// Mounts the package folder's config/, xtml/ and theme/ as
// "platformconfig:", "platformxtml:" and "platformtheme:".
void MountPackage(const std::string& folder);

// Sets the framework up from the mounted package and builds the element of
// a layout reference ("platformxtml:File.xml|Name"). 0 when done, else the
// program's exit code after a message on standard error: 3 when the
// framework's configuration failed, 4 when the layout cannot be built.
int LoadLayout(const char* program, LPCWSTR reference, IGantryElement** root);

// Prepares, shows and raises a window element, and tells its window handle
// when asked; false when the element is no window.
bool ShowWindow(IGantryElement* root, HWND* hwnd = nullptr);

// Runs the UI loop until QuitLoop or SIGTERM. With onLine, every line of
// standard input goes to it (on the UI thread) until the input ends.
void RunLoop(const std::function<void(const std::string&)>& onLine = nullptr);

// Ends the running UI loop (nothing when none runs).
void QuitLoop();

}  // namespace probe
