// The transfer record reporter: body text, file types, and the POST itself
// against a loopback HTTPS endpoint with a throw-away certificate authority.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>

#include "corekit/account/contact.h"
#include "corekit/log/log.h"
#include "corekit/service/host_slots.h"
#include "corekit/stats/curl_support.h"
#include "corekit/stats/data_report.h"
#include "corekit/stats/stat_endpoint.h"
#include "corekit/stats/stat_mgr_new.h"
#include "fake_clock.h"
#include "stats_sink_server.h"
#include "temp_folder.h"
#include "test_pki.h"
#include "netsense/include/netsense/net_environment_info.h"

namespace {

// The XDG folders of the whole program (log and registry files), set before
// anything reads them.
struct TempXdg {
  std::string root;
  TempXdg() {
    root = cirrola_testing::MakeTempFolder("corekit_stats_test_");
    for (const char* part : {"config", "data", "run"}) mkdir((root + "/" + part).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  }
  ~TempXdg() { std::system(("rm -rf '" + root + "'").c_str()); }
};
// A namespace-scope object is built before main and destroyed after it returns, so the variables
// are set before any test runs and the folders outlive the test that reads the log file back.
TempXdg g_xdg;

cirrola_testing::test_pki* g_pki = nullptr;

class PkiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_pki = new cirrola_testing::test_pki; }
  void TearDown() override {
    delete g_pki;
    g_pki = nullptr;
  }
};
// googletest takes ownership of the environment and deletes it. The call has to come before
// RUN_ALL_TESTS, which static initialization ensures.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PkiEnvironment);

// The values reach the edge cases of the body text: commas, quotes, a newline and a backslash,
// characters outside ASCII, and an account and file size too big for 32 bits. The speed comes out
// as 204800 / 1024 = 200.
NewReportRecord GoldenRecord() {
  NewReportRecord r;
  r.network = 1;
  r.action = 2;
  r.errCode = -7;
  r.reportTime = 1577836800;
  r.uin = 123456789012LL;
  r.serverPort = 443;
  r.connNum = 4;
  r.fileType = 4;
  r.fileSize = 5000000000LL;
  r.flashUpload = 1;
  r.speed = 204800;
  r.totalDelay = 90000;
  r.flag = 0;
  r.errMsg = u"bad, \"quoted\"\n\\ end";
  r.platformVer = u"";
  r.appVer = u"1.0.0.2040";
  r.serverIp = u"10.0.0.1";
  r.fileName = u"Übersicht,2024.mp4";
  r.fileId = u"/00112233445566778899aabbccddeeff/abc";
  r.url = u"https://up.example/put?sig=1,2";
  r.md5 = u"d41d8cd98f00b204e9800998ecf8427e";
  r.sha = u"da39a3ee5e6b4b0d3255bfef95601890afd80709";
  r.filePath = u"/home/u/文件/a.mp4";
  return r;
}

// Keys stand in alphabetical order without whitespace, and a comma inside a text value becomes a
// semicolon. The literal is split after \x9C because b and e are hexadecimal digits: joined, the
// escape would swallow the start of bersicht.
const char kGoldenBody[] =
    "{\"count\":1,\"data\":[{\"t_action\":2,\"t_app_ver\":\"1.0.0.2040\",\"t_conn_num\":4,"
    "\"t_err_code\":-7,\"t_err_msg\":\"bad; \\\"quoted\\\"\\n\\\\ end\","
    "\"t_file_id\":\"/00112233445566778899aabbccddeeff/abc\","
    "\"t_file_md5\":\"d41d8cd98f00b204e9800998ecf8427e\",\"t_file_name\":\"\xC3\x9C" "bersicht;2024.mp4\","
    "\"t_file_path\":\"/home/u/\xE6\x96\x87\xE4\xBB\xB6/a.mp4\","
    "\"t_file_sha\":\"da39a3ee5e6b4b0d3255bfef95601890afd80709\",\"t_file_size\":5000000000,"
    "\"t_file_speed\":200,\"t_file_type\":4,\"t_flag\":0,\"t_flash_upload\":1,\"t_network\":1,"
    "\"t_platform_name\":\"Windows\",\"t_platform_ver\":\"\",\"t_report_time\":1577836800,"
    "\"t_retry_times\":0,\"t_server_ip\":\"10.0.0.1\",\"t_server_port\":443,\"t_terminal\":\"PC\","
    "\"t_total_delay\":90000,\"t_uin\":123456789012,\"t_url\":\"https://up.example/put?sig=1;2\"}]}";

