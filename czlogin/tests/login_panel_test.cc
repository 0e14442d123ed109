// The login window's behaviour on the element model, without a display and
// without the sign-on managers: the tab table, the agreement area, the
// form's checks with their tips, Enter in the form, the chat-app code, the
// QR events as the QR tab shows them, the proxy settings that go with the
// hidden window, and a second release.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "czlogin/views/login_view_factory.h"
#include "czlogin/views/login_view_panel.h"
#include "czlogin/views/proxy_setting_view.h"
#include "gantry/gantry_event.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"
#include "passgate/pg_data.h"
#include "test_env.h"

namespace {

using czlogin_testing::U8;
using czlogin_testing::Text;
using czlogin_testing::State;

class LoginPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    czlogin_testing::MountLayouts();
    OVSetTextFolder(PACKAGE_TEXTS);
    CLoginViewPanel::ResetFirstFillForTests();
    views_ = std::make_unique<Cirrola::CDiskViewMgr>(&LoginViews::CreateLoginProgramView);
    view_ = views_->CreateView(CLoginViewPanel::kViewName, nullptr, nullptr);
    panel_ = dynamic_cast<CLoginViewPanel*>(view_.get());
    ASSERT_TRUE(panel_);
    CComPtr<IGantryElement> root;
    ASSERT_EQ(S_OK, panel_->GetRootElement(&root));
    RECT place{100, 100, 480, 496};
    root->SetRect(&place);
  }
  void TearDown() override {
    panel_ = nullptr;
    view_.reset();
    views_.reset();
  }

  CComPtr<IGantryElement> E(LPCWSTR name) {
    CComPtr<IGantryElement> e = panel_->Element(name);
    EXPECT_TRUE(e) << U8(name);
    return e;
  }
  bool Shown(LPCWSTR name) { return !E(name)->GetHidden(); }
  void Fire(LPCWSTR name, UINT event, IOVData* data = nullptr) {
    CComPtr<IGantryEventSupporter> s;
    E(name)->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
    ASSERT_TRUE(s);
    s->FireEvent(event, data);
  }
  void Check(int checked) {
    CComPtr<IOVData> data;
    Util::Data::CreateOVData(&data);
    data->SetInt("bChecked", checked);
    Fire(u"ProcotolCbx", GantryEvent::kCheckChanged, data);
  }
  RECT Margin(LPCWSTR name) {
    RECT m{};
    E(name)->GetMargin(&m);
    return m;
  }
  CComPtr<IPGData> Bag() {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    return bag;
  }

  CGantryTestRenderer renderer_;
  std::unique_ptr<Cirrola::CDiskViewMgr> views_;
  std::shared_ptr<Cirrola::CGantryView> view_;
  CLoginViewPanel* panel_ = nullptr;
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(LoginPanelTest, WithoutFastLoginAccountsTheWindowOpensOnTheAccountTab) {
  EXPECT_EQ(0, panel_->CurrentTab());
  EXPECT_TRUE(Shown(u"AccountLoginFrame"));
  EXPECT_FALSE(Shown(u"FastLoginFrame"));
  EXPECT_FALSE(Shown(u"FastLoginStatic"));
  EXPECT_FALSE(Shown(u"fastButtonFrame"));
  EXPECT_TRUE(Shown(u"noFastButtonFrame"));
  EXPECT_EQ("Mimo/Talko 帐号登录", Text(E(u"subTitle")));
  EXPECT_EQ(1, panel_->AgreementAccepted());
  // The password control sits in its frame; without a proven module it is a
  // plain control, but it is there.
  ASSERT_TRUE(panel_->PasswordControl());
  // The chat-app page was asked for (the product's site of the package).
  CComPtr<IGantryWebControl> web;
  E(u"TKCodeLoginWebkit")->QueryInterface(IID_IGantryWebControl, reinterpret_cast<void**>(&web));
  BSTR location = nullptr;
  web->GetLocation(&location);
  EXPECT_EQ("https://www.cirrola.com/pc-login-new.html", Utf16ToUtf8(location ? location : u""));
  SysFreeString(location);
}

