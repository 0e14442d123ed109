#include "czlogin/base/disk_view_mgr.h"

#include "corekit/thread/message_loop.h"
#include "czlogin/base/async_execute_task.h"
#include "czlogin/base/gantry_utils.h"

namespace Cirrola {

CDiskViewMgr::CDiskViewMgr(ViewFactory factory) : m_factory(std::move(factory)) {}

CDiskViewMgr::~CDiskViewMgr() {
  m_views.clear();
  m_retired.clear();
}

std::shared_ptr<CGantryView> CDiskViewMgr::FindView(const COVStringW& viewName) {
  auto it = m_views.find(viewName);
  return it == m_views.end() ? std::shared_ptr<CGantryView>() : it->second;
}

std::shared_ptr<CGantryView> CDiskViewMgr::CreateView(const COVStringW& viewName, CGantryView* parent,
                                                      IOVData* data) {
  std::shared_ptr<CGantryView> view = m_factory ? m_factory(viewName) : std::shared_ptr<CGantryView>();
  if (!view) return view;
  view->SetParent(parent);
  view->Create(data);
  AddView(view);
  return view;
}

int CDiskViewMgr::ShowView(const COVStringW& viewName, int showCommand, CGantryView* parent, IOVData* data) {
  if (std::shared_ptr<CGantryView> existing = FindView(viewName)) return existing->Show(showCommand);
  std::shared_ptr<CGantryView> view = CreateView(viewName, parent, data);
  if (!view) return 0;
  // Connected once more; the second notification finds no entry and does
  // nothing.
  Connect(view);
  return view->Show(showCommand);
}

void CDiskViewMgr::AddView(const std::shared_ptr<CGantryView>& view) {
  if (!view || m_views.count(view->GetViewName())) return;
  m_views[view->GetViewName()] = view;
  Connect(view);
}

void CDiskViewMgr::Connect(const std::shared_ptr<CGantryView>& view) {
  // Bound to the manager: the connection ends when the manager goes.
  view->SigClose().connect(CGantryView::CloseSignal::slot_type(&CDiskViewMgr::RemoveView, this, boost::placeholders::_1));
}

void CDiskViewMgr::RemoveView(const COVStringW& viewName) {
  auto it = m_views.find(viewName);
  if (it == m_views.end()) return;
  std::shared_ptr<CGantryView> view = it->second;
  if (Kore::CMessageLoop* loop = Kore::CMessageLoop::Current()) {
    auto* task = new Kore::AsyncExecuteTask([view]() {});
    if (!loop->PostTask(task, kReleaseDelayMs)) {
      // The loop has quit: the view stays with the manager until the end.
      delete task;
      m_retired.push_back(view);
    }
  }
  m_views.erase(it);
}

void CDiskViewMgr::EndModalRuns() {
  // A copy: a view that closes leaves the registry.
  std::vector<std::shared_ptr<CGantryView>> views;
  for (const auto& entry : m_views) views.push_back(entry.second);
  for (const auto& view : views) {
    CComPtr<IGantryWindow> window = RootWindowOf(view.get());
    if (!window || !window->IsInModalLoop() || !window->IsWindowVisible()) continue;
    window->RequestClose(nullptr);
    // The run ends once this dispatch returns; a window still shown kept
    // its run.
    if (window->IsWindowVisible()) window->CloseWindow(0, nullptr);
  }
}

}  // namespace Cirrola
