// The login program's view factory (Cirrola::CDiskViewMgr's): makes the view
// of a view name, by exact name.
//
//   "LoginView@LoginViewPanel"                    CLoginViewPanel
//   "LoginError@notifyView", "WarningDialog@ViewNotify",
//   "WarningDialog@NotifyView"                    CNotifyView
//   "LoginPanel@ProxySetting"                     CProxySettingView
//
// Any other name makes nothing.
//
// Thread: the UI thread.
#pragma once

#include <memory>

#include "czlogin/base/gantry_view.h"

namespace LoginViews {

std::shared_ptr<Cirrola::CGantryView> CreateLoginProgramView(const COVStringW& viewName);

}  // namespace LoginViews