TEST_F(LoginPanelTest, EachTabShowsItsFrameButtonsAndTitle) {
  struct Row {
    int tab;
    std::vector<LPCWSTR> shown, hidden;
    const char* mimoState;
    const char* talkoState;
    const char* title;
    RECT protocol;
  } rows[] = {
      {0, {u"AccountLoginFrame", u"MimologinBtn", u"TalkologinBtn", u"QCodeLogin", u"AccountLoginBtn"},
       {u"FastLoginFrame", u"TKCodeLoginFrame", u"MimoCodeLoginFrame", u"AccountLoginLinkStatic",
        u"NoReadProtocolFrame", u"CancelAccountLoginBtn", u"LoginLoadingBtn"},
       "loginTapButtonSelected", "loginTapButton", "Mimo/Talko 帐号登录", {27, 241, 0, 0}},
      {1, {u"FastLoginFrame", u"AccountLoginLinkStatic"},
       {u"AccountLoginFrame", u"TKCodeLoginFrame", u"MimoCodeLoginFrame", u"MimologinBtn", u"TalkologinBtn",
        u"QCodeLogin", u"FastLoginStatic", u"NoReadProtocolFrame"},
       nullptr, nullptr, "快速登录", {44, 285, 0, 0}},
      {2, {u"TKCodeLoginFrame", u"MimologinBtn", u"TalkologinBtn"},
       {u"AccountLoginFrame", u"FastLoginFrame", u"MimoCodeLoginFrame", u"AccountLoginLinkStatic", u"QCodeLogin",
        u"FastLoginStatic"},
       "loginTapButton", "loginTapButtonSelected", "Mimo/Talko 帐号登录", {44, 285, 0, 0}},
      {3, {u"MimoCodeLoginFrame", u"AccountLoginLinkStatic"},
       {u"AccountLoginFrame", u"FastLoginFrame", u"TKCodeLoginFrame", u"MimologinBtn", u"TalkologinBtn",
        u"QCodeLogin", u"FastLoginStatic", u"IC_SCAN_OK"},
       nullptr, nullptr, "Mimo 扫码登录", {44, 285, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tab);
    panel_->SwitchTab(r.tab);
    EXPECT_EQ(r.tab, panel_->CurrentTab());
    for (LPCWSTR n : r.shown) EXPECT_TRUE(Shown(n)) << U8(n);
    for (LPCWSTR n : r.hidden) EXPECT_FALSE(Shown(n)) << U8(n);
    if (r.mimoState) {
      EXPECT_EQ(r.mimoState, State(E(u"MimologinBtn")));
    }
    if (r.talkoState) {
      EXPECT_EQ(r.talkoState, State(E(u"TalkologinBtn")));
    }
    EXPECT_EQ(r.title, Text(E(u"subTitle")));
    EXPECT_TRUE(SameRect(r.protocol, Margin(u"ProtocolFrame")));
  }
  EXPECT_EQ("请使用 Mimo 手机版扫描二维码登录", Text(E(u"IC_SCAN_TEXT")));
  // Another value changes nothing but the current tab.
  panel_->SwitchTab(7);
  EXPECT_EQ(7, panel_->CurrentTab());
  EXPECT_TRUE(Shown(u"MimoCodeLoginFrame"));
}

TEST_F(LoginPanelTest, ClicksSwitchTabs) {
  Fire(u"QCodeLogin", GantryEvent::kClick);
  EXPECT_EQ(3, panel_->CurrentTab());
  Fire(u"AccountLoginLinkStatic", GantryEvent::kLinkClick);
  EXPECT_EQ(0, panel_->CurrentTab());
  Fire(u"TalkologinBtn", GantryEvent::kClick);
  EXPECT_EQ(2, panel_->CurrentTab());
  Fire(u"MimologinBtn", GantryEvent::kClick);
  EXPECT_EQ(0, panel_->CurrentTab());
  // The fast-login link shows its tab also without accounts (no tiles).
  Fire(u"FastLoginStatic", GantryEvent::kLinkClick);
  EXPECT_EQ(1, panel_->CurrentTab());
  EXPECT_EQ(nullptr, panel_->HeadImages());
}

// The notice of the unaccepted agreement covers what the tab shows, and
// nothing around it: not the title, the network settings, the tab buttons or
// the link back, nor the agreement itself.
TEST_F(LoginPanelTest, TheAgreementNoticeCoversTheTabAndNothingElse) {
  auto rect = [this](LPCWSTR name) {
    RECT r{};
    E(name)->GetRect(&r);
    return r;
  };
  auto overlap = [](const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  auto inside = [](const RECT& in, const RECT& out) {
    return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
  };
  Check(0);
  struct Row {
    int tab;
    LPCWSTR frame;
  };
  for (const Row& row : {Row{1, u"FastLoginFrame"}, Row{2, u"TKCodeLoginFrame"}, Row{3, u"MimoCodeLoginFrame"}}) {
    SCOPED_TRACE(row.tab);
    panel_->SwitchTab(row.tab);
    ASSERT_TRUE(Shown(u"NoReadProtocolFrame"));
    const RECT notice = rect(u"NoReadProtocolFrame");
    for (LPCWSTR around : {u"subTitle", u"ProxySettingBtn", u"AccountLoginLinkStatic", u"MimologinBtn",
                           u"TalkologinBtn", u"QCodeLogin", u"ProtocolFrame"}) {
      if (Shown(around)) {
        EXPECT_FALSE(overlap(notice, rect(around))) << U8(around);
      }
    }
    // What the tab shows lies under the notice; its text inside it.
    CComPtr<IGantryElement> frame = E(row.frame);
    for (UINT i = 0; i < frame->GetChildCount(); ++i) {
      CComPtr<IGantryElement> child;
      frame->GetChild(i, &child);
      RECT r{};
      child->GetRect(&r);
      if (!child->GetHidden() && r.right > r.left) {
        EXPECT_TRUE(inside(r, notice)) << czlogin_testing::NameOf(child);
      }
    }
    EXPECT_TRUE(inside(rect(u"needReadStatic"), notice));
  }
}

TEST_F(LoginPanelTest, TheAgreementUntickedHidesThePasswordAndBlocksEachTab) {
  CComPtr<IGantryElement> pwd;
  panel_->PasswordControl()->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&pwd));
  Check(0);
  EXPECT_EQ(0, panel_->AgreementAccepted());
  EXPECT_TRUE(pwd->GetHidden());
  EXPECT_FALSE(E(u"AccountLoginBtn")->GetEnabled());
  EXPECT_EQ("DisableBlueButton", State(E(u"AccountLoginBtn")));
  EXPECT_FALSE(Shown(u"NoReadProtocolFrame"));
  for (int tab : {1, 2, 3}) {
    SCOPED_TRACE(tab);
    panel_->SwitchTab(tab);
    EXPECT_TRUE(Shown(u"NoReadProtocolFrame"));
    EXPECT_TRUE(SameRect(RECT{25, 5, 25, tab == 2 ? 72 : 112}, Margin(u"NoReadProtocolFrame")));
    EXPECT_TRUE(SameRect(RECT{0, tab == 2 ? 131 : 80, 0, 0}, Margin(u"needReadStatic")));
  }
  Check(1);
  EXPECT_FALSE(pwd->GetHidden());
  EXPECT_FALSE(Shown(u"NoReadProtocolFrame"));
  panel_->SwitchTab(0);
  EXPECT_TRUE(E(u"AccountLoginBtn")->GetEnabled());
  EXPECT_EQ("BlueButton", State(E(u"AccountLoginBtn")));
}

