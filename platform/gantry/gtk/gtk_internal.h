// The GTK renderer's pieces shared by its files.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "window.h"

namespace gantry {
namespace gtk {

// Installs the renderer (GTK must be initialised). Idempotent.
void InstallRenderer();
bool RendererInstalled();

// Draws a window's elements (design units scaled by the DPI) into cr.
void PaintWindow(cairo_t* cr, WindowElement* window);

// A PNG of the window as the screen shows it; false when it is not on the
// screen.
bool Screenshot(WindowElement* window, std::string* png, int* width, int* height);

// GDK key value to a virtual key code (0 when it has none).
UINT VirtualKeyOf(guint keyval);

// Starts the test hook on the socket path (UI thread's main context).
bool StartTestHook(const std::string& path);

}  // namespace gtk
}  // namespace gantry
