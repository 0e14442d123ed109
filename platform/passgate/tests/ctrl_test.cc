// The sign-on control against the loopback sign-on service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sso_fixture.h"

namespace {

using pgtest::Bytes;
using pgtest::Ctrl;
using pgtest::Digest;
using pgtest::Hex;
using pgtest::kService;
using pgtest::Text;
using pgtest::Unhex;

using Codes = std::vector<int>;

// Drives a control through its public calls and checks the event codes and data bags it reports,
// with a sign-on service on loopback at the other end. A test adds an account at the service,
// builds a control with NewCtrl, runs Login or PasswordLogin, and compares the whole list of event
// codes before reading details from the recorder's last bag. The service's /test/ paths inject
// failures, change accounts and list what it received, so both ends can be compared. Events come
// through the ui_ loop, so whatever happens after a login helper returns has to be awaited with
// ui_.RunUntil.
class CtrlTest : public pgtest::SsoTest {};

TEST_F(CtrlTest, PasswordLoginHandsOutTheTicketsTheServiceIssued) {
  service().AddAccount("alice@example", "correct horse", "5000000001", "爱丽丝");
  Ctrl c = NewCtrl();
  // The whole sequence is compared, so an extra event fails the test as surely as a missing one.
  // The last argument asks for a remembered login, which the credential check below depends on.
  ASSERT_EQ(PasswordLogin(c, u"alice@example", "correct horse", true), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));

  CComPtr<IPGData> ok = c.rec->Last(PGUI_EVENT_SUCCESS);
  ULONGLONG uin = 0;
  ASSERT_EQ(ok->GetQWord("dwSSO_Account_dwAccountUin", &uin), S_OK);
  EXPECT_EQ(uin, 5000000001ULL);  // the full number, never its low 32 bits
  DWORD low = 0;
  // 5000000001 is above 4294967295, the largest DWORD. Cutting it would give 705032705, the number
  // of a different account, so the narrow read has to fail instead.
  EXPECT_EQ(ok->GetDWord("dwSSO_Account_dwAccountUin", &low), PG_E_RANGE);
  EXPECT_EQ(Text(ok, "strSSO_In_Params_strInAccountValue"), "alice@example");
  EXPECT_EQ(Text(ok, "strSSO_Account_strNickName"), "爱丽丝");
  DWORD sid = 0;
  // The result is not checked here: sid starts at 0, so a failed read shows up in the next
  // comparison.
  ok->GetDWord("dwSSO_In_Params_dwInServiceID", &sid);
  EXPECT_EQ(sid, kService);
  BYTE cred_type = 0;
  ok->GetByte("cSSO_Account_S2SCType", &cred_type);
  EXPECT_EQ(cred_type, PGUI_LOGIN_SESSION);
  EXPECT_FALSE(Bytes(ok, "bufSSO_Account_S2SC").empty());

  CComPtr<IPGData> info;
  ASSERT_EQ(ok->GetData("SSO_Account_ServiceInfo", &info), S_OK);
  // The service's own record of the ticket gives the checks below an independent value to compare
  // the bag with.
  const Json::Value issued = LastTicket();
  EXPECT_EQ(issued["uin"].asString(), "5000000001");
  EXPECT_EQ(issued["serviceId"].asUInt(), kService);
  // The service writes bytes as hex text while the bag holds them raw, so the text is turned back
  // into bytes first.
  EXPECT_EQ(Bytes(info, "bufServiceTicket"), Unhex(issued["serviceTicket"].asString()));
  EXPECT_EQ(Bytes(info, "buf16bytesGTKey_ST"), Unhex(issued["serviceTicketKey"].asString()));
  // Checked apart from the comparison above, because two empty values would also be equal.
  EXPECT_EQ(Bytes(info, "buf16bytesGTKey_ST").size(), 16u);
  EXPECT_EQ(Bytes(info, "bufServiceTicketHttp"), Unhex(issued["httpTicket"].asString()));
  BYTE allow = 0;
  info->GetByte("bAllowVqlogin", &allow);
  EXPECT_EQ(allow, 1);

