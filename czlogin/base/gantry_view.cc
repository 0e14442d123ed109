/*
 * Runs a view's window through whatever root element the derived class supplies. Showing, the
 * modal run and closing each look the root window up afresh, so a view without one answers 0 or
 * skips the window step. Centring only passes the parent view on to the shared rule.
 */
#include "czlogin/base/gantry_view.h"

#include "czlogin/base/gantry_utils.h"
#include "gantry/gantry_window.h"

namespace Cirrola {

CGantryView::CGantryView(const COVStringW& viewName) : m_strViewName(viewName), m_pParent(nullptr) {}

CGantryView::~CGantryView() = default;

int CGantryView::Show(int showCommand) {
  CComPtr<IGantryWindow> window = RootWindowOf(this);
  if (!window) return 0;
  window->ShowWindow(showCommand, FALSE, nullptr);
  if (showCommand == SW_SHOWNORMAL || showCommand == SW_SHOW) window->BringToFront();
  return 1;
}

int CGantryView::ShowModal() {
  Create(nullptr);
  CComPtr<IGantryWindow> window = RootWindowOf(this);
  if (!window) return 0;
  INT_PTR result = 0;
  window->DoModal(1, &result);
  return static_cast<int>(result);
}

void CGantryView::Close() {
  // The close notification may drop the last outside reference to this
  // view: it stays alive until Close has finished.
  std::shared_ptr<CGantryView> self = weak_from_this().lock();
  // Held before Release and the listeners run, so the window can still be closed at the end
  // whatever they drop.
  CComPtr<IGantryWindow> window = RootWindowOf(this);
  Release();
  const COVStringW name = m_strViewName;
  m_sigClose(name);
  if (window) window->CloseWindow(0, nullptr);
}

void CGantryView::CenterOnParent(IGantryElement* element) { CenterWindowOverOwner(m_pParent, element); }

}  // namespace Cirrola
