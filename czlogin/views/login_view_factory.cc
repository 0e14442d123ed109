#include "czlogin/views/login_view_factory.h"

#include "czlogin/views/login_view_panel.h"

namespace LoginViews {

std::shared_ptr<Cirrola::CGantryView> CreateLoginProgramView(const COVStringW& viewName) {
  if (viewName == CLoginViewPanel::kViewName) return std::make_shared<CLoginViewPanel>(viewName);
  return std::shared_ptr<Cirrola::CGantryView>();
}

}  // namespace LoginViews
