// The sign-on manager's reactions to the control's events, without a
// display or a service: events are bags of the real control (platform/
// passgate, loaded from the build's library folder) handed to OnSSOEvent,
// and the signals, the manager's state and the saved accounts are checked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "czlogin/base/url.h"
#include "czlogin/login/sso_login_mgr.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVLog.h"
#include "test_env.h"

namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new czlogin_testing::PrivateHome());

// What the signals said, one line each.
struct Recorder {
  std::vector<std::string> lines;
  void Connect(CSSOLoginMgr& m) {
    m.SigQuickLoginChanged.connect([this] { lines.push_back("QuickLoginChanged"); });
    m.SigLoginAborted.connect(
        [this](LONG code, const std::string& text) { lines.push_back("LoginAborted " + std::to_string(code) + " " + text); });
    m.SigServiceMatched.connect([this](ULONGLONG uin) { lines.push_back("ServiceMatched " + std::to_string(uin)); });
    m.SigRetryInput.connect([this] { lines.push_back("RetryInput"); });
    m.SigRetryInputDeferred.connect([this] { lines.push_back("RetryInputDeferred"); });
    m.SigAccountRestricted.connect([this] { lines.push_back("AccountRestricted"); });
    m.SigLoginTimeout.connect([this] { lines.push_back("LoginTimeout"); });
    m.SigLoginFailReason.connect([this](const COVStringW& r) { lines.push_back("LoginFailReason " + r.ToUtf8()); });
    m.SigAccountNotExist.connect([this] { lines.push_back("AccountNotExist"); });
    m.SigLoginFailed.connect([this](const COVStringW&, int requestST, int type) {
      lines.push_back("LoginFailed " + std::to_string(requestST) + " " + std::to_string(type));
    });
    m.SigLoginSucceeded.connect([this] { lines.push_back("LoginSucceeded"); });
    m.SigRememberedPasswordRefused.connect(
        [this](ULONGLONG uin) { lines.push_back("RememberedPasswordRefused " + std::to_string(uin)); });
  }
};

class SSOLoginMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No platform core here: the remembered account's store reports its
    // absence through assertions, which must not stop the run.
    previousAssert_ = OVSetAssertHandler([](const char*, const char*, int) { return 0; });
    mgr_ = new CSSOLoginMgr();
    ASSERT_EQ(mgr_->CreateSSOCtrl(), 1) << "libpassgate.so beside the test program";
    rec_.Connect(*mgr_);
  }
  void TearDown() override {
    Kore::Singleton<CSSOLoginMgr>::Release();
    OVSetAssertHandler(previousAssert_);
  }

  CComPtr<IPGData> Event(LONG code) {
    CComPtr<IPGData> bag;
    mgr_->GetCtrl()->CreateData(&bag);
    bag->PutInt("nPGUI_EventSink_nEVENTCode", code);
    return bag;
  }
  CComPtr<IPGData> Notice(LONG type) {
    CComPtr<IPGData> bag = Event(PGUI_EVENT_NOTICE);
    bag->PutInt("nPGUI_Event_UIPopup_nEventCode", 4);
    bag->PutInt("nSSO_Result_nErrorType", type);
    return bag;
  }
  // A success event; ticket/key/http empty: not in the service bag.
  CComPtr<IPGData> Success(ULONGLONG uin, const char16_t* account, const std::string& ticket,
                           const std::string& key = "", const std::string& http = "") {
    CComPtr<IPGData> bag = Event(PGUI_EVENT_SUCCESS);
    bag->PutString("strSSO_In_Params_strInAccountValue", account);
    bag->PutQWord("dwSSO_Account_dwAccountUin", uin);
    bag->PutDWord("dwSSO_In_Params_dwInServiceID", CSSOLoginMgr::kServiceID);
    bag->PutByte("cSSO_Account_S2SCType", PGUI_LOGIN_SESSION);
    bag->PutBytes("bufSSO_Account_S2SC", "session-credential", 18);
    CComPtr<IPGData> info;
    bag->CreateChild("SSO_Account_ServiceInfo", &info);
    if (!ticket.empty()) info->PutBytes("bufServiceTicket", ticket.data(), static_cast<DWORD>(ticket.size()));
    if (!key.empty()) info->PutBytes("buf16bytesGTKey_ST", key.data(), static_cast<DWORD>(key.size()));
    if (!http.empty()) {
      info->PutByte("bAllowVqlogin", 1);
      info->PutBytes("bufServiceTicketHttp", http.data(), static_cast<DWORD>(http.size()));
    }
    return bag;
  }
  HRESULT Fire(IPGData* event) { return mgr_->OnSSOEvent(event); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(rec_.lines);
    return out;
  }

  OVAssertHandler previousAssert_;
  CSSOLoginMgr* mgr_ = nullptr;
  Recorder rec_;
};

