// The notify view and the proxy settings view without a display: the view
// manager makes them by name, their modal runs iterate the thread's GLib
// context (where the test's "user" acts), and the answers land in the
// caller's record or in Corekit's proxy configuration.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corekit/config/proxy_config.h"
#include "corekit/thread/message_loop.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/views/login_view_factory.h"
#include "czlogin/views/notify_view.h"
#include "czlogin/views/proxy_setting_view.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"
#include "test_env.h"

namespace {

using czlogin_testing::U8;
using czlogin_testing::Text;
using czlogin_testing::Attr;

// Runs fn once the current (modal) loop is idle.
void Soon(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      },
      heap);
}

CComPtr<IGantryElement> Find(Cirrola::CGantryView* view, LPCWSTR name) {
  CComPtr<IGantryElement> root, e;
  if (view && SUCCEEDED(view->GetRootElement(&root)) && root) root->FindElement(name, &e);
  return e;
}

void Send(IGantryElement* e, UINT message, UINT keyCode = 0) {
  CComPtr<IGantryMessageSupporter> ms;
  e->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&ms));
  GantryMessage m{message, keyCode, 0, 0, 0, 0, e};
  ms->SendGantryMessage(&m);
}

void Click(IGantryElement* e) { Send(e, GantryMsg::kClick); }

// Types text into an edit box, character by character.
void Type(IGantryElement* e, const std::u16string& text) {
  for (char16_t c : text) Send(e, GantryMsg::kChar, c);
}

int GetInt(IOVData* bag, const char* key) {
  int v = -1;
  bag->GetInt(key, &v);
  return v;
}

class DialogViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    czlogin_testing::MountLayouts();
    views_ = std::make_unique<Cirrola::CDiskViewMgr>(&LoginViews::CreateLoginProgramView);
    // Corekit's proxy configuration, in memory (no registry store here).
    previousAssert_ = OVSetAssertHandler([](const char*, const char*, int) { return 0; });
    config_ = std::make_unique<CProxyConfig>();
  }
  void TearDown() override {
    views_.reset();
    config_.reset();
    OVSetAssertHandler(previousAssert_);
  }

  CComPtr<IOVData> Record() {
    CComPtr<IOVData> bag;
    Util::Data::CreateOVData(&bag);
    return bag;
  }

  CGantryTestRenderer renderer_;
  std::unique_ptr<Cirrola::CDiskViewMgr> views_;
  std::unique_ptr<CProxyConfig> config_;
  OVAssertHandler previousAssert_;
};

// What the user does in the dialog once it runs.
enum class Act { kOK, kCancel, kClose };

struct NotifyCase {
  const char* what;
  const char16_t* okText;      // null: not in the record
  const char16_t* cancelText;  // null: not in the record
  int width;                   // -1: not in the record
  Act act;
  int okResult, cancelResult;
  bool okShown, cancelShown;
  const char* okCaption;
};