TEST(StatMgrNewBody, GoldenRecordIsCompactSortedUtf8) {
  NewReportRecord r = GoldenRecord();
  EXPECT_EQ(CStatMgrNew::BuildBody(r), kGoldenBody);
  // The commas are replaced in the record itself.
  EXPECT_EQ(r.errMsg, COVStringW(u"bad; \"quoted\"\n\\ end"));
}

// The -1023 row tells a division that rounds toward zero from an arithmetic shift, which would
// give -1. The comma at the end of each expected text closes the number, so 1 can't match the
// start of 10.
TEST(StatMgrNewBody, SpeedIsKilobytesTruncatedTowardZero) {
  struct {
    int32_t speed;
    const char* text;
  } cases[] = {{1023, "\"t_file_speed\":0,"}, {1024, "\"t_file_speed\":1,"}, {-2048, "\"t_file_speed\":-2,"},
               {-1023, "\"t_file_speed\":0,"}, {0, "\"t_file_speed\":0,"}};
  for (const auto& c : cases) {
    NewReportRecord r;
    r.speed = c.speed;
    EXPECT_NE(CStatMgrNew::BuildBody(r).find(c.text), std::string::npos) << c.speed;
  }
}

TEST(StatMgrNewBody, DefaultsOfAFreshRecord) {
  NewReportRecord r;
  const std::string body = CStatMgrNew::BuildBody(r);
  for (const char* part : {"\"t_network\":5", "\"t_action\":2", "\"t_server_port\":80", "\"t_retry_times\":0",
                           "\"t_file_type\":1", "\"t_platform_name\":\"Windows\"", "\"t_terminal\":\"PC\""})
    EXPECT_NE(body.find(part), std::string::npos) << part;
  EXPECT_NE(body.back(), '\n');
}

// An empty name counts as 1, but a name without an extension as 5. A dot in a folder name lends
// the file no type: dir.mp4/file gives 5, although .mp4 itself is 4.
TEST(StatMgrNewFileType, ByExtensionCaseSensitive) {
  CStatMgrNew mgr;
  struct {
    const char16_t* name;
    int type;
  } cases[] = {{u"", 1},          {u"film.rmvb", 4},   {u"README", 5},        {u"Report.PDF", 5},
               {u"report.pdf", 1}, {u"a.tar.gz", 5},   {u"pic.jpeg", 5},      {u"song.au", 3},
               {u"x.png", 2},      {u"dir.mp4/file", 5}, {u"c:\\d.avi\\e", 5}, {u"notes.txt", 1}};
  for (const auto& c : cases) EXPECT_EQ(mgr.FileTypeOf(c.name), c.type) << COVStringW(c.name).ToUtf8();
}

class StatMgrNewHttps : public ::testing::Test {
 protected:
  void SetUp() override { Kore::Stat::SetCaFile(g_pki->ca_file()); }
  // Runs even after a fatal assertion, so neither a reporter nor the authority file carries over
  // into the next test. Release is also reached when the test made no reporter or has already
  // released its own.
  void TearDown() override {
    CStatMgrNew::Release();
    Kore::Stat::SetCaFile("");
  }
  void UseServer(const StatsSinkServer& server, const std::string& host = "localhost") {
    ASSERT_EQ(Kore::Stat::SetEndpoint("https", host + ":" + std::to_string(server.port())), 1);
  }
};

TEST_F(StatMgrNewHttps, GoldenRequestLineHeadersAndBody) {
  StatsSinkServer server(g_pki->localhost().cert_file, g_pki->localhost().key_file);
  UseServer(server);
  FakeClock clock;  // 2020-01-01 00:00 UTC
  Kore::Contact::SetSelfUin(123456789012ULL);

  auto* mgr = new CStatMgrNew;
  mgr->Init(0);
  // AddReport takes the record over: the tests neither delete it nor touch it afterwards.
  NewReportRecord* r = new NewReportRecord(GoldenRecord());
  // These fields no longer match the golden body, so the comparison below fails unless AddReport
  // fills them in again.
  r->network = 3;  // AddReport sets account, time, network, versions and type
  r->reportTime = 0;
  r->uin = 0;
  r->appVer = u"";
  mgr->AddReport(r);
  mgr->Uninit();
  ASSERT_TRUE(server.WaitForRequests(1));
  Kore::Contact::SetSelfUin(0);

  // No device-information service: network 5; .mp4 is type 4.
  std::string expected = kGoldenBody;
  // 13 is the length of the replaced text: 11 characters for the quoted name, one for the colon
  // and one for the digit.
  expected.replace(expected.find("\"t_network\":1"), 13, "\"t_network\":5");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, expected);
  // The head is compared as one string, so a change in header order or spelling fails, and so does
  // an extra header that libcurl adds by itself, such as Expect. Content-Length counts UTF-8
  // bytes, not characters: the Ü in the file name adds two.
  EXPECT_EQ(got[0].head, "POST /cirrola?op=all HTTP/1.1\r\n"
                         "Host: localhost:" + std::to_string(server.port()) + "\r\n"
                         "Accept: */*\r\n"
                         "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; ZUZE)\r\n"
                         "Connection: Keep-Alive\r\n"
                         "Content-Length: " + std::to_string(expected.size()) + "\r\n"
                         "Content-Type: text/plain\r\n\r\n");
}