TEST_F(LoginPanelTest, TheFormsChecksShowTheirTipsAndSendNothing) {
  CComPtr<IGantryElement> box = E(u"AccountEdit");
  Fire(u"AccountLoginBtn", GantryEvent::kClick);
  EXPECT_EQ("帐号输入为空", U8(panel_->InputTipText().GetString()));
  EXPECT_FALSE(panel_->IsBusy());
  // The tip points at the account box from (left + 36, bottom - 12) of its
  // rectangle in the window (the window at 100, 100).
  RECT br{}, tr{};
  box->GetRect(&br);
  ASSERT_TRUE(panel_->InputTip());
  panel_->InputTip()->GetRect(&tr);
  EXPECT_EQ(100 + br.left + 36, tr.left);
  EXPECT_EQ(100 + br.bottom - 12, tr.top);
  // Spaces only count as empty; typing closes the tip.
  box->SetText(u"   ");
  Fire(u"AccountLoginBtn", GantryEvent::kClick);
  EXPECT_EQ("帐号输入为空", U8(panel_->InputTipText().GetString()));
  box->SetText(u" someone ");
  Fire(u"AccountEdit", GantryEvent::kComboTextEdited);
  EXPECT_EQ("", U8(panel_->InputTipText().GetString()));
  // An account but no password (the control has none to hand out).
  Fire(u"AccountLoginBtn", GantryEvent::kClick);
  EXPECT_EQ("密码为空", U8(panel_->InputTipText().GetString()));
  // At the password control: (left + 28, bottom - 2).
  CComPtr<IGantryElement> pwd;
  panel_->PasswordControl()->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&pwd));
  RECT pr{};
  pwd->GetRect(&pr);
  panel_->InputTip()->GetRect(&tr);
  EXPECT_EQ(100 + pr.left + 28, tr.left);
  EXPECT_EQ(100 + pr.bottom - 2, tr.top);
  EXPECT_FALSE(panel_->IsBusy());
  EXPECT_TRUE(Shown(u"AccountLoginBtn"));
  // Enter in the form acts as the login button.
  box->SetText(u"");
  Fire(u"AccountEdit", GantryEvent::kComboTextEdited);
  EXPECT_EQ("", U8(panel_->InputTipText().GetString()));
  CComPtr<IGantryMessageSupporter> frame;
  E(u"AccountLoginFrame")->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&frame));
  GantryMessage enter{};
  enter.message = GantryMsg::kKeyDown;
  enter.keyCode = 13;
  frame->SendGantryMessage(&enter);
  EXPECT_EQ("帐号输入为空", U8(panel_->InputTipText().GetString()));
}

