// Every layout of the login program against what its view looks up: each
// name is in the layout once, as the kind the view asks for, and each
// window starts in the state its view relies on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "czlogin/base/gantry_utils.h"
#include "czlogin/views/login_view_panel.h"
#include "czlogin/views/notify_view.h"
#include "czlogin/views/proxy_setting_view.h"
#include "gantry/gantry_window.h"
#include "test_env.h"

namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new czlogin_testing::PrivateHome());

using czlogin_testing::NameOf;
using czlogin_testing::U8;

// Every layout a view of the login program builds, with its lookups.
std::vector<const Cirrola::ViewLayout*> AllLayouts() {
  return {
      &CLoginViewPanel::Layout(),
      &CLoginViewPanel::FastLoginFrameLayout(0),
      &CLoginViewPanel::FastLoginFrameLayout(1),
      &CNotifyView::Layout(),
      &CProxySettingView::Layout(),
  };
}

void CountNames(IGantryElement* e, std::map<std::string, int>* counts) {
  const std::string name = NameOf(e);
  if (!name.empty()) ++(*counts)[name];
  for (UINT i = 0; i < e->GetChildCount(); ++i) {
    CComPtr<IGantryElement> child;
    e->GetChild(i, &child);
    CountNames(child, counts);
  }
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { czlogin_testing::MountLayouts(); }
  CGantryTestRenderer renderer_;
};

TEST_F(LayoutTest, EveryElementAViewLooksUpIsThereOnceWithItsKind) {
  for (const Cirrola::ViewLayout* layout : AllLayouts()) {
    SCOPED_TRACE(U8(layout->layout));
    CComPtr<IGantryElement> root;
    ASSERT_EQ(S_OK, Cirrola::GantryCreateFromLayout(layout->layout, &root));
    ASSERT_TRUE(root);
    std::map<std::string, int> counts;
    CountNames(root, &counts);
    for (const Cirrola::ViewElement& row : layout->elements) {
      CComPtr<IUnknown> found;
      EXPECT_TRUE(Cirrola::GantryLookup(root, row.name, *row.kind, &found))
          << U8(row.name) << " is missing or of another kind";
      // A second element of the name would hide behind the first.
      EXPECT_EQ(1, counts[U8(row.name)]) << U8(row.name);
    }
    root->Unload();
  }
}

TEST_F(LayoutTest, TheLoginWindowIsAWindowAndStartsOnTheAccountTab) {
  CComPtr<IGantryElement> root;
  ASSERT_EQ(S_OK, Cirrola::GantryCreateFromLayout(CLoginViewPanel::Layout().layout, &root));
  CComPtr<IGantryWindow> window;
  EXPECT_EQ(S_OK, root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window)));
  EXPECT_EQ("Cirrola_login", NameOf(root));
  struct Initial {
    LPCWSTR name;
    BOOL hidden;
  };
  // Tab 0 with the agreement accepted and no fast-login accounts.
  const Initial initial[] = {
      {u"AccountLoginFrame", FALSE},    {u"FastLoginFrame", TRUE},       {u"TKCodeLoginFrame", TRUE},
      {u"MimoCodeLoginFrame", TRUE},    {u"AccountLoginLinkStatic", TRUE}, {u"MimologinBtn", FALSE},
      {u"TalkologinBtn", FALSE},        {u"QCodeLogin", FALSE},          {u"FastLoginStatic", TRUE},
      {u"fastButtonFrame", TRUE},       {u"noFastButtonFrame", FALSE},   {u"AccountLoginBtn", FALSE},
      {u"CancelAccountLoginBtn", TRUE}, {u"LoginLoadingBtn", TRUE},      {u"CapsStatic", TRUE},
      {u"NoReadProtocolFrame", TRUE},   {u"ProtocolFrame", FALSE},       {u"IC_SCAN_OK", TRUE},
      {u"GetFrontUserBtn", TRUE},       {u"GetNextUserBtn", TRUE},       {u"ProxySettingBtn", FALSE},
  };
  for (const Initial& row : initial) {
    CComPtr<IGantryElement> e;
    ASSERT_EQ(S_OK, root->FindElement(row.name, &e)) << U8(row.name);
    EXPECT_EQ(row.hidden, e->GetHidden()) << U8(row.name);
  }
  // The states the tab switch applies are those the window starts with.
  struct State {
    LPCWSTR name;
    const char* state;
  };
  for (const State& row : {State{u"MimologinBtn", "loginTapButtonSelected"}, State{u"TalkologinBtn", "loginTapButton"},
                           State{u"AccountLoginBtn", "BlueButton"}}) {
    CComPtr<IGantryElement> e;
    ASSERT_EQ(S_OK, root->FindElement(row.name, &e));
    BSTR state = nullptr;
    e->GetState(&state);
    EXPECT_EQ(row.state, state ? Utf16ToUtf8(state) : std::string()) << U8(row.name);
    SysFreeString(state);
  }
  CComPtr<IGantryElement> agreement;
  ASSERT_EQ(S_OK, root->FindElement(u"ProcotolCbx", &agreement));
  CComPtr<IGantryCheckBox> check;
  agreement->QueryInterface(IID_IGantryCheckBox, reinterpret_cast<void**>(&check));
  EXPECT_TRUE(check->GetCheck());
  root->Unload();
}

}  // namespace
