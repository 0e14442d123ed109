// Certificates and host names, proxies, log lines, and the library as an
// in-process server.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crypto.h"
#include "http_loop.h"
#include "mainstay/OVLog.h"
#include "settings.h"
#include "sso_client.h"
#include "sso_fixture.h"
#include "test_pki.h"
#include "testing/net/canned_http.h"
#include "win/com.h"

namespace {

using pgtest::Bytes;
using pgtest::Ctrl;
using pgtest::Hex;
using pgtest::kService;
using pgtest::Unhex;

using Codes = std::vector<int>;

// Runs the control and the layers below it against loopback servers: a sign-on service over HTTP
// or HTTPS, a proxy that records what it carries, and a canned server with scripted answers. The
// fixture tests go through the control and judge it by event codes, the proxy's record or the
// files left on disk, and one loads the built library through its COM entry points. The remaining
// tests call StartAuth directly, since odd answers and a cancel at a chosen moment need control of
// each reply. There results arrive by callback, so they cross to the test through promises and
// atomics.
class NetTest : public pgtest::SsoTest {
 protected:
  static CComPtr<IPGData> Proxy(int type, uint16_t port, const char16_t* user = u"", const char16_t* password = u"") {
    CComPtr<IPGData> p;
    PGCreateData(&p);
    p->PutByte("cProxy_Type", static_cast<BYTE>(type));
    p->PutString("strProxy_Addr", u"127.0.0.1");
    p->PutWord("wProxy_Port", port);
    // The account is written only when there is a user name; a password given without one is
    // ignored.
    if (*user) {
      p->PutString("strProxy_UserName", user);
      p->PutString("strProxy_Password", password);
    }
    p->PutBool("bOnlyUserProxy", 1);
    return p;
  }