TEST_F(StatMgrNewHttps, SlowEndpointDoesNotBlockTheCaller) {
  StatsSinkServer server(g_pki->localhost().cert_file, g_pki->localhost().key_file);
  UseServer(server);
  server.Hold();
  auto* mgr = new CStatMgrNew;
  mgr->Init(0);
  for (int i = 0; i < 3; ++i) {
    auto* r = new NewReportRecord;
    r->errCode = i;
    mgr->AddReport(r);  // returns while the endpoint holds the first answer
  }
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests().size(), 1u);  // the others wait behind it on the reporter's thread
  // Release has to come before Uninit: Uninit waits for the queue to be sent, and the held answer
  // would keep it waiting.
  server.Release();
  mgr->Uninit();  // records queued before the stop are still sent
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(got[i].body.find("\"t_err_code\":" + std::to_string(i) + ","), std::string::npos);
}

TEST_F(StatMgrNewHttps, CertificateAndHostAreChecked) {
  struct {
    const char* what;
    bool untrusted;
    bool ok;
  } cases[] = {{"trusted localhost", false, true}, {"untrusted authority", true, false}};
  for (const auto& c : cases) {
    const auto& pair = c.untrusted ? g_pki->untrusted() : g_pki->localhost();
    StatsSinkServer server(pair.cert_file, pair.key_file);
    UseServer(server);
    // CurlSendData is called directly here, on the test's own thread and without a reporter, so
    // the test does the global libcurl setup and cleanup around it.
    Kore::Stat::CurlGlobalInit();
    EXPECT_EQ(CStatMgrNew::CurlSendData("{}") == 0, c.ok) << c.what;
    Kore::Stat::CurlGlobalCleanup();
    EXPECT_EQ(server.Requests().size(), c.ok ? 1u : 0u) << c.what;
  }
  // A certificate for another name fails the host check.
  StatsSinkServer other(g_pki->other_host().cert_file, g_pki->other_host().key_file);
  UseServer(other);
  Kore::Stat::CurlGlobalInit();
  // libcurl gives this code for an untrusted chain as well as for a name mismatch. The client
  // asked for localhost here.
  EXPECT_EQ(CStatMgrNew::CurlSendData("{}"), static_cast<int>(CURLE_PEER_FAILED_VERIFICATION));
  Kore::Stat::CurlGlobalCleanup();
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(StatMgrNewHttps, RefusedConnectionIsAFailureAndTheReporterGoesOn) {
  int closedPort;
  {
    // The server finds a free port and gives it up at the end of this block. With no listener
    // left, a connection to it is refused.
    StatsSinkServer gone(g_pki->localhost().cert_file, g_pki->localhost().key_file);
    closedPort = gone.port();
  }
  ASSERT_EQ(Kore::Stat::SetEndpoint("https", "127.0.0.1:" + std::to_string(closedPort)), 1);
  Kore::Stat::CurlGlobalInit();
  EXPECT_EQ(CStatMgrNew::CurlSendData("{}"), static_cast<int>(CURLE_COULDNT_CONNECT));
  Kore::Stat::CurlGlobalCleanup();
}

TEST_F(StatMgrNewHttps, ASecondReporterAfterAShutdownStillSends) {
  StatsSinkServer server(g_pki->localhost().cert_file, g_pki->localhost().key_file);
  UseServer(server);
  // Each round takes a reporter through its whole life, and the second must start from whatever
  // state the first one's shutdown left in the process.
  for (int round = 0; round < 2; ++round) {
    auto* mgr = new CStatMgrNew;
    mgr->Init(0);
    mgr->AddReport(new NewReportRecord);
    mgr->Uninit();
    CStatMgrNew::Release();
  }
  // No wait is needed: Uninit has returned in both rounds, and the server records a request before
  // it answers.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// The URL is put together from scheme, host and a fixed path, so a slash, question mark, at sign
// or space in the host would shift its parts. Such hosts, an empty one and the ftp scheme give 0.
TEST(StatEndpoint, SchemeAndHostAreChecked) {
  struct {
    const char* scheme;
    const char* host;
    int ok;
  } cases[] = {{"https", "stats.example:8443", 1}, {"http", "127.0.0.1", 1}, {"ftp", "a", 0},
               {"https", "", 0},                    {"https", "a/b", 0},      {"https", "a?x", 0},
               {"https", "u@h", 0},                  {"https", "a b", 0}};
  for (const auto& c : cases) EXPECT_EQ(Kore::Stat::SetEndpoint(c.scheme, c.host), c.ok) << c.host;
  ASSERT_EQ(Kore::Stat::SetEndpoint("http", "127.0.0.1"), 1);
  EXPECT_EQ(Kore::Stat::GetEndpointUrl(), "http://127.0.0.1/cirrola?op=all");
}

// The device-information service reporting a wireless adapter.
class WirelessInfo : public INetEnvironmentInfo {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // The count never deletes the object, which is a member of WirelessObjects and lives on the
  // test's stack.
  ULONG Release() override { return --refs; }
  HRESULT Refresh(int*, int*) override { return S_OK; }
  HRESULT CheckChange(int*, int*) override { return S_OK; }
  HRESULT GetMachineName(BSTR*) override { return S_OK; }
  HRESULT GetLocalAddress(int*) override { return S_OK; }
  HRESULT GetLocalAddressText(BSTR*) override { return S_OK; }
  HRESULT GetAdapterLink(int* wireless, BSTR*, BSTR*, BSTR*, BSTR*) override {
    *wireless = 1;
    return S_OK;
  }
  HRESULT GetAdapterKind(int*, BSTR*) override { return S_OK; }
  HRESULT GetMacAddress(BSTR*) override { return S_OK; }
  HRESULT GetRouteState(int*) override { return S_OK; }
  HRESULT GetReadyFlag(int*) override { return S_OK; }
  HRESULT SelectCurrentAdapter(BSTR*) override { return S_OK; }
  // Starts at 0, not 1, so a caller that gives back its references returns it to 0, which the test
  // checks at the end.
  int refs = 0;
};

struct WirelessObjects : IObjectMgr {
  WirelessInfo info;
  // The requested id is ignored: whatever is asked for gets the same object, with one reference
  // that the caller has to release.
  HRESULT GetService(REFGUID, void** ppv) override {
    info.AddRef();
    *ppv = &info;
    return S_OK;
  }
};

// Returns the raw JSON text of a value, so strings keep their quotes. For t_flag matched at
// position 0, the key's 6 characters plus 3 for two quotes and the colon lead to 9, where the
// value begins. A number ends before the next comma or brace and a string at the next quote, so
// values with escaped quotes would be cut short.
std::string Member(const std::string& body, const std::string& key) {
  size_t at = body.find("\"" + key + "\":");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 3;
  size_t end = body[at] == '"' ? body.find('"', at + 1) + 1 : body.find_first_of(",}", at);
  return body.substr(at, end - at);
}

TEST_F(StatMgrNewHttps, TransferExportsFillTheRecord) {
  StatsSinkServer server(g_pki->localhost().cert_file, g_pki->localhost().key_file);
  UseServer(server);
  WirelessObjects objects;
  // The objects live on this stack frame, so they are registered before the reporter starts and
  // removed once UninitDataReport has ended it.
  Kore::SetObjectMgr(&objects);
  InitDataReport(0);
  const unsigned char id16[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const char idText[] = "0123456789abcdef0123456789abcdef0123XYZ";  // only 36 bytes are read
  unsigned char md5[16], sha[20];
  for (int i = 0; i < 16; ++i) md5[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 20; ++i) sha[i] = static_cast<unsigned char>(0xf0 + (i & 15));
  // The 64-bit error code and speed keep their low 32 bits: 0x100000005 becomes 5, and 0x100000800
  // becomes 2048, which is 2 KB. The null MD5 gives an empty text.
  NewDataReportCommand(0x100000005LL, u"e,1", 0x100000800LL, 10, 11, u"clip.rmvb", u"/d/clip.rmvb", id16,
                       reinterpret_cast<const unsigned char*>(idText), u"http://u", u"1.2.3.4", 8080, nullptr,
                       sha, 3, 1, 99);
  // With both id parts null, the two slashes of the file id remain. The action comes from the
  // export itself, since no argument carries it: the body shows 1, not the record's default of 2.
  NewDataReportDownloadCommand(-1, u"", -2048, 20, 21, u"README", u"", nullptr, nullptr, u"", u"", 443, md5,
                               nullptr, 6, 8);
  UninitDataReport();
  Kore::SetObjectMgr(nullptr);
  EXPECT_EQ(objects.info.refs, 0);

  auto got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  const std::string& up = got[0].body;
  EXPECT_EQ(Member(up, "t_err_code"), "5");
  EXPECT_EQ(Member(up, "t_err_msg"), "\"e;1\"");
  EXPECT_EQ(Member(up, "t_file_speed"), "2");
  EXPECT_EQ(Member(up, "t_file_type"), "4");
  EXPECT_EQ(Member(up, "t_file_id"),
            "\"/00112233445566778899aabbccddeeff/0123456789abcdef0123456789abcdef0123\"");
  EXPECT_EQ(Member(up, "t_file_md5"), "\"\"");
  EXPECT_EQ(Member(up, "t_file_sha"), "\"f0f1f2f3f4f5f6f7f8f9fafbfcfdfefff0f1f2f3\"");
  EXPECT_EQ(Member(up, "t_action"), "3");
  EXPECT_EQ(Member(up, "t_flash_upload"), "1");
  EXPECT_EQ(Member(up, "t_flag"), "0");
  EXPECT_EQ(Member(up, "t_conn_num"), "0");
  EXPECT_EQ(Member(up, "t_server_port"), "8080");
  // The adapter reports wireless, which gives 1. Without the service it is 5, as in the golden
  // request.
  EXPECT_EQ(Member(up, "t_network"), "1");
  EXPECT_EQ(Member(up, "t_app_ver"), "\"1.0.0.2040\"");

  const std::string& down = got[1].body;
  EXPECT_EQ(Member(down, "t_err_code"), "-1");
  EXPECT_EQ(Member(down, "t_file_speed"), "-2");
  EXPECT_EQ(Member(down, "t_file_type"), "5");
  EXPECT_EQ(Member(down, "t_file_id"), "\"//\"");
  EXPECT_EQ(Member(down, "t_file_md5"), "\"000102030405060708090a0b0c0d0e0f\"");
  EXPECT_EQ(Member(down, "t_file_sha"), "\"\"");
  EXPECT_EQ(Member(down, "t_action"), "1");
  EXPECT_EQ(Member(down, "t_flag"), "6");
  EXPECT_EQ(Member(down, "t_conn_num"), "8");
  EXPECT_EQ(Member(down, "t_flash_upload"), "0");
  EXPECT_EQ(Member(down, "t_server_port"), "443");
}

TEST_F(StatMgrNewHttps, LogLinesCarryNeitherBodiesNorUrls) {
  StatsSinkServer server(g_pki->localhost().cert_file, g_pki->localhost().key_file);
  // The log is started before the reporter and stopped after it, so the lines of both runs reach
  // the file.
  CLog* log = new CLog;
  log->Init();
  InitDataReport(0);
  const COVStringW url = u"https://up.example/put?sign=SECRET-SIGNATURE";
  // One success...
  UseServer(server);
  NewDataReportCommand(0, u"BODY-TEXT", 1, 2, 3, u"private.doc", u"/home/u/private.doc", nullptr, nullptr, url,
                       u"", 1, nullptr, nullptr, 2, 0, 0);
  UninitDataReport();
  // ...and one failure (an untrusted endpoint).
  StatsSinkServer untrusted(g_pki->untrusted().cert_file, g_pki->untrusted().key_file);
  UseServer(untrusted);
  InitDataReport(0);
  NewDataReportCommand(0, u"BODY-TEXT", 1, 2, 3, u"private.doc", u"/home/u/private.doc", nullptr, nullptr, url,
                       u"", 1, nullptr, nullptr, 2, 0, 0);
  UninitDataReport();
  log->Uninit();
  CLog::Release();
  ASSERT_EQ(server.Requests().size(), 1u);

  std::ifstream in(g_xdg.root + "/config/Orvane/Logs/corekit_stats_tests.zlg", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  // These two finds also prove that the file was read; without them the checks for absence would
  // pass on an empty file.
  EXPECT_NE(lines.find("CurlSendData succeed"), std::string::npos) << lines;
  EXPECT_NE(lines.find("CurlSendData Failed"), std::string::npos) << lines;
  // The words come from the URL parameter, the error text, the file name and path, the endpoint's
  // query and the body's keys.
  for (const char* secret : {"SECRET-SIGNATURE", "BODY-TEXT", "private", "op=all", "t_url"})
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
}

}  // namespace
