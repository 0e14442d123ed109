// A test fixture with the loopback sign-on service (one per test program,
// reset before each test), private XDG folders, a UI loop and controls with
// event recorders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sso_service_process.h"
#include "test_support.h"

namespace pgtest {

// Gives each test a freshly reset sign-on service, its own folders and a UI loop, and wraps the
// usual steps of a login. The service process is held in a static pointer for a whole suite, while
// the folders and the loop live as long as one test. NewCtrl returns an initialized control with
// its recorder; Login starts a login on it, pumps ui_ until the recorder has seen an ending event
// and returns the codes.
constexpr DWORD kService = 549000910;

struct Ctrl {
  CComPtr<IPGUICtrl> ctrl;
  CComPtr<Recorder> rec;
};

class SsoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new sso_testing::SsoServiceProcess();
    std::string error;
    if (!service_->Start(&error)) {
      // The pointer goes back to null so that the check in SetUp fails the tests instead of
      // letting them use a service that is not running.
      delete service_;
      service_ = nullptr;
      FAIL() << "the sign-on service did not start: " << error;
    }
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    service_->Call("/test/reset", Json::Value(Json::objectValue));
  }

  static sso_testing::SsoServiceProcess& service() { return *service_; }

  // A control set up for the service at url (the test service by default).
  Ctrl NewCtrl(DWORD service_id = kService, const std::string& url = "", DWORD timeout_ms = 0,
               const std::string& ca = "") {
    Ctrl c;
    PGCreateUICtrl(&c.ctrl);
    c.rec.Attach(new Recorder());
    DWORD cookie = 0;
    // The recorder and the poster are connected before Init, so events raised during
    // initialization can be recorded too.
    EXPECT_EQ(c.ctrl->Advise(c.rec, &cookie), S_OK);
    c.ctrl->SetEventPoster(ui_.Poster());
    CComPtr<IPGData> init;
    PGCreateData(&init);
    init->PutString("strPGUICtrl_Init_strAppName", u"CirrolaDisk");
    init->PutDWord("dwPGUICtrl_Init_dwServiceID", service_id);
    init->PutDWord("dwPGUICtrl_Init_dwServicePL", 1000);
    init->PutDWord("dwPGUICtrl_Init_dwAppClientVer", 256);
    init->PutBool("bPGUICtrl_DoOpt_bNeedUIPopupNotify", 1);
    init->PutString("strPassgate_ServiceUrl", Utf8ToUtf16(url.empty() ? service_->url() : url).c_str());
    // Zero and the empty text mean "not given": the key is left out of the bag altogether.
    if (timeout_ms) init->PutDWord("dwPassgate_TimeoutMs", timeout_ms);
    if (!ca.empty()) init->PutString("strPassgate_CAFile", Utf8ToUtf16(ca).c_str());
    EXPECT_EQ(c.ctrl->DoOpt(PGUI_OPT_SETOPTIONS, init, nullptr), S_OK);
    EXPECT_EQ(c.ctrl->Init(0, init), S_OK);
    return c;
  }

  // The extra bag of a login.
  static CComPtr<IPGData> Extra(bool remember, IPGData* proxy = nullptr) {
    CComPtr<IPGData> extra;
    PGCreateData(&extra);
    CComPtr<IPGData> specify;
    extra->CreateChild("dataSpecifyLoginData", &specify);
    specify->PutBool("bRememberPwdLogin", remember ? 1 : 0);
    if (proxy) extra->PutData("dataProxyData", proxy);
    return extra;
  }

  // Starts a login and runs the UI loop until it ended; the codes seen.
  std::vector<int> Login(Ctrl& c, const std::u16string& account, BYTE type, IPGBuffer* credential,
                         IPGData* extra = nullptr, int timeout_ms = 20000) {
    // An ending event left from an earlier login would make the wait below return at once.
    c.rec->Clear();
    CComPtr<IPGData> e = extra ? CComPtr<IPGData>(extra) : Extra(false);
    c.ctrl->Login(account.c_str(), type, credential, e);
    // Running out of time is recorded as a failure, but the codes seen until then are still
    // returned.
    EXPECT_TRUE(ui_.RunUntil([&] { return c.rec->Ended(); }, timeout_ms)) << "the login did not end";
    return c.rec->Codes();
  }

  std::vector<int> PasswordLogin(Ctrl& c, const std::u16string& account, const std::string& password,
                                 bool remember = false) {
    return Login(c, account, PGUI_LOGIN_PASSWORD, Digest(password), Extra(remember));
  }

  static LONG ErrorType(IPGData* bag) {
    // A null bag yields -1.
    LONG t = -1;
    if (bag) bag->GetInt("nSSO_Result_nErrorType", &t);
    return t;
  }

  Json::Value LastTicket() {
    Json::Value all = service_->Call("/test/tickets");
    // Takes the last entry of the list, or a null JSON value when no ticket was issued.
    return all.size() ? all[all.size() - 1] : Json::Value();
  }

  // Declared before ui_ and so destroyed after it: the loop is closed before the folders are
  // removed.
  TempXdg xdg_;
  UiLoop ui_;

 private:
  static inline sso_testing::SsoServiceProcess* service_ = nullptr;
};

}  // namespace pgtest