TEST_F(DialogViewsTest, TheNotifyViewShowsTheRecordAndAnswersInIt) {
  const NotifyCase cases[] = {
      {"message only", nullptr, nullptr, -1, Act::kOK, 1, 0, true, true, "确定"},
      {"one button", u"确认", u"Hide", -1, Act::kOK, 1, 0, true, false, "确认"},
      {"Hide compares with case", u"hide", nullptr, -1, Act::kCancel, 0, 1, true, true, "hide"},
      {"no button: only the close request ends it", u"Hide", u"Hide", -1, Act::kClose, 0, 0, false, false, "Hide"},
      {"closed by the window's close", nullptr, nullptr, 500, Act::kClose, 0, 0, true, true, "确定"},
  };
  for (const NotifyCase& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IOVData> record = Record();
    record->SetString("NotifyViewTips", u"帐号不存在");
    if (c.okText) record->SetString("NotifyViewOKText", c.okText);
    if (c.cancelText) record->SetString("NotifyViewCancelText", c.cancelText);
    if (c.width >= 0) record->SetInt("NotifyViewCancelWidth", c.width);
    bool acted = false;
    Soon([&] {
      auto view = views_->FindView(u"LoginError@notifyView");
      ASSERT_TRUE(view);
      CComPtr<IGantryElement> ok = Find(view.get(), u"OKBtn"), cancel = Find(view.get(), u"CancelBtn");
      EXPECT_EQ("帐号不存在", Text(Find(view.get(), u"WndTips")));
      EXPECT_EQ(c.okShown, !ok->GetHidden());
      EXPECT_EQ(c.cancelShown, !cancel->GetHidden());
      EXPECT_EQ(c.okCaption, Text(ok));
      EXPECT_NE(std::string::npos, Attr(Find(view.get(), u"TipcIcon"), u"image").find("s_ic_warn.png"));
      if (!c.cancelShown) {
        RECT m{};
        ok->GetMargin(&m);
        EXPECT_EQ((std::vector<LONG>{0, 0, 20, 13}), (std::vector<LONG>{m.left, m.top, m.right, m.bottom}));
      }
      CComPtr<IGantryElement> root;
      view->GetRootElement(&root);
      RECT rc{};
      root->GetRect(&rc);
      EXPECT_EQ(c.width >= 0 ? c.width : 360, rc.right - rc.left);
      EXPECT_EQ(170, rc.bottom - rc.top);
      if (c.act == Act::kOK) Click(ok);
      if (c.act == Act::kCancel) Click(cancel);
      if (c.act == Act::kClose) {
        CComPtr<IGantryWindow> w;
        root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w));
        BOOL cancelled = FALSE;
        w->RequestClose(&cancelled);
        EXPECT_TRUE(cancelled);  // the view closes itself
      }
      acted = true;
    });
    EXPECT_EQ(1, views_->ShowView(u"LoginError@notifyView", 1, nullptr, record));
    EXPECT_TRUE(acted);
    EXPECT_EQ(c.okResult, GetInt(record, "NotifyViewOKRst"));
    EXPECT_EQ(c.cancelResult, GetInt(record, "NotifyViewCancelRst"));
    EXPECT_EQ(0, GetInt(record, "NotifyViewCheckRst"));
    // Ended: the next show of the name makes a new view.
    EXPECT_FALSE(views_->FindView(u"LoginError@notifyView"));
  }
}

// The program ends: its UI loop has quit. A notice asked for then (the code
// after a notice the end closed asks for the next one) opens no modal run,
// which nothing would end any more: it comes back at once, unanswered.
TEST_F(DialogViewsTest, NoNoticeOnceTheUiLoopHasQuit) {
  Kore::CMessageLoop ui(Kore::CMessageLoop::TYPE_UI);
  ui.Quit();
  bool ran = false;
  guint watch = g_timeout_add(2000, [](gpointer p) -> gboolean {
    *static_cast<bool*>(p) = true;
    // A modal run here would be ended by the notice's close; without it
    // the test would hang.
    if (auto* v = Cirrola::CDiskViewMgr::GetSingletonPtr())
      if (auto n = v->FindView(u"LoginError@notifyView")) n->Close();
    return G_SOURCE_REMOVE;
  }, &ran);
  CComPtr<IOVData> record = Record();
  record->SetString("NotifyViewTips", u"登录超时，请重试");
  EXPECT_EQ(0, views_->ShowView(u"LoginError@notifyView", 1, nullptr, record));
  EXPECT_FALSE(ran) << "a modal run started";
  if (!ran) g_source_remove(watch);
  EXPECT_EQ(0, GetInt(record, "NotifyViewOKRst"));
  EXPECT_EQ(0, GetInt(record, "NotifyViewCancelRst"));
  EXPECT_FALSE(views_->FindView(u"LoginError@notifyView"));
}

TEST_F(DialogViewsTest, TheInformationIconOnlyForWarningInAnyCase) {
  for (const char16_t* type : {u"WARNING", u"warning", u"Error"}) {
    auto view = std::make_shared<CNotifyView>(u"WarningDialog@NotifyView");
    CComPtr<IOVData> record = Record();
    record->SetString("NotifyViewTipsType", type);
    ASSERT_EQ(S_OK, view->Create(record));
    const bool info = std::u16string(type) != u"Error";
    EXPECT_NE(std::string::npos, Attr(Find(view.get(), u"TipcIcon"), u"image").find(info ? "s_ic_info.png" : "s_ic_warn.png"))
        << U8(type);
  }
  // Without a record nothing is built.
  CNotifyView none(u"WarningDialog@NotifyView");
  EXPECT_NE(S_OK, none.Create(nullptr));
  EXPECT_EQ(0, none.Show(1));
}