  Json::Value check;
  check["serviceTicket"] = Hex(Bytes(info, "bufServiceTicket"), true);
  // Presents the ticket to the service again. This shows that the bytes taken from the bag are
  // usable, and that they lead back to the same account.
  const Json::Value answer = service().Call("/sso/v1/ticket/check", check);
  EXPECT_TRUE(answer["valid"].asBool());
  EXPECT_EQ(answer["uin"].asString(), "5000000001");
}

// Signs in twice with the same password, then searches each recorded request body for the password
// and its digest. The body of the last finish request is kept and sent once more at the end.
TEST_F(CtrlTest, ThePasswordDigestNeverTravelsAndAProofCannotBeReplayed) {
  service().AddAccount("bob", "s3cret-pw");
  Ctrl c = NewCtrl();
  ASSERT_EQ(PasswordLogin(c, u"bob", "s3cret-pw").back(), PGUI_EVENT_SUCCESS);
  ASSERT_EQ(PasswordLogin(c, u"bob", "s3cret-pw").back(), PGUI_EVENT_SUCCESS);

  const Json::Value seen = service().Call("/test/requests");
  BYTE digest[16];
  // 9 is the length of "s3cret-pw". The digest is worked out here with the library's own function,
  // so the search below looks for exactly the value a client could have leaked.
  PGPasswordDigest("s3cret-pw", 9, digest);
  // The length is given because a digest may contain zero bytes, where a plain C string would end.
  const std::string d(reinterpret_cast<char*>(digest), 16);
  std::vector<std::string> proofs;
  Json::Value finish;
  for (const auto& r : seen) {
    Json::StreamWriterBuilder w;
    // Writing the body out as one text lets the search reach a field at any depth, whatever its
    // name.
    const std::string body = Json::writeString(w, r["body"]);
    EXPECT_EQ(body.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(body.find(Hex(d, false)), std::string::npos);
    EXPECT_EQ(body.find(Hex(d, true)), std::string::npos);
    if (r["path"].asString() == "/sso/v1/auth/finish") {
      proofs.push_back(r["body"]["clientProof"].asString());
      // Overwritten on each finish request, so after the loop it holds the body of the second
      // login.
      finish = r["body"];
    }
  }
  // Has to be an ASSERT, since the next line indexes both entries.
  ASSERT_EQ(proofs.size(), 2u);
  EXPECT_NE(proofs[0], proofs[1]);  // each attempt answers its own nonce

  long status = 0;
  // This body was accepted a moment ago, so the 401 shows that a finished exchange cannot be used
  // a second time.
  const Json::Value replay = service().Call("/sso/v1/auth/finish", finish, &status);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(replay["error"]["type"].asInt(), PGUI_ERR_CREDENTIAL);
}

// Each failure kind of the service reaches the sink as the events the
// sign-on manager reacts to.
TEST_F(CtrlTest, EachFailureKindEndsWithItsEvents) {
  struct Case {
    const char* what;
    Json::Value setup;        // POSTed to /test/fail when it has a kind
    Json::Value update;       // POSTed to /test/accounts/update when set
    const char16_t* account;
    const char* password;
    // The complete sequence of events. 1 is the sent event, and 4 and -2 are between them the
    // notice and the failed event that close a refused login.
    Codes codes;
    LONG type;                // the notice's error type (-1: no notice)
  };
  auto fail = [](const char* kind) {
    Json::Value v;
    v["kind"] = kind;
    return v;
  };
  // The account is fixed to carol, the one the loop adds, so an update cannot be aimed at the
  // "nobody" case.
  auto update = [](const char* key, Json::Value value) {
    Json::Value v;
    v["account"] = "carol";
    v[key] = value;
    return v;
  };
  // A null value marks a step to skip; the loop tests for it with isNull.
  const Json::Value none;
  const Case cases[] = {
      {"wrong password", none, none, u"carol", "wrong", {1, 4, -2}, PGUI_ERR_WRONGPASSWORD},
      {"no such account", none, none, u"nobody", "pw", {1, 4, -2}, PGUI_ERR_NOACCOUNT},
      {"locked account", none, update("locked", true), u"carol", "pw", {1, 4, -2}, PGUI_ERR_LOCKED},
      {"verification needed", none, update("verify", "请在手机上确认"), u"carol", "pw", {1, 4, -2},
       PGUI_ERR_FAILREASON},
      {"service failure", fail("service_error"), none, u"carol", "pw", {1, 4, -2}, PGUI_ERR_SERVICE},
      {"network error", fail("network"), none, u"carol", "pw", {1, PGUI_EVENT_ERROR}, -1},
      {"time-out", fail("timeout"), none, u"carol", "pw", {1, PGUI_EVENT_TIMEOUT}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The order matters: the reset clears what the case before left behind, then the account is
    // added, and the update comes last because it names that account.
    service().Call("/test/reset", Json::Value(Json::objectValue));
    service().AddAccount("carol", "pw");
    if (!k.setup.isNull()) service().Call("/test/fail", k.setup);
    if (!k.update.isNull()) service().Call("/test/accounts/update", k.update);
    // Only the time-out case waits briefly; the others keep the usual time-out
    // so a slow machine does not turn them into time-outs.
    const bool timeout_case = k.codes.back() == PGUI_EVENT_TIMEOUT;
    Ctrl c = NewCtrl(kService, "", timeout_case ? 1500 : 0);
    EXPECT_EQ(PasswordLogin(c, k.account, k.password), k.codes);
    CComPtr<IPGData> notice = c.rec->Last(PGUI_EVENT_NOTICE);
    if (k.type < 0) {
      // Network errors and time-outs end with a single event and no notice, so there is no error
      // type to compare and the remaining checks are skipped.
      EXPECT_FALSE(notice);
      continue;
    }
    // The notice is dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(notice);
    EXPECT_EQ(ErrorType(notice), k.type);
    // The notice and the failed event have to agree on the type, since a sink may react to either
    // of them.
    EXPECT_EQ(ErrorType(c.rec->Last(PGUI_EVENT_FAILED)), k.type);
    LONG popup = 0;
    notice->GetInt("nPGUI_Event_UIPopup_nEventCode", &popup);
    EXPECT_EQ(popup, 4);
    // For this type the reason is the service's own text: what the update stored under "verify"
    // must arrive unchanged.
    if (k.type == PGUI_ERR_FAILREASON) { EXPECT_EQ(Text(notice, "strSSO_Result_Failed_strReason"), "请在手机上确认"); }
    DWORD sid = 0;
    c.rec->Last(PGUI_EVENT_FAILED)->GetDWord("dwSSO_In_Params_dwInServiceID", &sid);
    EXPECT_EQ(sid, kService);
  }
}

// Fails the same login twice on one control. The first time no sink objects and the presenter is
// called; the second time the sink asks for silence and the count must stay at one.
TEST_F(CtrlTest, ANoticeNoSinkSuppressedGoesToThePresenter) {
  service().AddAccount("dave", "pw");
  Ctrl c = NewCtrl();
  std::vector<std::pair<LONG, std::u16string>> shown;
  c.ctrl->SetNoticePresenter([&](LONG type, const std::u16string& text) { shown.emplace_back(type, text); });
  PasswordLogin(c, u"dave", "nope");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, PGUI_ERR_WRONGPASSWORD);
  EXPECT_EQ(Utf16ToUtf8(shown[0].second), "帐号或密码错误");

  // The sink answers by writing into the event's own bag, which the control reads once the sink
  // has been called. Events other than the notice are left untouched.
  c.rec->on_event = [](IPGData* bag) {
    LONG code = 0;
    bag->GetInt("nPGUI_EventSink_nEVENTCode", &code);
    if (code == PGUI_EVENT_NOTICE) bag->PutBool("bPGUI_Event_UIPopup_Return_bDontPopup", 1);
  };
  PasswordLogin(c, u"dave", "nope");
  // Still 1: the second failure added nothing to the first.
  EXPECT_EQ(shown.size(), 1u);
}

// Follows a credential through a remembered login: handed out, saved, read by a second control,
// used once and then refused. The first control lives in an inner scope, so the second one can
// know the credential only from the store.
TEST_F(CtrlTest, RememberedLoginWorksAfterARestartAndReplacesItsCredential) {
  service().AddAccount("erin", "pw", "77");
  std::string first;
  {
    Ctrl c = NewCtrl();
    ASSERT_EQ(PasswordLogin(c, u"erin", "pw", true).back(), PGUI_EVENT_SUCCESS);
    // Copied into a string so that it outlives this control and can be compared with its
    // replacement.
    first = Bytes(c.rec->Last(PGUI_EVENT_SUCCESS), "bufSSO_Account_S2SC");
    ASSERT_FALSE(first.empty());
    // The program keeps it in the account store, as the sign-on manager does.
    CComPtr<IPGAccountStore> store;
    c.ctrl->GetAccountStore(&store);
    CComPtr<IPGDataList> list;
    store->GetList(PG_LIST_SAVED, kService, &list);
    CComPtr<IPGData> record;
    PGCreateData(&record);
    record->PutQWord("dwAccoutUin", 77);
    record->PutString("strAccountValue", u"erin");
    record->PutByte("cSCT", PGUI_LOGIN_SESSION);
    record->PutBytes("pSC", first.data(), static_cast<DWORD>(first.size()));
    list->InsertAt(0, record);
    // Inserting changes the list object in memory; saving it is what lets the second control find
    // the record.
    ASSERT_EQ(store->SaveList(PG_LIST_SAVED, kService, list), S_OK);
    // Without the remember flag no credential is handed out.
    ASSERT_EQ(PasswordLogin(c, u"erin", "pw", false).back(), PGUI_EVENT_SUCCESS);
    // The key must be absent, not merely hold an empty buffer, so HasKey is asked.
    EXPECT_FALSE(c.rec->Last(PGUI_EVENT_SUCCESS)->HasKey("bufSSO_Account_S2SC"));
  }
  // A new control, as in the next run of the program.
  Ctrl c = NewCtrl();
  CComPtr<IPGAccountStore> store;
  c.ctrl->GetAccountStore(&store);
  CComPtr<IPGDataList> list;
  store->GetList(PG_LIST_SAVED, kService, &list);
  // Guards the read of item 0 below.
  ASSERT_EQ(list->GetCount(), 1u);
  CComPtr<IPGData> record;
  list->GetAt(0, &record);
  CComPtr<IPGBuffer> credential;
  ASSERT_EQ(record->GetBuffer("pSC", &credential), S_OK);
  BYTE type = 0;
  record->GetByte("cSCT", &type);
  // The type saved with the record picks the kind of login, so the stored pair of type and
  // credential is enough to sign in without a password.
  ASSERT_EQ(Login(c, u"erin", type, credential, Extra(true)), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  const std::string second = Bytes(c.rec->Last(PGUI_EVENT_SUCCESS), "bufSSO_Account_S2SC");
  EXPECT_FALSE(second.empty());
  // A successful use brings a new credential. A program that keeps the old one is refused at its
  // next start, as the following login shows.
  EXPECT_NE(second, first);

  // The replaced credential is refused: the user signs in again.
  EXPECT_EQ(Login(c, u"erin", type, credential, Extra(true)), (Codes{PGUI_EVENT_SENT, 4, -2}));
  EXPECT_EQ(ErrorType(c.rec->Last(PGUI_EVENT_NOTICE)), PGUI_ERR_CREDENTIAL);
  // A credential that is not one at all ends the same way without a request.
  CComPtr<IPGBuffer> junk;
  PGCreateBuffer(&junk);
  junk->SetData("junk", 4);
  EXPECT_EQ(Login(c, u"erin", PGUI_LOGIN_SESSION, junk), (Codes{4, -2}));
}

TEST_F(CtrlTest, TicketRequestRenewsTheTicketAndTheControlAsksForRenewalInTime) {
  Json::Value config;
  // Set before the first login, because a ticket gets its lifetime when it is issued.
  config["ticketLifetime"] = 2;
  service().Call("/test/config", config);
  const std::string uin = service().AddAccount("frank", "pw", "5000000009");
  Ctrl c = NewCtrl();
  ASSERT_EQ(PasswordLogin(c, u"frank", "pw").back(), PGUI_EVENT_SUCCESS);
  CComPtr<IPGData> info1;
  c.rec->Last(PGUI_EVENT_SUCCESS)->GetData("SSO_Account_ServiceInfo", &info1);

  // A ticket request by the decimal account number, as a refresh makes it.
  ASSERT_EQ(Login(c, Utf8ToUtf16(uin), PGUI_LOGIN_TICKET, nullptr), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  CComPtr<IPGData> ok = c.rec->Last(PGUI_EVENT_SUCCESS);
  CComPtr<IPGData> info2;
  ok->GetData("SSO_Account_ServiceInfo", &info2);
  // Differing from the first ticket and matching the service's latest one together show a newly
  // issued ticket, not a cached copy.
  EXPECT_NE(Bytes(info2, "bufServiceTicket"), Bytes(info1, "bufServiceTicket"));
  EXPECT_EQ(Bytes(info2, "bufServiceTicket"), Unhex(LastTicket()["serviceTicket"].asString()));
  // A ticket request hands out no credential, so a caller must not expect one to save from it.
  EXPECT_FALSE(ok->HasKey("bufSSO_Account_S2SC"));
  ULONGLONG got = 0;
  ok->GetQWord("dwSSO_Account_dwAccountUin", &got);
  EXPECT_EQ(got, 5000000009ULL);

  // The ticket lives 2 s: the control asks for renewal before it ends.
  c.rec->Clear();
  ASSERT_TRUE(ui_.RunUntil([&] { return c.rec->Has(PGUI_EVENT_SERVICEMATCH); }, 15000));
  CComPtr<IPGData> due = c.rec->Last(PGUI_EVENT_SERVICEMATCH);
  due->GetQWord("dwSSO_Account_dwAccountUin", &got);
  EXPECT_EQ(got, 5000000009ULL);

  // Signing out revokes the session at the service; a ticket request then
  // finds nothing to use.
  CComPtr<IPGData> out;
  PGCreateData(&out);
  out->PutString("strSSO_In_Params_strInAccountValue", u"frank");
  // S_OK says that the sign-out was started. The revocation reaches the service later, which is
  // why the test polls for it.
  EXPECT_EQ(c.ctrl->DoOpt(PGUI_OPT_LOGOUT, out, nullptr), S_OK);
  ASSERT_TRUE(ui_.RunUntil(
      [&] {
        // Holds once no session of this account is left unrevoked; sessions of other accounts
        // would be passed over.
        for (const auto& s : service().Call("/test/sessions")) {
          if (s["uin"].asString() == uin && !s["revoked"].asBool()) return false;
        }
        return true;
      },
      10000));
  // There is no sent event in front: with the session gone, the control refuses the request
  // itself.
  EXPECT_EQ(Login(c, Utf8ToUtf16(uin), PGUI_LOGIN_TICKET, nullptr), (Codes{4, -2}));
  EXPECT_EQ(ErrorType(c.rec->Last(PGUI_EVENT_NOTICE)), PGUI_ERR_CREDENTIAL);
}

// Two controls with different service ids stand for two programs on one computer. One signs in and
// out, while the other watches its quick login list change and borrows the session for a ticket of
// its own.
TEST_F(CtrlTest, AccountsSignedInByAnotherProgramFormTheQuickLoginList) {
  service().AddAccount("grace", "pw", "31337", "格蕾丝");
  // Created before the sign-in, so that it is already there to hear of the change.
  Ctrl mine = NewCtrl(kService);
  Ctrl messenger = NewCtrl(1234);

  ASSERT_EQ(PasswordLogin(messenger, u"grace", "pw").back(), PGUI_EVENT_SUCCESS);
  ASSERT_TRUE(ui_.RunUntil([&] { return mine.rec->Has(PGUI_EVENT_QUICKCHANGED); }, 10000));
  EXPECT_FALSE(messenger.rec->Has(PGUI_EVENT_QUICKCHANGED));  // its own sign-in is not news to it

  CComPtr<IPGData> out;
  ASSERT_EQ(mine.ctrl->DoOpt(PGUI_OPT_QUICKLIST, nullptr, &out), S_OK);
  CComPtr<IPGDataList> list;
  ASSERT_EQ(out->GetDataList("PVALIST", &list), S_OK);
  ASSERT_EQ(list->GetCount(), 1u);
  CComPtr<IPGData> item;
  list->GetAt(0, &item);
  ULONGLONG uin = 0;
  item->GetQWord("dwSSO_Account_dwAccountUin", &uin);
  EXPECT_EQ(uin, 31337u);
  EXPECT_EQ(Text(item, "strSSO_Account_strNickName"), "格蕾丝");
  CComPtr<IPGStrList> texts;
  // The list holds the account texts that can be typed for this account; here the first is the
  // name used to sign in.
  ASSERT_EQ(item->GetStrList("SSO_Account_AccountValueList", &texts), S_OK);
  BSTR first = nullptr;
  texts->GetAt(0, &first);
  EXPECT_EQ(Utf16ToUtf8(first), "grace");
  // GetAt hands out a string that the caller has to free.
  SysFreeString(first);
  EXPECT_FALSE(item->HasKey("bufSSO_Account_S2SC"));  // the session stays inside the controls

  // A quick login: a ticket for this program's service on that session.
  ASSERT_EQ(Login(mine, u"grace", PGUI_LOGIN_TICKET, nullptr), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  // The session was opened under service 1234, yet the ticket is for the service of the control
  // that asked.
  EXPECT_EQ(LastTicket()["serviceId"].asUInt(), kService);
  EXPECT_EQ(LastTicket()["uin"].asString(), "31337");

  // The messenger signs out: the list changes again and is empty.
  mine.rec->Clear();
  CComPtr<IPGData> bye;
  PGCreateData(&bye);
  bye->PutString("strSSO_In_Params_strInAccountValue", u"grace");
  ASSERT_EQ(messenger.ctrl->DoOpt(PGUI_OPT_LOGOUT, bye, nullptr), S_OK);
  ASSERT_TRUE(ui_.RunUntil([&] { return mine.rec->Has(PGUI_EVENT_QUICKCHANGED); }, 10000));
  CComPtr<IPGData> after;
  mine.ctrl->DoOpt(PGUI_OPT_QUICKLIST, nullptr, &after);
  CComPtr<IPGDataList> empty;
  after->GetDataList("PVALIST", &empty);
  // The bag still carries the list after the sign-out, only with no items in it.
  EXPECT_EQ(empty->GetCount(), 0u);
}

// Uses the decimal account number for the ticket and the sign-out, and the name for the last
// request, so both forms must lead to the same session.
TEST_F(CtrlTest, AfterARestartTheProgramsSessionStillServesTicketsAndItsSignOut) {
  const std::string uin = service().AddAccount("ivy", "pw");
  {
    Ctrl c = NewCtrl();
    ASSERT_EQ(PasswordLogin(c, u"ivy", "pw").back(), PGUI_EVENT_SUCCESS);
  }
  Ctrl c = NewCtrl();  // knows the session only from this computer's list
  ASSERT_EQ(Login(c, Utf8ToUtf16(uin), PGUI_LOGIN_TICKET, nullptr), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  CComPtr<IPGData> bye;
  PGCreateData(&bye);
  bye->PutString("strSSO_In_Params_strInAccountValue", Utf8ToUtf16(uin).c_str());
  ASSERT_EQ(c.ctrl->DoOpt(PGUI_OPT_LOGOUT, bye, nullptr), S_OK);
  ASSERT_TRUE(ui_.RunUntil(
      [&] {
        const Json::Value sessions = service().Call("/test/sessions");
        // A count of one also shows that the ticket request after the restart reused the session
        // instead of opening another.
        return sessions.size() == 1 && sessions[0]["revoked"].asBool();
      },
      10000));
  EXPECT_EQ(Login(c, u"ivy", PGUI_LOGIN_TICKET, nullptr), (Codes{4, -2}));
}

TEST_F(CtrlTest, StoppingALoginInFlightSilencesIt) {
  service().AddAccount("heidi", "pw");
  Json::Value hold;
  // Makes the service hold back its answer, so the login is still under way when it is stopped.
  hold["kind"] = "timeout";
  service().Call("/test/fail", hold);
  Ctrl c = NewCtrl();
  // Called on the control directly, because the fixture's Login helper waits for the login to end.
  c.ctrl->Login(u"heidi", PGUI_LOGIN_PASSWORD, Digest("pw"), Extra(false));
  // Waiting for the sent event makes sure that a login in flight is stopped, not one still to
  // start.
  ASSERT_TRUE(ui_.RunUntil([&] { return c.rec->Has(PGUI_EVENT_SENT); }));
  CComPtr<IPGData> stop;
  PGCreateData(&stop);
  stop->PutString("strSSO_In_Params_strInAccountValue", u"heidi");
  stop->PutDWord("dwSSO_In_Params_dwInServiceID", kService);
  EXPECT_EQ(c.ctrl->DoOpt(PGUI_OPT_LOGOUT, stop, nullptr), S_OK);
  // Gives a late success, error or failure event time to show up before the list is checked.
  ui_.RunFor(1500);
  EXPECT_EQ(c.rec->Codes(), (Codes{PGUI_EVENT_SENT}));
  // Nothing else to stop or sign out.
  EXPECT_EQ(c.ctrl->DoOpt(PGUI_OPT_LOGOUT, stop, nullptr), S_FALSE);
}

// Walks through settings that Init refuses, then through logins that a ready control turns down.
// One init bag is reused and changed step by step, so the order of the steps counts.
TEST_F(CtrlTest, SetUpFailuresAndRequestsThatCannotStart) {
  // No service id.
  CComPtr<IPGUICtrl> bare;
  PGCreateUICtrl(&bare);
  // The poster is in place, so the missing service id is what Init objects to here.
  bare->SetEventPoster(ui_.Poster());
  CComPtr<IPGData> init;
  PGCreateData(&init);
  init->PutString("strPassgate_ServiceUrl", Utf8ToUtf16(service().url()).c_str());
  EXPECT_EQ(bare->Init(0, init), E_INVALIDARG);
  // Plain HTTP to an address that is not loopback.
  init->PutDWord("dwPGUICtrl_Init_dwServiceID", kService);
  init->PutString("strPassgate_ServiceUrl", u"http://sso.example.com");
  EXPECT_EQ(bare->Init(0, init), E_FAIL);
  CComPtr<pgtest::Recorder> rec;
  // Attach takes over the reference the new object starts with; a plain assignment would add a
  // second one that nobody releases.
  rec.Attach(new pgtest::Recorder());
  DWORD cookie;
  bare->Advise(rec, &cookie);
  // Login can still be called after a failed Init. The failure then reaches the sink as an event
  // instead of leaving the caller waiting.
  bare->Login(u"x", PGUI_LOGIN_PASSWORD, Digest("pw"), Extra(false));
  ASSERT_TRUE(ui_.RunUntil([&] { return rec->Ended(); }));
  EXPECT_EQ(rec->Codes(), (Codes{PGUI_EVENT_INITFAILED}));
  // No poster anywhere.
  CComPtr<IPGUICtrl> lonely;
  PGCreateUICtrl(&lonely);
  init->PutString("strPassgate_ServiceUrl", Utf8ToUtf16(service().url()).c_str());
  // The service id and address are good this time, which leaves the missing poster as the cause.
  EXPECT_EQ(lonely->Init(0, init), E_FAIL);

  Ctrl c = NewCtrl();
  CComPtr<IPGBuffer> short_digest;
  PGCreateBuffer(&short_digest);
  // Ten bytes, where a password digest has 16.
  short_digest->SetData("0123456789", 10);
  EXPECT_EQ(Login(c, u"x", PGUI_LOGIN_PASSWORD, short_digest), (Codes{PGUI_EVENT_ERROR}));
  // A name of nothing but spaces counts as no name.
  EXPECT_EQ(Login(c, u"   ", PGUI_LOGIN_PASSWORD, Digest("pw")), (Codes{PGUI_EVENT_ERROR}));
  EXPECT_EQ(Login(c, u"x", 99, nullptr), (Codes{PGUI_EVENT_ERROR}));
  // A well-formed request with no session behind it ends as a refused credential, with a notice,
  // and not as an error like the malformed ones above.
  EXPECT_EQ(Login(c, u"nobody-signed-in", PGUI_LOGIN_TICKET, nullptr), (Codes{4, -2}));
  // The service refused nothing of these: none was sent.
  EXPECT_EQ(service().Call("/test/requests").size(), 0u);
}

}  // namespace
