// The GTK renderer's pieces shared by its files.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "kinds.h"
#include "web_page.h"
#include "window.h"

namespace gantry {
namespace gtk {

// Installs the renderer (GTK must be initialised). Idempotent.
void InstallRenderer();
bool RendererInstalled();

// Draws a window's elements (design units scaled by the DPI) into cr.
void PaintWindow(cairo_t* cr, WindowElement* window);
// Draws the window's dropped list (design units scaled by the DPI) into cr,
// its top-left corner at cr's origin; the list's rectangle in window
// coordinates (design units), empty when no list is dropped.
RECT DroppedListRect(WindowElement* window);
void PaintDroppedList(cairo_t* cr, WindowElement* window);

// Text fields: the index in shown nearest to x (design units from the
// text's left), and the width of a line of text (design units), both in the
// element's font as it is drawn.
size_t TextIndexAt(Element* e, const std::u16string& shown, LONG x);
double TextWidth(Element* e, const std::u16string& text);

// A PNG of the window as the screen shows it; false when it is not on the
// screen.
bool Screenshot(WindowElement* window, std::string* png, int* width, int* height);

// GDK key value to a virtual key code (0 when it has none).
UINT VirtualKeyOf(guint keyval);

// Starts the test hook on the socket path (UI thread's main context).
bool StartTestHook(const std::string& path);

// The web control on WebKitGTK (web.cc): a page engine for a web element;
// the web views of a window's web elements placed in its GtkFixed at their
// rectangles (views of elements gone elsewhere taken out); every web view
// taken out of a GtkFixed that is going away, without destroying it.
std::unique_ptr<WebPage> CreateWebPage(WebElement* web);
void SyncWebViews(GtkWidget* fixed, WindowElement* window);
void DetachWebViews(GtkWidget* fixed);

}  // namespace gtk
}  // namespace gantry
