// Util::Boot::InitPlatformGantryConfig: PlatformConfig.xml, the display and
// the test hook.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gantry/gantry_boot.h"
#include "gantry/gantry_dpi.h"
#include "gtk_internal.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"

namespace {

bool g_done = false;

void LogFailure(const std::string& text) {
  OVLogRecord rec;
  rec.file = u"boot.cc";
  rec.function = u"Util::Boot::InitPlatformGantryConfig";
  rec.level = 1;
  rec.line = __LINE__;
  OVLog_DoOVLogW(&rec, u"Gantry", u"%hs", text.c_str());
}

std::string Prop(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::string();
  std::string s = reinterpret_cast<const char*>(v);
  xmlFree(v);
  return s;
}

// Reads the configuration; false (logged) when it is missing or malformed.
bool ReadConfig(std::string* renderer) {
  CComPtr<IOVFile> f;
  if (FAILED(FS::CreateFileW(u"platformconfig:PlatformConfig.xml", FS::OVFILE_READ, &f)) || !f) {
    LogFailure("platformconfig:PlatformConfig.xml cannot be read");
    return false;
  }
  std::string bytes;
  char buf[8192];
  UINT got = 0;
  while (SUCCEEDED(f->Read(buf, sizeof buf, &got)) && got > 0) bytes.append(buf, got);
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "PlatformConfig.xml", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
  if (!doc) {
    LogFailure("PlatformConfig.xml is not well-formed XML");
    return false;
  }
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> holder(doc, xmlFreeDoc);
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || std::string(reinterpret_cast<const char*>(root->name)) != "PlatformConfig") {
    LogFailure("PlatformConfig.xml: the root element is not <PlatformConfig>");
    return false;
  }
  bool sawGantry = false;
  gantry::StyleSheet theme;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string tag = reinterpret_cast<const char*>(n->name);
    if (tag == "Gantry") {
      sawGantry = true;
      *renderer = Prop(n, "renderer");
      LONG dpi;
      if (gantry::ParseLong(Prop(n, "dpi"), &dpi)) Util::Gantry::DPI::SetDPI(static_cast<UINT>(dpi));
      const std::string font = Prop(n, "font");
      if (!font.empty()) gantry::DefaultFontDescription() = font;
    } else if (tag == "Theme") {
      for (xmlNode* s = n->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE || std::string(reinterpret_cast<const char*>(s->name)) != "Style") continue;
        std::map<std::string, std::string> props;
        for (xmlAttr* a = s->properties; a; a = a->next) {
          const std::string key = reinterpret_cast<const char*>(a->name);
          if (key != "name" && key != "kind") props[key] = Prop(s, key.c_str());
        }
        if (!Prop(s, "name").empty()) theme.byName[Prop(s, "name")] = props;
        if (!Prop(s, "kind").empty()) theme.byKind[Prop(s, "kind")] = props;
      }
    }
  }
  if (!sawGantry) {
    LogFailure("PlatformConfig.xml has no <Gantry> element");
    return false;
  }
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
  if (const char* env = std::getenv("GANTRY_RENDERER")) renderer = env;
  if (renderer.empty()) renderer = "gtk";
  if (renderer == "gtk") {
    if (!gtk_init_check(nullptr, nullptr)) {
      LogFailure("the display cannot be opened (DISPLAY not set or not reachable)");
      return FALSE;
    }
    gantry::gtk::InstallRenderer();
  } else if (renderer != "none") {
    LogFailure("unknown renderer " + renderer);
    return FALSE;
  }
  if (const char* hook = std::getenv("GANTRY_TEST_HOOK")) {
    if (*hook && !gantry::gtk::StartTestHook(hook)) {
      LogFailure(std::string("the test hook cannot listen on ") + hook);
      return FALSE;
    }
  }
  g_done = true;
  return TRUE;
}

}  // namespace Boot
}  // namespace Util
