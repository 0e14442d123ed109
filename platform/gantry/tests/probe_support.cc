/*
 * Carries a test program from a package folder to a running window. MountPackage comes first,
 * since LoadLayout reads the configuration and layout through those mounts; ShowWindow then takes
 * the root it built, and RunLoop blocks until QuitLoop. Both QuitLoop and the SIGTERM handler
 * reach the running loop through one file-level pointer, which is null outside RunLoop.
 */
#include "probe_support.h"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVFile.h"
#include "model.h"
#include "window.h"
#include "win/utf.h"

namespace probe {
namespace {

GMainLoop* g_loop = nullptr;

struct Input {
  std::function<void(const std::string&)> onLine;
  std::string pending;
};

// Returning FALSE makes GLib drop the watch, so no further line arrives while the loop itself
// keeps running. Text after the last newline is then never handed over.
gboolean OnInput(GIOChannel*, GIOCondition condition, gpointer data) {
  auto* input = static_cast<Input*>(data);
  char buffer[512];
  // Input is read even when a hang-up is reported with it, so remaining bytes are drained first; a
  // hang-up or error alone counts as the end.
  const ssize_t n = (condition & G_IO_IN) ? read(0, buffer, sizeof buffer) : 0;
  if (n <= 0) return FALSE;  // the input ended
  input->pending.append(buffer, static_cast<size_t>(n));
  size_t nl;
  // One read may hold several lines or part of one: from "a\nb\nc", onLine gets "a" and "b", and
  // "c" waits for the next read.
  while ((nl = input->pending.find('\n')) != std::string::npos) {
    const std::string line = input->pending.substr(0, nl);
    input->pending.erase(0, nl + 1);
    input->onLine(line);
  }
  return TRUE;
}

gboolean OnTerm(gpointer) {
  QuitLoop();
  return G_SOURCE_REMOVE;
}

// Removes a source of the default context unless it has gone already.
void RemoveSource(guint id) {
  // An id of 0 means no source was added. The lookup comes first because OnInput and OnTerm may
  // already have ended their own source, and g_source_remove would complain about an unknown id.
  if (GSource* source = id ? g_main_context_find_source_by_id(nullptr, id) : nullptr) g_source_destroy(source);
}

}  // namespace

void Print(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  // A piped stdout is fully buffered, so without the flush a waiting reader would not see the line
  // yet.
  fflush(stdout);
}

std::string Json(const std::string& text) { return gantry::JsonString(text); }

std::string ElementName(IGantryElement* element) {
  BSTR n = nullptr;
  if (element) element->GetName(&n);
  std::string s = n ? Utf16ToUtf8(n) : std::string();
  SysFreeString(n);
  return s;
}

void MountPackage(const std::string& folder) {
  FS::MountRoot(u"platformconfig:", folder + "/config");
  FS::MountRoot(u"platformxtml:", folder + "/xtml");
  FS::MountRoot(u"platformtheme:", folder + "/theme");
}

int LoadLayout(const char* program, LPCWSTR reference, IGantryElement** root) {
  if (!Util::Boot::InitPlatformGantryConfig()) {
    fprintf(stderr, "%s: the framework's configuration failed\n", program);
    return 3;
  }
  if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(reference, root, nullptr, nullptr, 0)) || !*root) {
    fprintf(stderr, "%s: the layout cannot be built\n", program);
    return 4;
  }
  return 0;
}

bool ShowWindow(IGantryElement* root, HWND* hwnd) {
  CComPtr<IGantryWindow> window;
  if (FAILED(root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window) return false;
  window->Prepare();
  window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  window->BringToFront();
  // On the screen before the program says it is ready: a window manager
  // maps a window some time after it was shown (at most 10 s here).
  if (auto* w = static_cast<gantry::WindowElement*>(gantry::Element::From(root))) {
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // Peer is asked for again each round because the events dispatched here may change it. The 2
    // ms sleep is taken only when nothing was dispatched, and running out of time still returns
    // true.
    while (w->Peer() && !w->Peer()->Viewable() && g_get_monotonic_time() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
  }
  if (hwnd) window->GetHWND(hwnd);
  return true;
}

void RunLoop(const std::function<void(const std::string&)>& onLine) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_loop = loop;
  Input input{onLine, {}};
  GIOChannel* in = nullptr;
  guint watch = 0;
  if (onLine) {
    in = g_io_channel_unix_new(0);
    watch = g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &input);
  }
  const guint term = g_unix_signal_add(SIGTERM, OnTerm, nullptr);
  g_main_loop_run(loop);
  // Both sources go before this function returns, as the watch points at the local input.
  RemoveSource(term);
  RemoveSource(watch);
  if (in) g_io_channel_unref(in);
  g_loop = nullptr;
  g_main_loop_unref(loop);
}

void QuitLoop() {
  if (g_loop) g_main_loop_quit(g_loop);
}

}  // namespace probe