using Lines = std::vector<std::string>;

TEST_F(SSOLoginMgrTest, EventsWithoutDataOrCodeAndUnlistedCodesAreRefused) {
  EXPECT_EQ(mgr_->OnSSOEvent(nullptr), E_FAIL);
  CComPtr<IPGData> empty;
  mgr_->GetCtrl()->CreateData(&empty);
  EXPECT_EQ(Fire(empty), E_FAIL);
  EXPECT_EQ(Fire(Event(0)), E_FAIL);
  EXPECT_EQ(Fire(Event(42)), E_FAIL);
  EXPECT_EQ(Fire(Event(PGUI_EVENT_SENT)), S_OK);
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(SSOLoginMgrTest, EachNoticeKindRaisesItsSignalAndSaysWhetherTheControlShowsIt) {
  struct Case {
    LONG type;
    Lines signals;
    int dontPopup;  // -1: the key is not set
    int lastError;  // m_nLastErrorType afterwards (it starts at 0)
  };
  const Case cases[] = {
      {PGUI_ERR_WRONGPASSWORD, {"RetryInput"}, 0, 3},
      {55, {}, 1, 55},
      {9, {}, -1, 0},
      {51, {"AccountRestricted"}, 1, 0},
      {53, {"AccountRestricted"}, 1, 0},
      {54, {"AccountRestricted"}, 1, 0},
      {PGUI_ERR_TIMEOUT, {"LoginTimeout"}, 1, 0},
      {PGUI_ERR_NOACCOUNT, {"AccountNotExist"}, 1, 0},
      // Another type before any ticket: the failure, the remembered type
      // unchanged.
      {PGUI_ERR_SERVICE, {"LoginFailed 0 7"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    mgr_->m_nLastErrorType = 0;
    CComPtr<IPGData> notice = Notice(c.type);
    EXPECT_EQ(Fire(notice), S_OK);
    EXPECT_EQ(Take(), c.signals);
    BOOL dont = -1;
    if (c.dontPopup < 0) {
      EXPECT_FALSE(notice->HasKey("bPGUI_Event_UIPopup_Return_bDontPopup"));
    } else {
      notice->GetBool("bPGUI_Event_UIPopup_Return_bDontPopup", &dont);
      EXPECT_EQ(dont, c.dontPopup);
    }
    EXPECT_EQ(mgr_->m_nLastErrorType, c.lastError);
  }
  // The reason travels with its signal.
  CComPtr<IPGData> reason = Notice(PGUI_ERR_FAILREASON);
  reason->PutString("strSSO_Result_Failed_strReason", u"请在手机上完成安全验证");
  Fire(reason);
  EXPECT_EQ(Take(), Lines{"LoginFailReason 请在手机上完成安全验证"});
  // Only popup code 4 is a notice.
  CComPtr<IPGData> other = Notice(PGUI_ERR_WRONGPASSWORD);
  other->PutInt("nPGUI_Event_UIPopup_nEventCode", 2);
  EXPECT_EQ(Fire(other), S_OK);
  EXPECT_EQ(Take(), Lines{});
  // Once a ticket was received, another type is remembered; a ticket
  // request's failure says so.
  mgr_->m_bGotST = 1;
  mgr_->m_bRequestST = 1;
  Fire(Notice(12));
  EXPECT_EQ(Take(), Lines{"LoginFailed 1 12"});
  EXPECT_EQ(mgr_->m_nLastErrorType, 12);
}

TEST_F(SSOLoginMgrTest, TheFailureEndFollowsTheRememberedNotice) {
  const struct {
    int last;
    Lines signals;
  } cases[] = {
      {3, {"RetryInput"}},  {4, {"RetryInput"}}, {8, {"RetryInput"}},
      {55, {"RetryInputDeferred"}}, {0, {"LoginFailed 0 0"}}, {12, {"LoginFailed 0 12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    mgr_->m_nLastErrorType = c.last;
    EXPECT_EQ(Fire(Event(PGUI_EVENT_FAILED)), S_OK);
    EXPECT_EQ(Take(), c.signals);
  }
  // A notice of type 55 and the end: exactly one deferred retry.
  mgr_->m_nLastErrorType = 0;
  Fire(Notice(55));
  Fire(Event(PGUI_EVENT_FAILED));
  EXPECT_EQ(Take(), Lines{"RetryInputDeferred"});
}

// The control sends a refusal as its notice and then its failure end. Once
// an account is signed in (a ticket received), each refusal still gives one
// failure notice, whose type is the refusal's, and a type remembered for one
// login is gone when the next one starts.
TEST_F(SSOLoginMgrTest, AfterASignInEachRefusalGivesOneFailureOfItsOwnType) {
  Fire(Success(5000000002ull, u"bob", "ticket-1"));
  EXPECT_EQ(Take(), Lines{"LoginSucceeded"});
  ASSERT_EQ(mgr_->m_bGotST, 1);
  const struct {
    LONG notice;
    Lines signals;  // of the notice, then of the failure end
  } logins[] = {
      {PGUI_ERR_SERVICE, {"LoginFailed 0 7", "LoginFailed 0 0"}},
      {PGUI_ERR_NOACCOUNT, {"AccountNotExist", "LoginFailed 0 0"}},
      {PGUI_ERR_SERVICE, {"LoginFailed 0 7", "LoginFailed 0 0"}},
      {PGUI_ERR_TIMEOUT, {"LoginTimeout", "LoginFailed 0 0"}},
      {PGUI_ERR_WRONGPASSWORD, {"RetryInput", "RetryInput"}},
      {PGUI_ERR_NOACCOUNT, {"AccountNotExist", "LoginFailed 0 0"}},
  };
  for (const auto& l : logins) {
    SCOPED_TRACE(l.notice);
    // A password login starts (the control has no service here: what it
    // does with the request does not matter).
    mgr_->m_bRequestST = 0;
    mgr_->RequestLogin(u"bob", PGUI_LOGIN_PASSWORD, nullptr, nullptr);
    Take();
    Fire(Notice(l.notice));
    Fire(Event(PGUI_EVENT_FAILED));
    EXPECT_EQ(Take(), l.signals);
  }
}

TEST_F(SSOLoginMgrTest, AbortsCountOnlyForThisProgramsService) {
  for (LONG code : {PGUI_EVENT_TIMEOUT, PGUI_EVENT_INITFAILED, PGUI_EVENT_ERROR}) {
    CComPtr<IPGData> other = Event(code);
    other->PutDWord("dwSSO_In_Params_dwInServiceID", 1234);
    EXPECT_EQ(Fire(other), S_OK);
    CComPtr<IPGData> ours = Event(code);
    ours->PutDWord("dwSSO_In_Params_dwInServiceID", CSSOLoginMgr::kServiceID);
    EXPECT_EQ(Fire(ours), S_OK);
  }
  EXPECT_EQ(Take(), (Lines{"LoginAborted 6 登陆超时", "LoginAborted -1 登陆组件初始化失败", "LoginAborted -3 登陆遇到错误"}));
}

TEST_F(SSOLoginMgrTest, ASuccessWithoutATicketIsAFailureAndKeepsTheAccountSignedOut) {
  EXPECT_EQ(Fire(Success(5000000001ull, u"dave", "")), S_OK);
  EXPECT_EQ(Take(), Lines{"LoginFailed 0 7"});
  EXPECT_EQ(mgr_->m_bGotST, 0);
}

TEST_F(SSOLoginMgrTest, ASuccessKeepsOneRecordPerAccountWithTheWholeNumberAndTheWebKeyInUpperCaseHex) {
  const ULONGLONG uin = 9007199254740993ull;  // beyond 32 bits and beyond a double
  g_strLoginKey = u"OLD";
  mgr_->m_bSavePassword = 1;
  mgr_->m_bAutoLogin = 1;
  // An account text of spaces: the number stands in.
  EXPECT_EQ(Fire(Success(uin, u"   ", "ticket-1", "0123456789abcdef")), S_OK);
  EXPECT_EQ(Take(), Lines{"LoginSucceeded"});
  EXPECT_EQ(mgr_->m_bGotST, 1);
  EXPECT_EQ(mgr_->m_dwRememberUin, uin);
  EXPECT_EQ(g_strLoginKey.ToUtf8(), "OLD") << "no web ticket: the previous web key stays";
  std::vector<SSOAccountItem> saved;
  mgr_->GetSavedAccounts(saved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].dwUin, uin);
  EXPECT_EQ(saved[0].strAccount.ToUtf8(), "9007199254740993");
  EXPECT_EQ(saved[0].strNickName.ToUtf8(), "") << "the record keeps the event's own nick name";
  EXPECT_EQ(saved[0].bSavedPwd, 1);
  EXPECT_EQ(saved[0].bAutoLogin, 1);

  // Again, with a web ticket: the record is replaced, the key is "ab" ->
  // "6162" (two upper-case digits a byte).
  Fire(Success(uin, u"erin", "ticket-2", "", std::string("ab\xfe", 3)));
  EXPECT_EQ(g_strLoginKey.ToUtf8(), "6162FE");
  saved.clear();
  mgr_->GetSavedAccounts(saved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].strAccount.ToUtf8(), "erin");
  EXPECT_EQ(mgr_->FindAccountIndex(uin), 0);
  EXPECT_EQ(mgr_->FindAccountIndex(uin & 0xFFFFFFFFull), -1);

  // A remembered login finds the record by its whole number.
  EXPECT_EQ(mgr_->LoginByRememberPwd(uin & 0xFFFFFFFFull, 0), 0);

  // Without keeping the password: no credential, so no remembered login.
  mgr_->m_bSavePassword = 0;
  Fire(Success(uin, u"erin", "ticket-3"));
  saved.clear();
  mgr_->GetSavedAccounts(saved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].bSavedPwd, 0);
  EXPECT_EQ(mgr_->LoginByRememberPwd(uin, 0), 0);
  mgr_->DeleteAccount(uin);
  EXPECT_EQ(mgr_->FindAccountIndex(uin), -1);
  g_strLoginKey.Empty();
}

// A remembered credential the service refuses (the account was signed out
// meanwhile) is forgotten, and the user is asked for the password as after
// a wrong one, with the control's notice; the same refusal of another kind
// of login stays a plain failure without a notice.
TEST_F(SSOLoginMgrTest, ARefusedRememberedCredentialIsForgottenAndThePasswordAskedFor) {
  const ULONGLONG uin = 5000000009ull;
  mgr_->m_bSavePassword = 1;
  mgr_->m_bAutoLogin = 1;
  Fire(Success(uin, u"grace", "ticket-1"));
  Take();
  mgr_->m_bGotST = 0;  // a new run of the program
  ASSERT_EQ(mgr_->LoginByRememberPwd(uin, 0), 1);
  CComPtr<IPGData> refused = Notice(PGUI_ERR_CREDENTIAL);
  EXPECT_EQ(Fire(refused), S_OK);
  EXPECT_EQ(Take(), (Lines{"RememberedPasswordRefused 5000000009", "RetryInput"}));
  BOOL dont = -1;
  refused->GetBool("bPGUI_Event_UIPopup_Return_bDontPopup", &dont);
  EXPECT_EQ(dont, FALSE) << "the control tells the user why";
  std::vector<SSOAccountItem> saved;
  mgr_->GetSavedAccounts(saved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].strAccount.ToUtf8(), "grace");
  EXPECT_EQ(saved[0].bSavedPwd, 0);
  EXPECT_EQ(saved[0].bAutoLogin, 0);
  EXPECT_EQ(mgr_->LoginByRememberPwd(uin, 0), 0) << "nothing left to send";
  // Its end is the failure end of any login.
  Fire(Event(PGUI_EVENT_FAILED));
  EXPECT_EQ(Take(), Lines{"LoginFailed 0 0"});
  // A ticket request refused the same way: no credential of a saved
  // account was used.
  mgr_->LoginAccount(u"grace");
  Fire(Notice(PGUI_ERR_CREDENTIAL));
  EXPECT_EQ(Take(), Lines{"LoginFailed 1 8"});
}

// The remembered account number as the registry store keeps it: its decimal
// text, read back as the whole number; a text that is no number of 64 bits
// names no account.
TEST_F(SSOLoginMgrTest, TheRememberedNumberReadsBackOnlyWhenItFits) {
  CComPtr<IOVCore> core;
  ASSERT_TRUE(SUCCEEDED(Util::Core::GetPlatformCore(&core)) && core);
  CComPtr<IOVRegistry> reg;
  ASSERT_EQ(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg)), S_OK);
  CComPtr<IOVRegistryDomain> domain;
  reg->OpenDomain(u"platform", 0, TRUE, &domain);
  ASSERT_TRUE(domain);
  CComPtr<IOVRegistryKey> key;
  domain->OpenKey("rememberUin", &key);
  ASSERT_TRUE(key);
  const struct {
    const char16_t* text;
    ULONGLONG uin;
  } cases[] = {
      {u"9007199254740993", 9007199254740993ull},
      {u"18446744073709551615", 18446744073709551615ull},
      {u"18446744073709551616", 0},
      {u"99999999999999999999", 0},
      {u"00000000000000000042", 42},
      {u"12a", 0},
      {u"123456789012345678901", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key->SetString(u"rememberUinText", c.text), S_OK);
    mgr_->m_dwRememberUin = 7;
    mgr_->LoadRememberUin();
    EXPECT_EQ(mgr_->m_dwRememberUin, c.uin) << czlogin_testing::U8(c.text);
  }
  key->DeleteValue(u"rememberUinText");
}

TEST_F(SSOLoginMgrTest, LoginsRefuseWhatTheyCannotSend) {
  const BYTE digest[16] = {1};
  EXPECT_EQ(mgr_->LoginByPassword(u"", digest), -1);
  EXPECT_EQ(mgr_->LoginByPassword(u"frank", nullptr), -2);
  EXPECT_EQ(mgr_->LoginByRememberPwd(0, 0), 0);
  EXPECT_EQ(mgr_->AutoLogin(), 0) << "nothing remembered";
}

}  // namespace
