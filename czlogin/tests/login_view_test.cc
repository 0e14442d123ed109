// The login window's view without a display: made by the login program's
// factory, shown, its inputs switched, and closed by its close request.
#include <gtest/gtest.h>

#include <memory>

#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/views/login_view_factory.h"
#include "czlogin/views/login_view_panel.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"
#include "test_env.h"

namespace {

// Drives the login view through a real view manager that is given the login program's factory,
// while a test renderer notes window calls as text in place of a display. Views are made or shown
// by name, and the tests then compare return values, the noted calls and the state of elements.
// SetUp builds a new manager for each test and TearDown drops it, so no view carries over through
// the manager.
class LoginViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    czlogin_testing::MountLayouts();
    views_ = std::make_unique<Cirrola::CDiskViewMgr>(&LoginViews::CreateLoginProgramView);
  }
  void TearDown() override { views_.reset(); }

  // Declared before the manager, so it is constructed first and destroyed last: views going away
  // with the manager still have a renderer.
  CGantryTestRenderer renderer_;
  std::unique_ptr<Cirrola::CDiskViewMgr> views_;
};

TEST_F(LoginViewTest, TheFactoryKnowsOnlyTheLoginProgramsNames) {
  EXPECT_TRUE(std::dynamic_pointer_cast<CLoginViewPanel>(LoginViews::CreateLoginProgramView(u"LoginView@LoginViewPanel")));
  EXPECT_FALSE(LoginViews::CreateLoginProgramView(u"VideoPlay@CVideoPlayerWnd"));
  // Names match by exact case: the same letters in lower case give no view.
  EXPECT_FALSE(LoginViews::CreateLoginProgramView(u"loginview@loginviewpanel"));
  // Through the manager, a name the factory refuses comes back as 0.
  EXPECT_EQ(0, views_->ShowView(u"VideoPlay@CVideoPlayerWnd", 1, nullptr, nullptr));
}

TEST_F(LoginViewTest, ShowsHidesAndActivatesTheWindow) {
  auto view = views_->CreateView(CLoginViewPanel::kViewName, nullptr, nullptr);
  auto* panel = dynamic_cast<CLoginViewPanel*>(view.get());
  ASSERT_TRUE(panel);
  // Every element of the table was found.
  for (const auto& row : CLoginViewPanel::Layout().elements) EXPECT_TRUE(panel->Element(row.name)) << czlogin_testing::U8(row.name);
  // Empties the call list, so the exact comparison below sees only what Show does.
  renderer_.Clear();
  EXPECT_EQ(1, panel->Show(1));
  EXPECT_EQ((std::vector<std::string>{"front Cirrola_login", "show Cirrola_login"}), renderer_.Calls());
  renderer_.Clear();
  panel->Show(0);
  EXPECT_EQ(std::vector<std::string>{"hide Cirrola_login"}, renderer_.Calls());
  renderer_.Clear();
  panel->Activate();
  // Activate shows first and then brings to front, the reverse of Show(1); the comparison is
  // ordered, so swapping either pair fails here.
  EXPECT_EQ((std::vector<std::string>{"show Cirrola_login", "front Cirrola_login"}), renderer_.Calls());
}

TEST_F(LoginViewTest, InputsAreDisabledAndEnabledTogether) {
  auto view = views_->CreateView(CLoginViewPanel::kViewName, nullptr, nullptr);
  auto* panel = dynamic_cast<CLoginViewPanel*>(view.get());
  ASSERT_TRUE(panel);
  panel->EnableInputs(0);
  for (LPCWSTR name : {u"ProxySettingBtn", u"AutoLoginCbx", u"ProcotolCbx", u"QCodeLogin", u"AccountEdit",
                       u"czProtocolStatic", u"GetNextUserBtn"})
    EXPECT_FALSE(panel->Element(name)->GetEnabled()) << czlogin_testing::U8(name);
  // Sets by hand the buttons of a login under way, so that ResetLoginState has something to undo.
  panel->Element(u"AccountLoginBtn")->SetHidden(TRUE);
  panel->Element(u"LoginLoadingBtn")->SetHidden(FALSE);
  panel->ResetLoginState();
  for (LPCWSTR name : {u"ProxySettingBtn", u"AutoLoginCbx", u"ProcotolCbx", u"AccountEdit"})
    EXPECT_TRUE(panel->Element(name)->GetEnabled()) << czlogin_testing::U8(name);
  EXPECT_FALSE(panel->Element(u"AccountLoginBtn")->GetHidden());
  EXPECT_TRUE(panel->Element(u"LoginLoadingBtn")->GetHidden());
  EXPECT_TRUE(panel->Element(u"CancelAccountLoginBtn")->GetHidden());
}

TEST_F(LoginViewTest, TheCloseRequestClosesTheViewAndKeepsTheFrameworkFromClosingItAgain) {
  views_->ShowView(CLoginViewPanel::kViewName, 1, nullptr, nullptr);
  // This shared pointer keeps the view alive once the manager has let go of it, which the calls
  // after the close rely on.
  auto view = views_->FindView(CLoginViewPanel::kViewName);
  ASSERT_TRUE(view);
  CComPtr<IGantryElement> root;
  ASSERT_EQ(S_OK, view->GetRootElement(&root));
  CComPtr<IGantryWindow> window;
  root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  renderer_.Clear();
  BOOL cancelled = FALSE;
  // As the window's close button does.
  window->RequestClose(&cancelled);
  // The view has done the closing itself, so it reports the request as cancelled and the framework
  // does not destroy the window a second time.
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(views_->FindView(CLoginViewPanel::kViewName));
  EXPECT_TRUE(root->IsDestroyed());
  // The view lives on until its release; a second release finds nothing.
  CComPtr<IGantryElement> none;
  EXPECT_NE(S_OK, view->GetRootElement(&none));
  view->Release();
}

}  // namespace
