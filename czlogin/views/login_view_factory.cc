/*
 * Turns a view name into a newly made view: the name is compared with the known ones in turn, and
 * three dialog names share one notification view. An unknown name gives a null pointer, so callers
 * must expect null.
 */
#include "czlogin/views/login_view_factory.h"

#include "czlogin/views/login_view_panel.h"
#include "czlogin/views/notify_view.h"
#include "czlogin/views/proxy_setting_view.h"

namespace LoginViews {

std::shared_ptr<Cirrola::CGantryView> CreateLoginProgramView(const COVStringW& viewName) {
  if (viewName == CLoginViewPanel::kViewName) return std::make_shared<CLoginViewPanel>(viewName);
  if (viewName == u"LoginError@notifyView" || viewName == u"WarningDialog@ViewNotify" ||
      viewName == u"WarningDialog@NotifyView")
    return std::make_shared<CNotifyView>(viewName);
  if (viewName == CProxySettingView::kViewName) return std::make_shared<CProxySettingView>(viewName);
  return std::shared_ptr<Cirrola::CGantryView>();
}

}  // namespace LoginViews