TEST_F(LoginPanelTest, InputsAreDisabledTogetherAndResetBringsTheLoginButtonBack) {
  panel_->EnableInputs(0);
  for (LPCWSTR name : {u"ProxySettingBtn", u"AutoLoginCbx", u"ProcotolCbx", u"QCodeLogin", u"AccountEdit",
                       u"czProtocolStatic", u"yinsiStatic", u"GetNextUserBtn", u"FastLoginStatic"})
    EXPECT_FALSE(E(name)->GetEnabled()) << U8(name);
  E(u"AccountLoginBtn")->SetHidden(TRUE);
  E(u"CancelAccountLoginBtn")->SetHidden(FALSE);
  panel_->ResetLoginState();
  for (LPCWSTR name : {u"ProxySettingBtn", u"AutoLoginCbx", u"AccountEdit"}) EXPECT_TRUE(E(name)->GetEnabled());
  EXPECT_TRUE(Shown(u"AccountLoginBtn"));
  EXPECT_FALSE(Shown(u"CancelAccountLoginBtn"));
  EXPECT_FALSE(Shown(u"LoginLoadingBtn"));
}

TEST_F(LoginPanelTest, TheBusyTickShowsCancelOnlyUnderThePointerAfterItLeftOnce) {
  RECT area{};
  E(u"AccountLoginBtn")->GetScreenRect(&area);
  const LONG inX = (area.left + area.right) / 2, inY = (area.top + area.bottom) / 2;
  auto look = [&] {
    return std::string(Shown(u"AccountLoginBtn") ? "login" : "") + (Shown(u"LoginLoadingBtn") ? "loading" : "") +
           (Shown(u"CancelAccountLoginBtn") ? "cancel" : "");
  };
  // Under the pointer before it ever left: nothing changes.
  renderer_.SetCursorPos(inX, inY);
  panel_->OnAsyncCallback(CLoginViewPanel::kBusyTimerId);
  EXPECT_EQ("login", look());
  // Another timer id does nothing.
  renderer_.SetCursorPos(inX, area.bottom + 40);
  panel_->OnAsyncCallback(1003);
  EXPECT_EQ("login", look());
  // Out: loading; back in: cancel; out again: loading. The hidden login
  // button's place is still the area.
  panel_->OnAsyncCallback(CLoginViewPanel::kBusyTimerId);
  EXPECT_EQ("loading", look());
  renderer_.SetCursorPos(inX, inY);
  panel_->OnAsyncCallback(CLoginViewPanel::kBusyTimerId);
  EXPECT_EQ("cancel", look());
  renderer_.SetCursorPos(area.right + 3, inY);
  panel_->OnAsyncCallback(CLoginViewPanel::kBusyTimerId);
  EXPECT_EQ("loading", look());
}

