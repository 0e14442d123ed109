// The platform object's QR tasks against the loopback service, with the test
// playing the phone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sso_fixture.h"

namespace {

using pgtest::Bytes;
using pgtest::Ctrl;
using pgtest::kService;
using pgtest::QrRecorder;
using pgtest::Text;

using Codes = std::vector<int>;
using QrCodes = std::vector<DWORD>;

// Drives QR sign-in end to end: the platform object runs a task, the test plays the phone through
// the service's /test/qr/ calls, and notify_ keeps what the task reports. SetUp creates and
// initializes the platform, registers the application and only then fetches the QR service. Posted
// work waits in ui_ until a test pumps it, so each test acts, runs the loop until an event count
// changes, and then reads the recorded bags. Tests that sign in pass the confirmed ticket on to a
// control from the base fixture.
class QrTest : public pgtest::SsoTest {
 protected:
  void SetUp() override {
    pgtest::SsoTest::SetUp();
    PGCreatePassgate(&platform_);
    // The poster is in place before Init and registration, so whatever the platform posts queues
    // in ui_ and runs on the test thread.
    platform_->SetEventPoster(ui_.Poster());
    CComPtr<IPGData> init;
    platform_->CreateData(&init);
    init->PutDWord("dwAppHelloLockTimeoutInterval", 100);
    init->PutBool("bFlushLog", 0);
    init->PutBool("bLockShareMemory", 1);
    init->PutString("strPassgate_ServiceUrl", Utf8ToUtf16(service().url()).c_str());
    ASSERT_EQ(platform_->Init(0, init), S_OK);
    // Attach takes over the one reference a new recorder starts with; a plain assignment would add
    // a second and the recorder would never be deleted.
    notify_.Attach(new QrRecorder());
    CComPtr<IPGData> reg, out;
    platform_->CreateData(&reg);
    reg->PutByte("cAppIMHeaderMainVer", 54);
    ASSERT_EQ(platform_->RegisterApp(getpid(), u"riruzovizer", notify_, kService, reg, &out), S_OK);
    // Registration returns the access text in its out bag, and UnregisterApp later demands the
    // same text.
    access_key_ = Utf8ToUtf16(Text(out, "strSSO_Init_strAccessKey"));
    ASSERT_FALSE(access_key_.empty());
    ASSERT_EQ(platform_->QueryInterface(IID_IPGQRService, reinterpret_cast<void**>(&qr_)), S_OK);
  }
  void TearDown() override {
    task_.Release();
    // TearDown also runs after a fatal failure in SetUp, so the platform pointer is tested before
    // use.
    if (platform_) platform_->Uninit();
  }

  // Starts a QR task as the login window does and waits for its picture.
  void StartTask() {
    // A test may call this more than once. CreateQRTask writes straight into the pointer, so the
    // former task's reference has to be given up first.
    task_.Release();
    ASSERT_EQ(qr_->CreateQRTask(0, &task_), S_OK);
    CComPtr<IPGData> q;
    PGCreateData(&q);
    q->PutString("SSO_QR_strAppName", u"riruzovizer");
    q->PutDWord("SSO_QR_dwAppId", kService);
    q->PutDWord("SSO_QR_dwAppClientVer", 1);
    q->PutDWord("SSO_QR_dwNotifyWndHandle", 0);
    CComPtr<IPGData> param;
    q->CreateChild("SSO_QR_dataQRParam", &param);
    param->PutDWord("SSO_QR_dataQRParam_dwQRVersion", 5);
    // The count is taken before Start, so the wait below needs a picture beyond those already
    // recorded: with one on record, it ends at two.
    const size_t pictures = notify_->Count(PGQR_EVENT_PICTURE);
    ASSERT_EQ(task_->Start(q, 0), S_OK);
    // A failure ends the wait as well, so a task that never gets a code returns here early. A
    // caller that needs the picture cannot take it for granted after this helper.
    ASSERT_TRUE(ui_.RunUntil([&] { return notify_->Count(PGQR_EVENT_PICTURE) > pictures || Failed(); }));
  }

  // Looks at everything recorded so far, so a test that runs several tasks must clear the events
  // between them.
  bool Failed() const { return notify_->Count(PGQR_EVENT_FAIL) > 0; }