class ProxyViewTest : public DialogViewsTest {
 protected:
  Cirrola::CGantryView* Open() {
    EXPECT_EQ(1, views_->ShowView(CProxySettingView::kViewName, 1, nullptr, nullptr));
    view_ = views_->FindView(CProxySettingView::kViewName);
    return view_.get();
  }
  CComPtr<IGantryElement> E(LPCWSTR name) { return Find(view_.get(), name); }
  bool Enabled(LPCWSTR name) { return E(name)->GetEnabled() != FALSE; }
  LONG Kind() {
    CComPtr<IGantryComboBox> combo;
    E(u"SettingProxyTypeCombox")->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&combo));
    return combo->GetCurSel();
  }
  // The arrow keys move the kind list's selection as the user does.
  void ChooseKind(LONG kind) {
    if (kind != Kind()) Send(E(u"SettingProxyTypeCombox"), GantryMsg::kKeyDown, kind > Kind() ? 40 : 38);
  }
  // Clicks a button that opens the check message; answers the message with
  // OK and returns its text.
  std::string ClickExpectingMessage(LPCWSTR button) {
    std::string message;
    Soon([&] {
      auto dialog = views_->FindView(u"WarningDialog@NotifyView");
      if (!dialog) return;
      message = Text(Find(dialog.get(), u"WndTips"));
      EXPECT_EQ("确认", Text(Find(dialog.get(), u"OKBtn")));
      EXPECT_TRUE(Find(dialog.get(), u"CancelBtn")->GetHidden());
      Click(Find(dialog.get(), u"OKBtn"));
    });
    Click(E(button));
    return message;
  }
  _STPROXYOPTION Stored(ProxyType kind) {
    _STPROXYOPTION o;
    config_->GetProxyOption(kind, o);
    return o;
  }

  std::shared_ptr<Cirrola::CGantryView> view_;
};

TEST_F(ProxyViewTest, OpensWithNothingSavedAndSavesAnHttpProxy) {
  Open();
  CComPtr<IGantryComboBox> combo;
  E(u"SettingProxyTypeCombox")->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&combo));
  ASSERT_EQ(2u, combo->GetItemCount());
  CComPtr<IGantryElement> item;
  combo->GetItem(1, &item);
  EXPECT_EQ("HTTP代理", Text(item));
  combo->GetItem(0, &item);
  EXPECT_EQ("不使用代理", Text(item));
  BSTR state = nullptr;
  item->GetState(&state);
  EXPECT_EQ(u"SyncComboxItem", std::u16string(state ? state : u""));
  SysFreeString(state);
  EXPECT_EQ(0, Kind());
  for (LPCWSTR edit : {u"SettingProxyAddressEdit", u"SettingProxyPortEdit", u"SettingProxyNameEdit", u"SettingProxyPwdEdit"}) {
    EXPECT_FALSE(Enabled(edit)) << U8(edit);
    EXPECT_EQ("", Text(E(edit)));
  }
  EXPECT_FALSE(Enabled(u"SettingApplyBtn"));
  EXPECT_FALSE(Enabled(u"SettingSubmitBtn"));

  ChooseKind(1);
  EXPECT_EQ(1, Kind());
  EXPECT_TRUE(Enabled(u"SettingApplyBtn"));
  EXPECT_TRUE(Enabled(u"SettingProxyAddressEdit"));
  Type(E(u"SettingProxyAddressEdit"), u"127.0.0.1");
  // No port: the message, nothing saved, Apply stays enabled.
  EXPECT_EQ("代理URL地址或端口号为空!", ClickExpectingMessage(u"SettingApplyBtn"));
  EXPECT_EQ(PROXY_TYPE_NONE, config_->GetCurrentProxyType());
  EXPECT_TRUE(Enabled(u"SettingApplyBtn"));
  // A port of letters is saved as typed.
  Type(E(u"SettingProxyPortEdit"), u"8o8o");
  Type(E(u"SettingProxyNameEdit"), u"user");
  Type(E(u"SettingProxyPwdEdit"), u"pass word");
  Click(E(u"SettingApplyBtn"));
  EXPECT_EQ(PROXY_TYPE_SERVER, config_->GetCurrentProxyType());
  const _STPROXYOPTION saved = Stored(PROXY_TYPE_SERVER);
  EXPECT_EQ(u"127.0.0.1", std::u16string(saved.address.GetString()));
  EXPECT_EQ(u"8o8o", std::u16string(saved.port.GetString()));
  EXPECT_EQ(u"user", std::u16string(saved.account.GetString()));
  EXPECT_EQ(u"pass word", std::u16string(saved.password.GetString()));
  EXPECT_FALSE(Enabled(u"SettingApplyBtn"));
  EXPECT_TRUE(Enabled(u"SettingSubmitBtn"));

  // A change of the password alone enables Apply, so Submit saves it.
  Type(E(u"SettingProxyPwdEdit"), u"!");
  EXPECT_TRUE(Enabled(u"SettingApplyBtn"));
  Click(E(u"SettingSubmitBtn"));
  EXPECT_EQ(u"pass word!", std::u16string(Stored(PROXY_TYPE_SERVER).password.GetString()));
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
}

