// The test hook: a Unix socket (path from $GANTRY_TEST_HOOK, mode 0600)
// served on the UI thread's GLib main context. Only in testing builds (the
// library gantry_test_hook): when its program starts it adds itself to the
// display's start-up (Util::Boot::SetDisplayReadyStep), which starts it when
// the variable names a path. Each request is one line of
// JSON, each answer one line of JSON with "ok" (and "error" when false):
//
//   {"op":"tree"}                          -> {"ok":true,"windows":[element...]}
//   {"op":"click","name":N[,"window":W]}   pointer move, press and release at
//                                             the element's centre
//   {"op":"type","text":T[,"name":N]}      focuses N (when given), then types
//   {"op":"key","key":K}                   "Return", "Tab", "Escape", "BackSpace",
//                                             "Left", "Right", "Up", "Down", "Home",
//                                             "End", "Delete", "space"
//   {"op":"select","name":N,"index":I}     drops the combo box down and clicks item I
//   {"op":"close","window":W}              the window's close button
//   {"op":"screenshot","window":W}         -> {"ok":true,"width":..,"height":..,"png":base64}
//
// An element: {"name","kind","state","hidden","shown","enabled","focused",
// "rect":[l,t,r,b] (window coordinates, screen units), "text" (never for a
// password edit), kind fields, "children":[...]}; a window adds "visible",
// "modal", "hwnd", "screen", "origin" (its drawing surface on the screen) and
// "scale" (the display's pixels per screen unit: X pixels are origin and
// rectangles times it).
// Input goes through the same path as the display's events. It runs right
// after the answer is written (at high priority, before the next request
// is read), so that input that starts a modal run does not hold up the
// hook: the modal run serves the following requests.
#include <fcntl.h>
#include <glib-unix.h>
#include <json/json.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "gantry/gantry_dpi.h"
#include "gantry/gantry_testing.h"
#include "gtk_internal.h"
#include "mainstay/OVLog.h"
#include "kinds.h"