  // Plays one step of the phone. Without an account the body is an empty JSON object, as for
  // unscan, confirm, expire and refuse.
  Json::Value Phone(const char* step, const char* account = nullptr) {
    Json::Value body(Json::objectValue);
    if (account) body["account"] = account;
    return service().Call(std::string("/test/qr/") + step, body);
  }

  CComPtr<IPassgate> platform_;
  CComPtr<IPGQRService> qr_;
  CComPtr<IPGQRTask> task_;
  CComPtr<QrRecorder> notify_;
  std::u16string access_key_;
};

TEST_F(QrTest, ScannedAndConfirmedCodeSignsInThroughTheControl) {
  service().AddAccount("mallory", "pw", "5000000777", "马洛");
  StartTask();
  CComPtr<IPGData> picture = notify_->Last(PGQR_EVENT_PICTURE);
  const std::string png = Bytes(picture, "SSO_QR_bufQRPic");
  ASSERT_GT(png.size(), 8u);
  // The PNG signature takes up the first eight bytes; the check above also demands that something
  // follows it.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  DWORD timeout = 0;
  picture->GetDWord("SSO_QR_dwTimeoutSeconds", &timeout);
  EXPECT_EQ(timeout, 120u);

  Phone("scan", "mallory");
  // Each phone step waits for its own state event before the next is sent. Otherwise the service
  // could move on before the task had reported the step, and the counts 1, 2, 3 would not line up.
  ASSERT_TRUE(ui_.RunUntil([&] { return notify_->Count(PGQR_EVENT_STATE) == 1; }));
  Phone("unscan");
  ASSERT_TRUE(ui_.RunUntil([&] { return notify_->Count(PGQR_EVENT_STATE) == 2; }));
  Phone("scan", "mallory");
  ASSERT_TRUE(ui_.RunUntil([&] { return notify_->Count(PGQR_EVENT_STATE) == 3; }));
  std::vector<DWORD> states;
  for (const auto& e : notify_->events) {
    DWORD s = 0;
    if (e.first == PGQR_EVENT_STATE) e.second->GetDWord("SSO_QR_dwValidateState", &s), states.push_back(s);
  }
  // Scan, unscan and scan again report 1, 2 and 1, in order of arrival; the picture event is
  // skipped by the loop.
  EXPECT_EQ(states, (std::vector<DWORD>{1, 2, 1}));

  Phone("confirm");
  ASSERT_TRUE(ui_.RunUntil([&] { return notify_->Count(PGQR_EVENT_CONFIRMED) == 1; }));
  CComPtr<IPGData> confirmed = notify_->Last(PGQR_EVENT_CONFIRMED);
  EXPECT_EQ(Text(confirmed, "SSO_QR_strAccount"), "mallory");
  CComPtr<IPGBuffer> ticket;
  ASSERT_EQ(confirmed->GetBuffer("SSO_QR_bufQRTicket", &ticket), S_OK);

  // The window hands the QR ticket to the sign-on manager as a login of type 6.
  Ctrl c = NewCtrl();
  ASSERT_EQ(Login(c, u"mallory", PGUI_LOGIN_QRTICKET, ticket), (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  ULONGLONG uin = 0;
  c.rec->Last(PGUI_EVENT_SUCCESS)->GetQWord("dwSSO_Account_dwAccountUin", &uin);
  EXPECT_EQ(uin, 5000000777ULL);
  EXPECT_EQ(LastTicket()["uin"].asString(), "5000000777");
  // The QR ticket works once.
  EXPECT_EQ(Login(c, u"mallory", PGUI_LOGIN_QRTICKET, ticket), (Codes{PGUI_EVENT_SENT, 4, -2}));
  // Login empties the recorder first, so this notice belongs to the second use of the ticket and
  // not to the successful login.
  EXPECT_EQ(ErrorType(c.rec->Last(PGUI_EVENT_NOTICE)), PGUI_ERR_CREDENTIAL);
  // Nothing of the task follows its confirmation.
  ui_.RunFor(300);
  EXPECT_EQ(notify_->Codes().back(), static_cast<DWORD>(PGQR_EVENT_CONFIRMED));
}

TEST_F(QrTest, ExpiredRefusedAndUnreachableCodesEndWithAFailure) {
  service().AddAccount("nina", "pw");
  struct Case {
    const char* what;
    std::function<void()> act;
    DWORD code;
  } cases[] = {
      {"expired", [&] { Phone("expire"); }, PGQR_FAIL_EXPIRED},
      {"refused after a scan", [&] { Phone("scan", "nina"), Phone("refuse"); }, PGQR_FAIL_REFUSED},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Without this, the failure of the first case would satisfy Failed() at once, and the second
    // case would be judged on an old event.
    notify_->events.clear();
    StartTask();
    k.act();
    ASSERT_TRUE(ui_.RunUntil([&] { return Failed(); }));
    DWORD code = 0;
    notify_->Last(PGQR_EVENT_FAIL)->GetDWord("SSO_QR_Fail_dwErrorCode", &code);
    EXPECT_EQ(code, k.code);
    EXPECT_FALSE(Text(notify_->Last(PGQR_EVENT_FAIL), "SSO_QR_Fail_strMessage").empty());
  }

  // The service cannot be reached while the task asks for its code.
  notify_->events.clear();
  Json::Value fail;
  fail["kind"] = "network";
  fail["path"] = "/sso/v1/qr/create";
  fail["count"] = 2;  // libcurl tries a dropped reused connection once more on a fresh one
  // The fault is armed before the task starts, because it has to hit the request that creates the
  // code.
  service().Call("/test/fail", fail);
  StartTask();
  ASSERT_TRUE(Failed());
  DWORD code = 0;
  notify_->Last(PGQR_EVENT_FAIL)->GetDWord("SSO_QR_Fail_dwErrorCode", &code);
  EXPECT_EQ(code, static_cast<DWORD>(PGQR_FAIL_NETWORK));
  // The events were cleared for this part, so zero pictures speaks for this task alone.
  EXPECT_EQ(notify_->Count(PGQR_EVENT_PICTURE), 0u);
}

TEST_F(QrTest, ACodeTimesOutOnItsOwnAfterItsLifetime) {
  Json::Value config;
  // Set before StartTask, so that the new code is issued with a lifetime of one second, which the
  // picture event then reports.
  config["qrTimeout"] = 1;
  service().Call("/test/config", config);
  StartTask();
  DWORD timeout = 0;
  notify_->Last(PGQR_EVENT_PICTURE)->GetDWord("SSO_QR_dwTimeoutSeconds", &timeout);
  EXPECT_EQ(timeout, 1u);
  // No phone step is sent, so the failure can come only from the lifetime running out. The wait is
  // bounded at 10 seconds, half the usual limit.
  ASSERT_TRUE(ui_.RunUntil([&] { return Failed(); }, 10000));
  DWORD code = 0;
  notify_->Last(PGQR_EVENT_FAIL)->GetDWord("SSO_QR_Fail_dwErrorCode", &code);
  EXPECT_EQ(code, static_cast<DWORD>(PGQR_FAIL_EXPIRED));
}

TEST_F(QrTest, AStoppedTaskSaysNothingMore) {
  service().AddAccount("oscar", "pw");
  StartTask();
  ASSERT_EQ(task_->Stop(0), S_OK);
  Phone("scan", "oscar");
  Phone("confirm");
  // Pumping for a whole second gives late events the chance to show up; a check right after the
  // phone steps would pass without proving anything.
  ui_.RunFor(1000);
  EXPECT_EQ(notify_->Codes(), (QrCodes{PGQR_EVENT_PICTURE}));
}

TEST_F(QrTest, RegistrationNeedsItsAccessTextToEnd) {
  EXPECT_EQ(platform_->UnregisterApp(kService, u"not-the-key"), E_ACCESSDENIED);
  // Succeeds only if the refused attempt above left the registration in place. The third call then
  // finds none, which is an invalid argument and not a denied access.
  EXPECT_EQ(platform_->UnregisterApp(kService, access_key_.c_str()), S_OK);
  EXPECT_EQ(platform_->UnregisterApp(kService, access_key_.c_str()), E_INVALIDARG);
  // A task of an application that is not registered does not start.
  CComPtr<IPGQRTask> task;
  qr_->CreateQRTask(0, &task);
  CComPtr<IPGData> q;
  PGCreateData(&q);
  q->PutDWord("SSO_QR_dwAppId", kService);
  EXPECT_EQ(task->Start(q, 0), E_INVALIDARG);
  // The refusal happens before the service is asked: it knows of no task at all.
  EXPECT_EQ(service().Call("/test/qr/tasks").size(), 0u);
}

}  // namespace
