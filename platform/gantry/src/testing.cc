/*
 * Swaps in a renderer whose windows draw nothing and log their calls as text, so a window named
 * main leaves entries such as "show main". The constructor installs it and the destructor puts the
 * previous renderer back, so nested uses must end in reverse order. Peers write into the
 * renderer's list even while they are destroyed, so they must go before it does.
 */
#include "gantry/gantry_testing.h"

#include "window.h"

namespace {

class RecordingPeer : public gantry::WindowPeer {
 public:
  RecordingPeer(gantry::WindowElement* w, std::vector<std::string>* calls, uintptr_t handle)
      : m_win(w), m_calls(calls), m_handle(handle) {}
  ~RecordingPeer() override { Record("close"); }
  void Show(bool show) override { Record(show ? "show" : "hide"); }
  void BringToFront() override { Record("front"); }
  void Place(const RECT&) override {}
  void Invalidate() override {}
  void SetBlocked(bool blocked) override { Record(blocked ? "block" : "unblock"); }
  void SetTitle(const std::string&) override {}
  HWND Handle() override { return reinterpret_cast<HWND>(m_handle); }
  HWND Surface() override { return Handle(); }
  HWND NativeWindowOf(gantry::Element*) override { return nullptr; }
  bool Origin(LONG* x, LONG* y) override {
    // Place keeps nothing, so the origin comes from the window's own rectangle.
    const RECT r = m_win->ScreenRect();
    *x = r.left;
    *y = r.top;
    return true;
  }

 private:
  // The name is read at each call, so a renamed window shows its new name from then on.
  void Record(const char* what) { m_calls->push_back(std::string(what) + " " + gantry::U8(m_win->name)); }
  gantry::WindowElement* m_win;
  std::vector<std::string>* m_calls;
  uintptr_t m_handle;
};

class RecordingRenderer : public gantry::Renderer {
 public:
  std::unique_ptr<gantry::WindowPeer> CreatePeer(gantry::WindowElement* w) override {
    return std::make_unique<RecordingPeer>(w, &calls, m_next++);
  }
  bool DesktopRect(RECT* rect) override {
    *rect = {0, 0, 1280, 1024};
    return true;
  }
  bool CursorPos(POINT* point) override {
    *point = cursor;
    return true;
  }
  std::vector<std::string> calls;
  // Outside the desktop rectangle until SetCursorPos moves it.
  POINT cursor{-1, -1};

 private:
  // A window that drops its peer and gets another has a new handle.
  uintptr_t m_next = 0x70000;
};

}  // namespace

struct CGantryTestRenderer::Impl {
  RecordingRenderer renderer;
  gantry::Renderer* previous = nullptr;
};

CGantryTestRenderer::CGantryTestRenderer() : m_impl(new Impl) {
  m_impl->previous = gantry::GetRenderer();
  gantry::SetRenderer(&m_impl->renderer);
}

CGantryTestRenderer::~CGantryTestRenderer() { gantry::SetRenderer(m_impl->previous); }

const std::vector<std::string>& CGantryTestRenderer::Calls() const { return m_impl->renderer.calls; }

void CGantryTestRenderer::Clear() { m_impl->renderer.calls.clear(); }

void CGantryTestRenderer::SetCursorPos(LONG x, LONG y) { m_impl->renderer.cursor = {x, y}; }