TEST_F(ProxyViewTest, NoProxyKeepsTheHttpOptionsForLater) {
  _STPROXYOPTION http;
  http.type = PROXY_TYPE_SERVER;
  http.address = u"proxy.example";
  http.port = u"3128";
  config_->SetCurrentProxyType(PROXY_TYPE_SERVER);
  config_->SetProxyOption(PROXY_TYPE_SERVER, http);
  Open();
  // Opening after an HTTP proxy was saved shows it.
  EXPECT_EQ(1, Kind());
  EXPECT_EQ("proxy.example", Text(E(u"SettingProxyAddressEdit")));
  EXPECT_TRUE(Enabled(u"SettingProxyPortEdit"));
  ChooseKind(0);
  EXPECT_EQ("", Text(E(u"SettingProxyAddressEdit")));
  EXPECT_FALSE(Enabled(u"SettingProxyAddressEdit"));
  Click(E(u"SettingApplyBtn"));
  EXPECT_EQ(PROXY_TYPE_NONE, config_->GetCurrentProxyType());
  EXPECT_EQ(u"proxy.example", std::u16string(Stored(PROXY_TYPE_SERVER).address.GetString()));
  // Back to HTTP: the options saved before come back.
  ChooseKind(1);
  EXPECT_EQ("3128", Text(E(u"SettingProxyPortEdit")));
  // A check that fails at Submit shows its message and closes unsaved.
  Click(E(u"SettingApplyBtn"));
  EXPECT_FALSE(Enabled(u"SettingApplyBtn"));
  Click(E(u"SettingCancelBtn"));
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
  Open();
  EXPECT_EQ(1, Kind());
  Type(E(u"SettingProxyNameEdit"), u"u");
  Click(E(u"SettingApplyBtn"));
  ASSERT_TRUE(Enabled(u"SettingSubmitBtn"));
  // End, then backspace the port away.
  Send(E(u"SettingProxyPortEdit"), GantryMsg::kKeyDown, 35);
  for (int i = 0; i < 4; ++i) Send(E(u"SettingProxyPortEdit"), GantryMsg::kKeyDown, 8);
  EXPECT_EQ("", Text(E(u"SettingProxyPortEdit")));
  EXPECT_EQ("代理URL地址或端口号为空!", ClickExpectingMessage(u"SettingSubmitBtn"));
  EXPECT_FALSE(views_->FindView(CProxySettingView::kViewName));
  EXPECT_EQ(u"3128", std::u16string(Stored(PROXY_TYPE_SERVER).port.GetString()));
}

}  // namespace
