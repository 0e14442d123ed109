// Util::Boot::InitPlatformGantryConfig: PlatformConfig.xml, the display, and
// the step a testing build adds.
#include <errno.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gantry/gantry_boot.h"
#include "gantry/gantry_dpi.h"
#include "gantry/gantry_testing.h"
#include "gtk_internal.h"
#include "xml_util.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"

namespace {

// Brings the GUI up once per process: the configuration is read and applied, the renderer chosen,
// the display opened and the optional step run, in that order. This flag is set only when all of
// that has succeeded, so a call after a failure starts again from reading the file, while a call
// after success returns at once.
bool g_done = false;
// Constant-initialised, so a step registered by another file's static initialiser is not
// overwritten, whichever file is initialised first.
Util::Boot::DisplayReadyStep g_displayReadyStep = nullptr;

void LogFailure(const std::string& text) {
  OVLogRecord rec;
  rec.file = u"boot.cc";
  rec.function = u"Util::Boot::InitPlatformGantryConfig";
  rec.level = 1;
  rec.line = __LINE__;
  OVLog_DoOVLogW(&rec, u"Gantry", u"%hs", text.c_str());
}

// Reads the configuration; false (logged) when it is missing or malformed.
bool ReadConfig(std::string* renderer) {
  std::string bytes;
  if (FAILED(gantry::ReadVirtualFile(u"platformconfig:PlatformConfig.xml", &bytes))) {
    LogFailure("platformconfig:PlatformConfig.xml cannot be read");
    return false;
  }
  long line = 0;
  std::string reason;
  gantry::XmlDocPtr doc = gantry::ParseXml(bytes, "PlatformConfig.xml", &line, &reason);
  if (!doc) {
    LogFailure("PlatformConfig.xml is not well-formed XML (line " + std::to_string(line) + "): " + reason);
    return false;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || std::string(reinterpret_cast<const char*>(root->name)) != "PlatformConfig") {
    LogFailure("PlatformConfig.xml: the root element is not <PlatformConfig>");
    return false;
  }
  bool sawGantry = false;
  gantry::StyleSheet theme;
  for (xmlNode* n = root->children; n; n = n->next) {
    // Whitespace and comments between the elements are nodes too; only elements have a tag to
    // compare.
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string tag = reinterpret_cast<const char*>(n->name);
    if (tag == "Gantry") {
      sawGantry = true;
      *renderer = gantry::XmlProp(n, "renderer");
      LONG dpi;
      // Takes effect at once, even if a later step fails; a missing or unparsable dpi leaves the
      // current setting alone.
      if (gantry::ParseLong(gantry::XmlProp(n, "dpi"), &dpi)) Util::Gantry::DPI::SetDPI(static_cast<UINT>(dpi));
      const std::string font = gantry::XmlProp(n, "font");
      if (!font.empty()) gantry::DefaultFontDescription() = font;
    } else if (tag == "Theme") {
      gantry::ReadStyles(n, &theme);
    }
  }
  if (!sawGantry) {
    LogFailure("PlatformConfig.xml has no <Gantry> element");
    return false;
  }
  // Styles are collected in a local sheet and replace the global one only here, so a file without
  // <Gantry> leaves the old styles in place. A file without <Theme> installs an empty sheet.
  gantry::GlobalStyles() = theme;
  return true;
}

}  // namespace

namespace Util {
namespace Boot {

BOOL InitPlatformGantryConfig() {
  if (g_done) return TRUE;
  std::string renderer;
  if (!ReadConfig(&renderer)) return FALSE;
  // The environment wins even when set but empty: with "none" in the file and GANTRY_RENDERER="",
  // the next line picks "gtk".
  if (const char* env = std::getenv("GANTRY_RENDERER")) renderer = env;
  if (renderer.empty()) renderer = "gtk";
  if (renderer == "gtk") {
    // Unlike gtk_init, this returns false instead of ending the program when no display opens.
    if (!gtk_init_check(nullptr, nullptr)) {
      LogFailure("the display cannot be opened (DISPLAY not set or not reachable)");
      // Whoever started the program by hand is told too, in one line (the
      // bootstrap tries twice).
      static bool told = false;
      if (told) return FALSE;
      told = true;
      const char* display = std::getenv("DISPLAY");
      if (display && *display)
        std::fprintf(stderr, "%s: cannot open the display \"%s\"; the window needs an X display\n",
                     program_invocation_short_name, display);
      else
        std::fprintf(stderr, "%s: no display (DISPLAY is not set); the window needs an X display\n",
                     program_invocation_short_name);
      return FALSE;
    }
    // Needs GTK initialised above. May run again if the step below fails and the caller retries.
    gantry::gtk::InstallRenderer();
  } else if (renderer != "none") {
    LogFailure("unknown renderer " + renderer);
    return FALSE;
  }
  // Runs for "none" as well, where GTK has not been initialised.
  if (g_displayReadyStep && !g_displayReadyStep()) {
    LogFailure("the testing build's start-up step failed");
    return FALSE;
  }
  g_done = true;
  return TRUE;
}

// Holds one step: a later call replaces it, and null removes it. Call it before
// InitPlatformGantryConfig succeeds, since afterwards the step is no longer consulted.
void SetDisplayReadyStep(DisplayReadyStep step) { g_displayReadyStep = step; }

}  // namespace Boot
}  // namespace Util