  // Matches part of a line, so callers can leave out whatever surrounds the text they look for.
  static bool Saw(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(NetTest, HttpsWithTheServiceCertificateCheckedAgainstTheAuthority) {
  cirrola_testing::test_pki pki;
  // The failing rows each change one thing from the first: the host name, the issuing authority,
  // or whether the test authority is trusted at all.
  struct Case {
    const char* what;
    const cirrola_testing::key_pair* served;
    bool trust_test_authority;
    bool ok;
  } cases[] = {
      {"certificate of the test authority for localhost", &pki.localhost(), true, true},
      {"certificate for another host", &pki.other_host(), true, false},
      {"certificate of an authority nobody trusts", &pki.untrusted(), true, false},
      {"test authority not named (system authorities only)", &pki.localhost(), false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A new service for each case, because the certificate is fixed when it starts.
    sso_testing::SsoServiceProcess https;
    sso_testing::TlsFiles tls{k.served->cert_file, k.served->key_file, pki.ca_file(), "localhost"};
    std::string error;
    ASSERT_TRUE(https.Start(&error, &tls)) << error;
    // The failing cases need no account: they must end at the certificate, before the service can
    // look one up.
    if (k.ok) https.AddAccount("ivan", "pw");
    Ctrl c = NewCtrl(kService, https.url(), 0, k.trust_test_authority ? pki.ca_file() : "");
    const Codes codes = PasswordLogin(c, u"ivan", "pw");
    if (k.ok) {
      EXPECT_EQ(codes, (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
    } else {
      // The sent event comes before the certificate has been judged, so a bad one gives sent and
      // then error. It must not look like a refused password, which would bring a notice.
      EXPECT_EQ(codes, (Codes{PGUI_EVENT_SENT, PGUI_EVENT_ERROR}));
      EXPECT_FALSE(pgtest::Text(c.rec->Last(PGUI_EVENT_ERROR), "strSSO_Result_strErrorDetail").empty());
    }
  }
}

TEST_F(NetTest, TheUsersHttpProxyCarriesTheRequestsWithItsAccount) {
  service().AddAccount("judy", "pw");
  sso_testing::LoopbackProxy proxy;
  std::string error;
  // This proxy demands an account, so requests pass only with the right user name and password.
  ASSERT_TRUE(proxy.Start(&error, "proxyuser", "proxy-pass")) << error;
  Ctrl c = NewCtrl();
  // A plain HTTP request through a proxy names the full address in its request line, so the
  // expected lines start with it.
  const std::string target = "http://127.0.0.1:" + std::to_string(service().port());

  // Type 4 selects the HTTP proxy; the test after this one uses 1 for SOCKS5.
  EXPECT_EQ(Login(c, u"judy", PGUI_LOGIN_PASSWORD, pgtest::Digest("pw"),
                  Extra(false, Proxy(4, proxy.port(), u"proxyuser", u"proxy-pass"))),
            (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  std::vector<std::string> seen = proxy.Seen();
  // Both requests of the login are checked, since a flow that used the proxy for the first one
  // only would still succeed.
  EXPECT_TRUE(Saw(seen, "POST " + target + "/sso/v1/auth/start auth=ok"));
  EXPECT_TRUE(Saw(seen, "POST " + target + "/sso/v1/auth/finish auth=ok"));
  for (const auto& l : seen) EXPECT_EQ(l.find("proxy-pass"), std::string::npos);

  // A wrong proxy password: the proxy refuses and the login fails as a
  // network failure.
  EXPECT_EQ(Login(c, u"judy", PGUI_LOGIN_PASSWORD, pgtest::Digest("pw"),
                  Extra(false, Proxy(4, proxy.port(), u"proxyuser", u"wrong"))),
            (Codes{PGUI_EVENT_SENT, PGUI_EVENT_ERROR}));
  EXPECT_TRUE(Saw(proxy.Seen(), "DENIED POST " + target + "/sso/v1/auth/start auth=bad"));

  // A login without proxy settings goes straight to the service.
  const size_t before = proxy.Seen().size();
  EXPECT_EQ(PasswordLogin(c, u"judy", "pw").back(), PGUI_EVENT_SUCCESS);
  EXPECT_EQ(proxy.Seen().size(), before);
}

TEST_F(NetTest, HttpsThroughAProxyTunnelAndThroughSocks5) {
  cirrola_testing::test_pki pki;
  sso_testing::SsoServiceProcess https;
  sso_testing::TlsFiles tls{pki.localhost().cert_file, pki.localhost().key_file, pki.ca_file(), "localhost"};
  std::string error;
  ASSERT_TRUE(https.Start(&error, &tls)) << error;
  https.AddAccount("ken", "pw");
  sso_testing::LoopbackProxy proxy;
  // Started without an account, hence the auth=none in the expected lines.
  ASSERT_TRUE(proxy.Start(&error)) << error;
  Ctrl c = NewCtrl(kService, https.url(), 0, pki.ca_file());

  EXPECT_EQ(Login(c, u"ken", PGUI_LOGIN_PASSWORD, pgtest::Digest("pw"), Extra(false, Proxy(4, proxy.port()))),
            (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  // For an HTTPS address the same proxy type opens a tunnel, so the proxy learns the host and port
  // but sees no request path.
  EXPECT_TRUE(Saw(proxy.Seen(), "CONNECT localhost:" + std::to_string(https.port()) + " auth=none"));

  // The test proxy answers both protocols on one port, so only the type changes.
  EXPECT_EQ(Login(c, u"ken", PGUI_LOGIN_PASSWORD, pgtest::Digest("pw"), Extra(false, Proxy(1, proxy.port()))),
            (Codes{PGUI_EVENT_SENT, PGUI_EVENT_SUCCESS}));
  // The record shows the name localhost, not an address: the client leaves the lookup to the
  // proxy.
  EXPECT_TRUE(Saw(proxy.Seen(), "SOCKS localhost:" + std::to_string(https.port()) + " auth=none"));
}

// Reads in binary mode so that raw key bytes are kept as they are. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Collects secrets during a full run of login, saving, ticket request, failed login and sign-out,
// then looks for each of them in the files written under the test's root directory.
TEST_F(NetTest, NoPasswordTicketKeyOrSessionReachesALogLineOrAFile) {
  // Placed under the root that is walked at the end, so the log is searched like the other files.
  const std::string log = xdg_.root() + "/passgate.log";
  OVLog::SetLogFile(log);
  service().AddAccount("leo", "pass-word-leo", "5000000123");
  std::vector<std::string> secrets = {"pass-word-leo"};
  {
    Ctrl c = NewCtrl();
    // A presenter that does nothing takes the notice raised by the wrong password below.
    c.ctrl->SetNoticePresenter([](LONG, const std::u16string&) {});
    ASSERT_EQ(PasswordLogin(c, u"leo", "pass-word-leo", true).back(), PGUI_EVENT_SUCCESS);
    CComPtr<IPGData> ok = c.rec->Last(PGUI_EVENT_SUCCESS);
    CComPtr<IPGData> info;
    ok->GetData("SSO_Account_ServiceInfo", &info);
    secrets.push_back(Bytes(info, "bufServiceTicket"));
    secrets.push_back(Bytes(info, "buf16bytesGTKey_ST"));
    secrets.push_back(Bytes(info, "bufServiceTicketHttp"));
    const std::string credential = Bytes(ok, "bufSSO_Account_S2SC");
    // The key starts after the first 17 bytes. It is searched for by itself as well, because a
    // leak of the key alone would not match the whole credential.
    secrets.push_back(credential.substr(17));  // the session key
    secrets.push_back(credential);
    // Saved for a remembered login, as the sign-on manager does.
    CComPtr<IPGAccountStore> store;
    c.ctrl->GetAccountStore(&store);
    CComPtr<IPGDataList> list;
    store->GetList(PG_LIST_SAVED, kService, &list);
    CComPtr<IPGData> record;
    PGCreateData(&record);
    record->PutQWord("dwAccoutUin", 5000000123ULL);
    record->PutByte("cSCT", PGUI_LOGIN_SESSION);
    record->PutBytes("pSC", credential.data(), static_cast<DWORD>(credential.size()));
    list->Append(record);
    // Saving puts the credential through the account store, so its file is among those searched
    // and must not hold the bytes in readable form.
    ASSERT_EQ(store->SaveList(PG_LIST_SAVED, kService, list), S_OK);
    ASSERT_EQ(Login(c, u"5000000123", PGUI_LOGIN_TICKET, nullptr).back(), PGUI_EVENT_SUCCESS);
    CComPtr<IPGData> info2;
    c.rec->Last(PGUI_EVENT_SUCCESS)->GetData("SSO_Account_ServiceInfo", &info2);
    secrets.push_back(Bytes(info2, "bufServiceTicket"));
    // What the user typed counts as a secret even when the login fails.
    PasswordLogin(c, u"leo", "wrong-password-leo");
    secrets.push_back("wrong-password-leo");
    CComPtr<IPGData> bye;
    PGCreateData(&bye);
    bye->PutString("strSSO_In_Params_strInAccountValue", u"leo");
    c.ctrl->DoOpt(PGUI_OPT_LOGOUT, bye, nullptr);
    // Lets the sign-out do its work, so that whatever it logs is searched too.
    ui_.RunFor(300);
  }
  BYTE digest[16];
  // 13 is the length of "pass-word-leo".
  PGPasswordDigest("pass-word-leo", 13, digest);
  secrets.emplace_back(reinterpret_cast<char*>(digest), 16);
  for (const auto& r : service().Call("/test/requests")) {
    // Requests without a proof, such as the start of a login, are passed over.
    if (r["body"].isMember("clientProof")) secrets.push_back(Unhex(r["body"]["clientProof"].asString()));
  }
  // The log is read from disk next, so lines still held in memory have to be written out first.
  OVLog::FlushLog();
  OVLog::SetLogFile("");
  // Without this an empty log would pass the search and prove nothing.
  ASSERT_NE(ReadAll(log).find("succeeded"), std::string::npos) << "the log holds no line of the control";
  // Every file the run wrote: the log, the account store, the registry.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(xdg_.root())) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  ASSERT_GE(files.size(), 2u);
  for (const auto& f : files) {
    const std::string text = ReadAll(f);
    for (const auto& s : secrets) {
      // An empty string is found in any text, so a value that was never filled in would otherwise
      // be reported as a leak in every file.
      ASSERT_FALSE(s.empty());
      EXPECT_EQ(text.find(s), std::string::npos) << f;
      // Secrets are often logged as hex, so both forms that Hex can give are searched besides the
      // raw bytes.
      EXPECT_EQ(text.find(Hex(s, false)), std::string::npos) << f;
      EXPECT_EQ(text.find(Hex(s, true)), std::string::npos) << f;
    }
  }
}

TEST_F(NetTest, TheLibraryServesItsClassesAsAnInProcessServer) {
  std::u16string path = Utf8ToUtf16(PASSGATE_LIBRARY);
  // Loads the built library as a separate module, so the calls below go through its exported
  // functions.
  HINSTANCE lib = CoLoadLibrary(path.c_str(), TRUE);
  ASSERT_NE(lib, nullptr);
  auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  CComPtr<IClassFactory> factory;
  // The usual COM route: the exported function gives a factory for a class id, and the factory
  // makes the object.
  ASSERT_EQ(get(CLSID_PGUICtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  CComPtr<IPGUICtrl> ctrl;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPGUICtrl, reinterpret_cast<void**>(&ctrl)), S_OK);
  EXPECT_TRUE(ctrl);

  CComPtr<IClassFactory> platform_factory;
  ASSERT_EQ(get(CLSID_Passgate, IID_IClassFactory, reinterpret_cast<void**>(&platform_factory)), S_OK);
  CComPtr<IPassgate> platform;
  ASSERT_EQ(platform_factory->CreateInstance(nullptr, IID_IPassgate, reinterpret_cast<void**>(&platform)), S_OK);
  CComPtr<IPGQRService> qr;
  // The QR service is a second interface on the platform object and has no class id of its own
  // here.
  EXPECT_EQ(platform->QueryInterface(IID_IPGQRService, reinterpret_cast<void**>(&qr)), S_OK);
  CComPtr<IClassFactory> none;
  // An interface id is not a class the library serves, so it stands in for an unknown class.
  EXPECT_EQ(get(IID_IPGData, IID_IClassFactory, reinterpret_cast<void**>(&none)), CLASS_E_CLASSNOTAVAILABLE);

  // Registered, the control is found by its ProgID as the program looks for it.
  auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  // Has to come before the lookup, which finds the class through what registration wrote.
  ASSERT_EQ(reg(), S_OK);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"PassgateUI.PGUICtrl", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_PGUICtrl);
  CComPtr<IPGUICtrl> created;
  // Creates the control from the looked-up id alone, without the factory or module handle used
  // above.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPGUICtrl, reinterpret_cast<void**>(&created)),
            S_OK);
}

constexpr char kAuthId[] = "00112233445566778899aabbccddeeff";
// 64 hex digits, so 32 bytes, twice the length of kAuthId. The lifetime test also uses the two
// constants where it needs wrapped keys of these sizes.
constexpr char kServerNonce[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// A session login of account "a" against the canned service; the finish
// answer is finish with "@SIG@" replaced by the service's true signature.
passgate::AuthResult SessionLogin(const std::string& start_status_body, int start_status,
                                  const std::string& finish = "") {
  // Both ends work from this key: the client gets it as its session key, and the canned service
  // derives its signature from it.
  const std::string key(32, 'k');
  std::mutex lock;
  std::string client_nonce;
  cirrola_testing::CannedHttp service([&](const std::string& path, const std::string& body) {
    if (path == "/sso/v1/auth/start") {
      Json::Value v;
      Json::Reader().parse(body, v);
      std::lock_guard<std::mutex> hold(lock);
      // The client picks a new nonce for each login, so it has to be taken from the start request
      // for the signature to match later. The lock covers the two requests being handled on
      // different threads.
      client_nonce = v["clientNonce"].asString();
      return cirrola_testing::CannedHttp::Reply{start_status, start_status_body};
    }
    // These fields must equal those in the client's request below; a difference in any one changes
    // the signed message, and the client would refuse the answer.
    passgate::AuthFields f;
    f.method = "session";
    f.purpose = "login";
    f.account = "a";
    {
      std::lock_guard<std::mutex> hold(lock);
      f.client_nonce = client_nonce;
    }
    f.server_nonce = kServerNonce;
    f.auth_id = kAuthId;
    std::string answer = finish;
    const size_t at = answer.find("@SIG@");
    if (at != std::string::npos) {
      // 5 is the length of the marker. An answer without the marker is sent as it stands.
      answer.replace(at, 5, passgate::ToHex(passgate::ServerSignature(passgate::DeriveProofKeys(key),
                                                                       passgate::AuthMessage(f))));
    }
    return cirrola_testing::CannedHttp::Reply{200, answer};
  });
  passgate::ServiceSettings settings;
  std::string why;
  EXPECT_TRUE(passgate::ParseServiceUrl(service.url(), &settings, &why)) << why;
  settings.timeout_ms = 10000;
  passgate::AuthRequest request;
  request.method = "session";
  request.purpose = "login";
  request.account = "a";
  request.session_id = std::string(16, 's');
  *request.session_key.mutable_get() = key;
  // Declared before the loop and so destroyed after it. The result is copied in, because the
  // callback only receives a reference.
  std::promise<passgate::AuthResult> result;
  passgate::HttpLoop loop;
  passgate::StartAuth(&loop, settings, passgate::ProxySettings(), std::move(request),
                      [&](passgate::AuthResult& r) { result.set_value(r); });
  auto done = result.get_future();
  // A login that never reports fails the test instead of hanging it. The wait is twice the 10
  // second request time-out set above.
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the login never ended";
    return passgate::AuthResult();
  }
  return done.get();
}

// An answer that is JSON but not an object (or JSON cut short) is a
// protocol failure of that login, whatever its status.
TEST(SsoAnswers, JsonThatIsNotAnObjectIsAProtocolFailure) {
  const struct {
    int status;
    const char* body;
  } cases[] = {
      {200, "[1]"}, {500, "[1]"}, {400, "\"refused\""}, {200, "5"}, {500, "[1,"}, {403, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // No finish answer is given, since the flow has to stop at the start answer.
    const passgate::AuthResult r = SessionLogin(c.body, c.status);
    EXPECT_EQ(r.failure.outcome, passgate::Outcome::kProtocol);
    // The HTTP status is kept even though the body could not be used.
    EXPECT_EQ(r.failure.http_status, c.status);
  }
}

// The lifetimes of the session and the tickets are whole seconds the caller
// can scale to milliseconds and hand out as a DWORD: anything but a positive
// number is 0, and a huge one is held at 0x7fffffff.
TEST(SsoAnswers, LifetimesAreHeldToARangeCallersCanUse) {
  const std::string start = std::string("{\"authId\":\"") + kAuthId + "\",\"serverNonce\":\"" + kServerNonce + "\"}";
  // 2.5 is cut to 2, and a 7 in quotes is text, not a number. 4294967296 is 2 to the power of 32
  // and would wrap to 0 in a DWORD, so it is held at 2147483647 instead.
  const struct {
    const char* expires_in;
    long seconds;
  } cases[] = {
      {"3600", 3600}, {"2.5", 2},           {"0", 0},
      {"-5", 0},      {"\"7\"", 0},         {"null", 0},
      {"1e17", 0x7fffffff}, {"4294967296", 0x7fffffff}, {"1e300", 0x7fffffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_in);
    // One value goes into both the session and the tickets, so a single login checks both fields.
    // The signature marker is filled in by SessionLogin, without which the answer would be refused
    // before the lifetimes mattered.
    const std::string finish =
        std::string("{\"serverSignature\":\"@SIG@\",\"account\":{\"uin\":\"77\"},") +
        "\"session\":{\"sessionId\":\"" + kAuthId + "\",\"sessionKeyWrapped\":\"" + kServerNonce +
        "\",\"expiresIn\":" + c.expires_in + "},\"tickets\":{\"serviceTicket\":\"aa\"," +
        "\"serviceTicketKeyWrapped\":\"" + kAuthId + "\",\"expiresIn\":" + c.expires_in + "}}";
    const passgate::AuthResult r = SessionLogin(start, 200, finish);
    ASSERT_EQ(r.failure.outcome, passgate::Outcome::kOk) << r.failure.detail;
    EXPECT_EQ(r.uin, 77u);
    EXPECT_EQ(r.session_expires_in, c.seconds);
    EXPECT_EQ(r.ticket_expires_in, c.seconds);
  }
}

// A password login stopped from the owner's thread while the loop thread
// works out the proof from the start answer (the flow is between its two
// requests then) sends no finish request: the service must not make a
// session that nobody holds. The proof's iteration count keeps the loop
// thread busy well past the moment of the cancel.
TEST(SsoFlows, ACancelWhileTheFlowIsBetweenRequestsStopsTheNextOne) {
  std::promise<void> start_answered;
  // A promise can be set only once and throws the second time, so the flag lets just the first
  // start request set it.
  std::atomic<bool> answered{false};
  std::atomic<int> finish_requests{0};
  cirrola_testing::CannedHttp service([&](const std::string& path, const std::string&) {
    if (path == "/sso/v1/auth/start") {
      if (!answered.exchange(true)) start_answered.set_value();
      // The salt and the count belong to the password method: the client must work through 400000
      // iterations before it can send its finish request.
      return cirrola_testing::CannedHttp::Reply{
          200, std::string("{\"authId\":\"") + kAuthId + "\",\"serverNonce\":\"" + kServerNonce +
                   "\",\"salt\":\"0011223344556677\",\"iterations\":400000}"};
    }
    // Counts a request to any path but the start.
    ++finish_requests;
    return cirrola_testing::CannedHttp::Reply{500, "{}"};
  });
  passgate::ServiceSettings settings;
  std::string why;
  ASSERT_TRUE(passgate::ParseServiceUrl(service.url(), &settings, &why)) << why;
  passgate::AuthRequest request;
  request.method = "password";
  request.purpose = "login";
  request.account = "a";
  *request.digest.mutable_get() = std::string(16, 'd');
  std::atomic<int> reports{0};
  passgate::HttpLoop loop;
  auto handle = passgate::StartAuth(&loop, settings, passgate::ProxySettings(), std::move(request),
                                    [&](passgate::AuthResult&) { ++reports; });
  ASSERT_EQ(start_answered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The promise is set before the reply leaves the server, so this pause lets the answer reach the
  // loop thread and the proof begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  handle->Cancel();
  // Queued behind the proof's work: runs once the flow has made its next move.
  std::promise<void> idle;
  loop.After(0, [&] { idle.set_value(); });
  ASSERT_EQ(idle.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // If a finish request had been sent all the same, this gives it time to arrive and be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(finish_requests.load(), 0);
  // Cancelling also silences the callback, so the owner hears nothing more of a login it stopped.
  EXPECT_EQ(reports.load(), 0);
}

}  // namespace