TEST_F(LoginPanelTest, AChatAppCodeHidesTheWindowAndGoesOn) {
  std::vector<std::string> codes;
  panel_->SigTkCode().connect([&](const std::string& c) { codes.push_back(c); });
  renderer_.Clear();
  panel_->OnTkLoginCode("TK-1");
  EXPECT_EQ(std::vector<std::string>{"TK-1"}, codes);
  EXPECT_EQ(std::vector<std::string>{"hide Cirrola_login"}, renderer_.Calls());
  // A fast-login pick beyond the list does nothing.
  renderer_.Clear();
  panel_->OnFastLoginSelected(0);
  EXPECT_TRUE(renderer_.Calls().empty());
}

TEST_F(LoginPanelTest, QrEventsShowTheCodeTheScanAndTheFailures) {
  QRCLogin& qr = panel_->QrLogin();
  panel_->SwitchTab(3);
  // A picture: shown, the code renewed after its time-out; never sooner
  // than the floor (0 would renew at once, again and again).
  const std::string png = ReadFile(PACKAGE_THEME "/common/app_icon.png");
  ASSERT_GT(png.size(), 8u);
  // A time-out too long for the timer's milliseconds waits the longest they
  // hold, never a wrapped-around short time.
  const struct {
    DWORD seconds;
    UINT ms;
  } timeouts[] = {
      {120u, 120000u},
      {0u, QRCLogin::kMinRenewSeconds * 1000},
      {3u, QRCLogin::kMinRenewSeconds * 1000},
      {4294967u, 4294967000u},
      {4294968u, 4294967000u},
      {0xFFFFFFFFu, 4294967000u},
  };
  for (const auto& t : timeouts) {
    CComPtr<IPGData> bag = Bag();
    bag->PutBytes("SSO_QR_bufQRPic", png.data(), static_cast<DWORD>(png.size()));
    bag->PutDWord("SSO_QR_dwTimeoutSeconds", t.seconds);
    qr.HandleEvent(10, bag);
    EXPECT_EQ(t.ms, qr.RenewIntervalMs()) << t.seconds;
  }
  CComPtr<IGantryPicture> picture;
  E(u"QR_CODE")->QueryInterface(IID_IGantryPicture, reinterpret_cast<void**>(&picture));
  CComPtr<IGantryImage> image;
  picture->GetImageObject(&image);
  EXPECT_TRUE(image);

  auto state = [&](DWORD s) {
    CComPtr<IPGData> bag = Bag();
    bag->PutDWord("SSO_QR_dwValidateState", s);
    qr.HandleEvent(21, bag);
  };
  auto fail = [&](DWORD code) {
    CComPtr<IPGData> bag = Bag();
    bag->PutDWord("SSO_QR_Fail_dwErrorCode", code);
    qr.HandleEvent(1, bag);
  };
  // The first state 2 after a start changes nothing.
  E(u"IC_SCAN_TEXT")->SetText(u"unchanged");
  state(2);
  EXPECT_EQ("unchanged", Text(E(u"IC_SCAN_TEXT")));
  state(1);
  EXPECT_TRUE(Shown(u"IC_SCAN_OK"));
  EXPECT_EQ("扫描成功，请在手机上确认登录", Text(E(u"IC_SCAN_TEXT")));
  state(1);
  EXPECT_EQ(1u, qr.ValidateState());
  state(2);
  EXPECT_FALSE(Shown(u"IC_SCAN_OK"));
  EXPECT_EQ("请使用 Mimo 手机版扫描二维码登录", Text(E(u"IC_SCAN_TEXT")));
  // Failures: expired and refused say so; others change nothing.
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {{2, "二维码已失效，正在刷新"}, {3, "你已在手机上取消登录，请重新扫码"}, {4, nullptr}, {19, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    E(u"IC_SCAN_TEXT")->SetText(u"before");
    fail(c.code);
    EXPECT_EQ(c.text ? c.text : "before", Text(E(u"IC_SCAN_TEXT")));
    if (c.text) {
      EXPECT_EQ(QRCLogin::kMinRenewSeconds * 1000, qr.RenewIntervalMs());
    }
  }
  // The next picture brings the prompt back after a failure.
  fail(2);
  CComPtr<IPGData> again = Bag();
  again->PutBytes("SSO_QR_bufQRPic", png.data(), static_cast<DWORD>(png.size()));
  again->PutDWord("SSO_QR_dwTimeoutSeconds", 60);
  qr.HandleEvent(10, again);
  EXPECT_EQ("请使用 Mimo 手机版扫描二维码登录", Text(E(u"IC_SCAN_TEXT")));
  // Unknown codes do nothing; a confirmed login hides the window and stops
  // the renewal.
  qr.HandleEvent(77, again);
  renderer_.Clear();
  CComPtr<IPGData> confirmed = Bag();
  confirmed->PutBytes("SSO_QR_bufQRTicket", "ticket", 6);
  confirmed->PutString("SSO_QR_strAccount", u"mallory");
  qr.HandleEvent(20, confirmed);
  EXPECT_EQ(std::vector<std::string>{"hide Cirrola_login"}, renderer_.Calls());
  EXPECT_EQ(0u, qr.RenewIntervalMs());
  // Bytes the platform's bag does not take are a failure without data,
  // which changes nothing.
  E(u"IC_SCAN_TEXT")->SetText(u"before");
  qr.OnQREvent(10, reinterpret_cast<const BYTE*>("junk"), 4);
  qr.OnQREvent(21, nullptr, 0);
  EXPECT_EQ(0u, qr.RenewIntervalMs());
  EXPECT_EQ("before", Text(E(u"IC_SCAN_TEXT")));
}

// The panel on a sign-on platform set up for a service that is not there
// (nothing listens at its address): its QR tasks start, and their events are
// handed in by the test (no UI loop takes the platform's).
class QrUnreachableTest : public LoginPanelTest {
 protected:
  void SetUp() override {
    setenv("PASSGATE_SERVICE_URL", "http://127.0.0.1:9", 1);
    LoginPanelTest::SetUp();
  }
  void TearDown() override {
    LoginPanelTest::TearDown();
    unsetenv("PASSGATE_SERVICE_URL");
  }
  void Fail(DWORD code) {
    CComPtr<IPGData> bag = Bag();
    bag->PutDWord("SSO_QR_Fail_dwErrorCode", code);
    panel_->QrLogin().HandleEvent(1, bag);
  }
  void Picture() {
    const std::string png = ReadFile(PACKAGE_THEME "/common/app_icon.png");
    CComPtr<IPGData> bag = Bag();
    bag->PutBytes("SSO_QR_bufQRPic", png.data(), static_cast<DWORD>(png.size()));
    bag->PutDWord("SSO_QR_dwTimeoutSeconds", 120);
    panel_->QrLogin().HandleEvent(10, bag);
  }
  CComPtr<IGantryImage> Image() {
    CComPtr<IGantryPicture> picture;
    E(u"QR_CODE")->QueryInterface(IID_IGantryPicture, reinterpret_cast<void**>(&picture));
    CComPtr<IGantryImage> image;
    if (picture) picture->GetImageObject(&image);
    return image;
  }
};

// A task that ends before its picture came (the network, a time-out, a
// refusing service) says that the code could not be fetched, with the link
// to try again, and empties the square; the tab shown again still says so; a
// click on the square or the link fetches again; the next picture brings the
// prompt back. A task that ends after its picture is renewed without a word.
TEST_F(QrUnreachableTest, ACodeThatCouldNotBeFetchedSaysSoAndIsFetchedAgainOnAClick) {
  QRCLogin& qr = panel_->QrLogin();
  ASSERT_TRUE(qr.HasTask());
  panel_->SwitchTab(3);
  const std::string prompt = "请使用 Mimo 手机版扫描二维码登录";
  const std::string failed = "二维码获取失败，请检查网络后";
  const struct {
    DWORD code;
    bool pictureFirst;
    bool says;
  } cases[] = {
      {4, false, true}, {5, false, true}, {6, false, true}, {4, true, false}, {6, true, false}, {19, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << (c.pictureFirst ? " after a picture" : ""));
    qr.StartQRLogin();
    Picture();
    ASSERT_EQ(prompt, Text(E(u"IC_SCAN_TEXT")));
    if (!c.pictureFirst) qr.StartQRLogin();
    Fail(c.code);
    EXPECT_EQ(c.says, qr.FetchFailed());
    EXPECT_EQ(c.says ? failed : prompt, Text(E(u"IC_SCAN_TEXT")));
    EXPECT_EQ(c.says, Shown(u"QrRetryStatic"));
    EXPECT_FALSE(Shown(u"IC_SCAN_OK"));
    if (c.says) EXPECT_FALSE(Image()) << "the square empty";
  }

  // Another tab and back: still said.
  qr.StartQRLogin();
  Fail(4);
  panel_->SwitchTab(0);
  EXPECT_FALSE(Shown(u"MimoCodeLoginFrame"));
  panel_->SwitchTab(3);
  EXPECT_EQ(failed, Text(E(u"IC_SCAN_TEXT")));
  EXPECT_TRUE(Shown(u"QrRetryStatic"));

  // A click on the link, then on the square: a new task each time, the
  // link gone while it fetches.
  for (LPCWSTR clicked : {u"QrRetryStatic", u"QR_CODE"}) {
    SCOPED_TRACE(U8(clicked));
    qr.StartQRLogin();
    Fail(4);
    const auto before = qr.RenewIntervalMs();
    CComPtr<IPGQRTask> failedTask = qr.Task();
    ASSERT_TRUE(failedTask);
    Fire(clicked, GantryEvent::kClick);
    if (std::u16string(clicked) == u"QrRetryStatic") Fire(clicked, GantryEvent::kLinkClick);
    EXPECT_TRUE(qr.Task() && qr.Task() != failedTask) << "a new task";
    EXPECT_FALSE(Shown(u"QrRetryStatic"));
    EXPECT_EQ(failed, Text(E(u"IC_SCAN_TEXT"))) << "said until a code comes";
    EXPECT_EQ(before, qr.RenewIntervalMs()) << "the renewals go on";
  }
  // The code comes: the prompt, no link; a click on the code (scanned
  // meanwhile) fetches no other.
  Picture();
  EXPECT_FALSE(qr.FetchFailed());
  EXPECT_EQ(prompt, Text(E(u"IC_SCAN_TEXT")));
  EXPECT_FALSE(Shown(u"QrRetryStatic"));
  EXPECT_TRUE(Image());
  CComPtr<IPGData> scanned = Bag();
  scanned->PutDWord("SSO_QR_dwValidateState", 1);
  qr.HandleEvent(21, scanned);
  CComPtr<IPGQRTask> liveTask = qr.Task();
  Fire(u"QR_CODE", GantryEvent::kClick);
  EXPECT_EQ(liveTask, qr.Task()) << "the live code stays";
  EXPECT_EQ(1u, qr.ValidateState());
  EXPECT_TRUE(Image());
}

// The proxy settings belong to the shown window: a hidden window opens none,
// and every road that hides the window (the chat-app code, the view
// manager's hide a sign-in uses) or closes it ends them, window and all.
TEST_F(LoginPanelTest, TheProxySettingsGoWithTheWindowAndAHiddenWindowOpensNone) {
  auto proxyWindow = [&]() -> CComPtr<IGantryWindow> {
    std::shared_ptr<Cirrola::CGantryView> proxy = views_->FindView(CProxySettingView::kViewName);
    CComPtr<IGantryElement> root;
    CComPtr<IGantryWindow> window;
    if (proxy && SUCCEEDED(proxy->GetRootElement(&root)) && root)
      root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
    return window;
  };
  // Not shown yet: 网络设置 (and the view manager asked directly) open nothing.
  Fire(u"ProxySettingBtn", GantryEvent::kClick);
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
  EXPECT_EQ(0, views_->ShowView(CProxySettingView::kViewName, SW_SHOWNORMAL, panel_, nullptr));
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
  const std::vector<std::pair<const char*, std::function<void()>>> roads = {
      {"the chat-app code", [&] { panel_->OnTkLoginCode("TK-1"); }},
      {"the view manager's hide", [&] { views_->ShowView(CLoginViewPanel::kViewName, SW_HIDE, nullptr, nullptr); }},
  };
  for (const auto& road : roads) {
    ASSERT_EQ(1, panel_->Show(SW_SHOW)) << road.first;
    Fire(u"ProxySettingBtn", GantryEvent::kClick);
    CComPtr<IGantryWindow> window = proxyWindow();
    ASSERT_TRUE(window) << road.first;
    EXPECT_TRUE(window->IsWindowVisible()) << road.first;
    road.second();
    EXPECT_FALSE(panel_->IsWindowShown()) << road.first;
    EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName)) << road.first;
    EXPECT_FALSE(window->IsWindowVisible()) << road.first;
    // Hidden, the window opens none again.
    Fire(u"ProxySettingBtn", GantryEvent::kClick);
    EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName)) << road.first;
  }
  // Closed, the window takes them with it too.
  ASSERT_EQ(1, panel_->Show(SW_SHOW));
  Fire(u"ProxySettingBtn", GantryEvent::kClick);
  ASSERT_TRUE(proxyWindow());
  panel_->Release();
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
}

TEST_F(LoginPanelTest, ASecondReleaseFindsNothing) {
  panel_->Release();
  CComPtr<IGantryElement> none;
  EXPECT_NE(S_OK, panel_->GetRootElement(&none));
  EXPECT_FALSE(panel_->Element(u"AccountEdit"));
  panel_->Release();
  EXPECT_EQ(0, panel_->Show(1));
}

}  // namespace