namespace gantry {
namespace gtk {
namespace {

struct Connection {
  int fd;
  std::string in;
  guint source = 0;
};

void DumpElement(Element* e, std::string* out) {
  const RECT r = Util::Gantry::DPI::ScaleRECT(e->rect);
  WindowElement* w = e->Window();
  *out += "{\"name\":" + JsonString(U8(e->name)) + ",\"kind\":" + JsonString(KindName(e->kind)) +
          ",\"state\":" + JsonString(e->state) + ",\"hidden\":" + (e->hidden ? "true" : "false") +
          ",\"shown\":" + (e->EffectiveShown() ? "true" : "false") + ",\"enabled\":" +
          (e->EffectiveEnabled() ? "true" : "false") + ",\"focused\":" + (w && w->Focus() == e ? "true" : "false");
  if (e->owner) *out += ",\"custom\":true";
  const bool secret = e->kind == Kind::Edit && static_cast<EditElement*>(e)->IsPassword();
  if (!secret && !e->owner) *out += ",\"text\":" + JsonString(U8(e->text));
  char buf[96];
  snprintf(buf, sizeof buf, ",\"rect\":[%d,%d,%d,%d],", r.left, r.top, r.right, r.bottom);
  *out += buf;
  std::string kind;
  e->DumpKind(&kind);
  if (e->kind == Kind::Window || e->kind == Kind::Tip) {
    LONG x = 0, y = 0;
    if (w && w->Peer() && w->Peer()->Origin(&x, &y)) {
      snprintf(buf, sizeof buf, "\"origin\":[%d,%d],", x, y);
      kind += buf;
    }
    if (w && w->Peer()) {
      snprintf(buf, sizeof buf, "\"scale\":%ld,", static_cast<long>(Util::Gantry::DPI::GetWindowPixelScale(w->Handle())));
      kind += buf;
    }
  }
  *out += kind;
  *out += "\"children\":[";
  for (size_t i = 0; i < e->children.size(); ++i) {
    if (i) *out += ",";
    DumpElement(e->children[i], out);
  }
  *out += "]}";
}

std::string Error(const std::string& text) { return "{\"ok\":false,\"error\":" + JsonString(text) + "}"; }

WindowElement* FindWindow(const std::string& name) {
  for (WindowElement* w : AllWindows())
    if (!w->destroyed && U8(w->name) == name) return w;
  return nullptr;
}

// The element named N in window W (or in the visible windows, the most
// recent first).
Element* FindElement(const Json::Value& req, WindowElement** window) {
  const std::string name = req.get("name", "").asString();
  const std::string win = req.get("window", "").asString();
  const auto& all = AllWindows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    WindowElement* w = *it;
    if (w->destroyed || (!win.empty() && U8(w->name) != win) || (win.empty() && !w->Visible())) continue;
    Element* e = U8(w->name) == name ? w : w->Find(U16(name));
    if (e) {
      *window = w;
      return e;
    }
  }
  return nullptr;
}

UINT KeyCode(const std::string& key) {
  static const std::pair<const char*, UINT> table[] = {
      {"Return", 13}, {"Tab", 9}, {"Escape", 27}, {"BackSpace", 8}, {"Left", 37}, {"Right", 39},
      {"Up", 38},     {"Down", 40}, {"Home", 36}, {"End", 35},     {"Delete", 46}, {"space", 32},
  };
  for (auto& k : table)
    if (key == k.first) return k.second;
  return 0;
}

std::string Base64(const std::string& bytes) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = s;
  g_free(s);
  return out;
}

void ClickAt(WindowElement* w, LONG x, LONG y) {
  w->InputMouse(GantryMsg::kMouseMove, x, y, 0);
  w->InputMouse(GantryMsg::kLButtonDown, x, y, 0);
  if (!w->destroyed) w->InputMouse(GantryMsg::kLButtonUp, x, y, GantryMod::kLeftButton);
}

std::string Handle(const std::string& line, std::function<void()>* later) {
  Json::Value req;
  Json::CharReaderBuilder builder;
  std::string errs;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(line.data(), line.data() + line.size(), &req, &errs) || !req.isObject())
    return Error("malformed request");
  const std::string op = req.get("op", "").asString();
  if (op == "tree") {
    std::string out = "{\"ok\":true,\"windows\":[";
    bool first = true;
    for (WindowElement* w : AllWindows()) {
      if (w->destroyed) continue;
      if (!first) out += ",";
      first = false;
      w->EnsureLayout();
      DumpElement(w, &out);
    }
    return out + "]}";
  }
  if (op == "click") {
    WindowElement* w = nullptr;
    Element* e = FindElement(req, &w);
    if (!e) return Error("no such element");
    w->EnsureLayout();
    if (!e->EffectiveShown()) return Error("the element is not shown");
    const LONG x = (e->rect.left + e->rect.right) / 2, y = (e->rect.top + e->rect.bottom) / 2;
    CComPtr<IGantryElement> keep(w->Face());
    *later = [keep, w, x, y]() { ClickAt(w, x, y); };
    return "{\"ok\":true}";
  }
  if (op == "type" || op == "key") {
    WindowElement* w = nullptr;
    if (req.isMember("name")) {
      Element* e = FindElement(req, &w);
      if (!e) return Error("no such element");
      if (w->Focus() != e && FAILED(impl::SetFocus(e))) return Error("the element cannot take the focus");
    } else {
      const auto& all = AllWindows();
      for (auto it = all.rbegin(); it != all.rend() && !w; ++it)
        if (!(*it)->destroyed && (*it)->Visible() && !(*it)->Blocked()) w = *it;
      if (!w) return Error("no window is shown");
    }
    CComPtr<IGantryElement> keep(w->Face());
    if (op == "key") {
      const UINT vk = KeyCode(req.get("key", "").asString());
      if (!vk) return Error("unknown key");
      *later = [keep, w, vk]() {
        w->InputKey(GantryMsg::kKeyDown, vk, 0);
        if (vk == 32 && !w->destroyed) w->InputKey(GantryMsg::kChar, 32, 0);
        if (!w->destroyed) w->InputKey(GantryMsg::kKeyUp, vk, 0);
      };
      return "{\"ok\":true}";
    }
    const std::u16string text = U16(req.get("text", "").asString());
    *later = [keep, w, text]() {
      for (size_t i = 0; i < text.size() && !w->destroyed; ++i) {
        UINT cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
          ++i;
        }
        w->InputKey(GantryMsg::kChar, cp, 0);
      }
    };
    return "{\"ok\":true}";
  }
  if (op == "select") {
    WindowElement* w = nullptr;
    Element* e = FindElement(req, &w);
    if (!e || e->kind != Kind::ComboBox) return Error("no such combo box");
    auto* combo = static_cast<ComboElement*>(e);
    const int index = req.get("index", -1).asInt();
    if (index < 0 || index >= static_cast<int>(combo->items.size())) return Error("no such item");
    CComPtr<IGantryElement> keep(w->Face());
    w->EnsureLayout();
    if (!combo->IsDroppedDown() && combo->ShowDropDown(TRUE) != S_OK) return Error("the list does not drop down");
    const RECT row = combo->RowRect(static_cast<size_t>(index));
    *later = [keep, w, row]() { ClickAt(w, row.left + 8, (row.top + row.bottom) / 2); };
    return "{\"ok\":true}";
  }
  if (op == "close") {
    WindowElement* w = FindWindow(req.get("window", "").asString());
    if (!w) return Error("no such window");
    CComPtr<IGantryElement> keep(w->Face());
    *later = [keep, w]() { w->RequestClose(nullptr); };
    return "{\"ok\":true}";
  }
  if (op == "screenshot") {
    WindowElement* w = FindWindow(req.get("window", "").asString());
    if (!w) return Error("no such window");
    std::string png;
    int width = 0, height = 0;
    if (!Screenshot(w, &png, &width, &height)) return Error("the window is not on the screen");
    return "{\"ok\":true,\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
           ",\"png\":\"" + Base64(png) + "\"}";
  }
  return Error("unknown op");
}

gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    c->source = 0;
    close(c->fd);
    delete c;
    return G_SOURCE_REMOVE;
  }
  c->in.append(buf, static_cast<size_t>(n));
  if (c->in.size() > (1u << 20)) {
    c->source = 0;
    close(c->fd);
    delete c;
    return G_SOURCE_REMOVE;
  }
  size_t nl;
  while ((nl = c->in.find('\n')) != std::string::npos) {
    const std::string line = c->in.substr(0, nl);
    c->in.erase(0, nl + 1);
    std::function<void()> later;
    const std::string answer = Handle(line, &later) + "\n";
    size_t off = 0;
    while (off < answer.size()) {
      const ssize_t w = write(fd, answer.data() + off, answer.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        g_usleep(1000);
        continue;
      }
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    if (later) {
      auto* task = new std::function<void()>(std::move(later));
      g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
          },
          task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnAccept(gint fd, GIOCondition, gpointer) {
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) {
    auto* c = new Connection{client, {}, 0};
    c->source = g_unix_fd_add(client, G_IO_IN, OnReadable, c);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool StartTestHook(const std::string& path) {
  static bool started = false;
  if (started) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path.c_str());
  const mode_t old = umask(0077);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || listen(fd, 4) != 0) {
    close(fd);
    return false;
  }
  chmod(path.c_str(), 0600);
  g_unix_fd_add(fd, G_IO_IN, OnAccept, nullptr);
  started = true;
  return true;
}

namespace {

BOOL StartFromEnvironment() {
  const char* path = std::getenv("GANTRY_TEST_HOOK");
  if (!path || !*path) return TRUE;
  if (StartTestHook(path)) return TRUE;
  OVLogRecord rec;
  rec.file = u"hook.cc";
  rec.function = u"Util::Boot::InitPlatformGantryConfig";
  rec.level = 1;
  rec.line = __LINE__;
  OVLog_DoOVLogW(&rec, u"Gantry", u"the test hook cannot listen on %hs", path);
  return FALSE;
}

[[maybe_unused]] const bool g_added = (Util::Boot::SetDisplayReadyStep(&StartFromEnvironment), true);

}  // namespace

}  // namespace gtk
}  // namespace gantry
