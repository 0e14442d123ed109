// The probe inside network namespaces made by the test: veth pairs with
// addresses of the documentation ranges, default routes of different
// metrics, fixed neighbour entries. The probe runs in a helper process
// started in the namespace and created through the COM creation call.
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "temp_folder.h"
#include "test_process.h"
#include "win/com.h"
#include "win/utf.h"

namespace netsense_test {
namespace {

using Fields = std::map<std::string, std::string>;

constexpr char kOk[] = "00000000";

class ProbeInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    // Registration writes the class keys; its type library step fails here.
    std::u16string library = Utf8ToUtf16(NETSENSE_LIBRARY);
    RegisterServerLibrary(library.c_str());
    std::string error;
    ns_ = NetNamespace::Create(&error);
    if (!ns_) GTEST_SKIP() << "network namespaces cannot be made here: " << error;
  }

  void TearDown() override {
    helper_.reset();  // ends the helper before its namespace goes
    ns_.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  void Ip(const std::vector<std::string>& args) {
    std::string error;
    ASSERT_TRUE(ns_->Ip(args, &error)) << error;
  }

  // Two Ethernet-like adapters: eth-a (192.0.2.10/24, default route via
  // 192.0.2.1 metric 25) and wl-b (198.51.100.10/24, default route via
  // 198.51.100.1 metric 35), each with a permanent neighbour entry for its
  // gateway, and their veth peers.
  void BuildTwoAdapters() {
    Ip({"link", "add", "eth-a", "address", "02:00:5e:10:00:0a", "type", "veth", "peer", "name", "peer-a",
        "address", "02:00:5e:10:00:1a"});
    Ip({"link", "add", "wl-b", "address", "02:00:5e:10:00:0b", "type", "veth", "peer", "name", "peer-b",
        "address", "02:00:5e:10:00:1b"});
    for (const char* dev : {"eth-a", "peer-a", "wl-b", "peer-b"}) Ip({"link", "set", dev, "up"});
    Ip({"link", "set", "eth-a", "alias", "Test Ethernet"});
    Ip({"addr", "add", "192.0.2.10/24", "dev", "eth-a"});
    Ip({"addr", "add", "198.51.100.10/24", "dev", "wl-b"});
    AddDefaultRoutes();
    Ip({"neigh", "add", "192.0.2.1", "lladdr", "02:00:5e:00:53:01", "dev", "eth-a", "nud", "permanent"});
    Ip({"neigh", "add", "198.51.100.1", "lladdr", "02:00:5e:00:53:02", "dev", "wl-b", "nud", "permanent"});
  }

  void AddDefaultRoutes() {
    Ip({"route", "add", "default", "via", "192.0.2.1", "dev", "eth-a", "metric", "25"});
    Ip({"route", "add", "default", "via", "198.51.100.1", "dev", "wl-b", "metric", "35"});
  }

  void SetTestHost(const std::string& host) {
    std::ofstream(texts_.path() + "/platform.txt") << "# texts of the test\nMIMO_DISK_IPTEST=" << host << "\n";
  }

  // Starts the helper in the namespace and initialises the probe.
  void StartHelper(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> argv = {"ip", "netns", "exec", ns_->name(), NETSENSE_PROBE_HELPER};
    argv.insert(argv.end(), flags.begin(), flags.end());
    helper_ = std::make_unique<ProbeHelper>(
        argv, std::map<std::string, std::string>{{"XDG_CONFIG_HOME", home_.path()},
                                                 {"CIRROLA_TEXTS_DIR", texts_.path()}});
    ASSERT_TRUE(helper_->running());
    Fields init = Call("init");
    ASSERT_EQ(init["hr"], kOk) << init["error"];
  }

  Fields Call(const std::string& command) { return helper_->Call(command); }

  cirrola_testing::TempFolder home_{"netsense-test-"};
  cirrola_testing::TempFolder texts_{"netsense-test-"};
  std::unique_ptr<NetNamespace> ns_;
  std::unique_ptr<ProbeHelper> helper_;
};

TEST_F(ProbeInNamespace, ReportsTheLowerMetricRouteItsAddressGatewayAndMacs) {
  BuildTwoAdapters();
  ASSERT_NO_FATAL_FAILURE(StartHelper());

  EXPECT_EQ(Call("route"), (Fields{{"hr", kOk}, {"state", "1"}}));
  EXPECT_EQ(Call("ready"), (Fields{{"hr", kOk}, {"flag", "1"}}));
  EXPECT_EQ(Call("local"), (Fields{{"hr", kOk}, {"address", "192.0.2.10"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "192.0.2.10"}}));

  // The adapter selected when the probe was made answers before any selection.
  const Fields ethernetLink = {{"hr", kOk},
                               {"wireless", "0"},
                               {"wifi", ""},
                               {"mac", "02-00-5e-10-00-0a"},
                               {"gateway", "192.0.2.1"},
                               {"nexthop", "02-00-5e-00-53-01"}};
  EXPECT_EQ(Call("link"), ethernetLink);
  EXPECT_EQ(Call("select"), (Fields{{"hr", kOk}, {"name", "eth-a"}}));
  EXPECT_EQ(Call("link"), ethernetLink);
  EXPECT_EQ(Call("kind"), (Fields{{"hr", kOk}, {"type", "6"}, {"description", "Test Ethernet"}}));

  std::string first = ns_->FirstHardwareAddress();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Call("mac"), (Fields{{"hr", kOk}, {"mac", first}}));

  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(Call("name"), (Fields{{"hr", kOk}, {"name", host}}));

  // Nothing changed: no change reported.
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "0"}, {"state", "1"}}));
}

TEST_F(ProbeInNamespace, TestHostRouteWinsOverEveryDefaultRoute) {
  BuildTwoAdapters();
  Ip({"route", "add", "203.0.113.0/24", "via", "198.51.100.1", "dev", "wl-b"});
  SetTestHost("203.0.113.5");
  ASSERT_NO_FATAL_FAILURE(StartHelper());

  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "198.51.100.10"}}));
  EXPECT_EQ(Call("select"), (Fields{{"hr", kOk}, {"name", "wl-b"}}));
  EXPECT_EQ(Call("link"), (Fields{{"hr", kOk},
                                  {"wireless", "0"},
                                  {"wifi", ""},
                                  {"mac", "02-00-5e-10-00-0b"},
                                  {"gateway", "198.51.100.1"},
                                  {"nexthop", "02-00-5e-00-53-02"}}));
  // The adapter has no alias and no driver: its name describes it.
  EXPECT_EQ(Call("kind"), (Fields{{"hr", kOk}, {"type", "6"}, {"description", "wl-b"}}));
}

TEST_F(ProbeInNamespace, UnresolvableTestHostFallsBackToTheDefaultRoute) {
  BuildTwoAdapters();
  SetTestHost("");  // an empty key: nothing is resolved
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "192.0.2.10"}}));
}

TEST_F(ProbeInNamespace, WithoutDefaultRouteThereIsNoRouteAndNoAdapter) {
  BuildTwoAdapters();
  Ip({"route", "flush", "exact", "0.0.0.0/0"});
  ASSERT_NO_FATAL_FAILURE(StartHelper());

  EXPECT_EQ(Call("route"), (Fields{{"hr", kOk}, {"state", "0"}}));
  EXPECT_EQ(Call("local"), (Fields{{"hr", kOk}, {"address", "0.0.0.0"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "0.0.0.0"}}));
  EXPECT_EQ(Call("select"), (Fields{{"hr", kOk}, {"name", ""}}));
  EXPECT_EQ(Call("link"), (Fields{{"hr", kOk},
                                  {"wireless", "0"},
                                  {"wifi", ""},
                                  {"mac", "00-00-00-00-00-00"},
                                  {"gateway", ""},
                                  {"nexthop", "00-00-00-00-00-00"}}));
  EXPECT_EQ(Call("kind"), (Fields{{"hr", kOk}, {"type", "0"}, {"description", ""}}));
}

TEST_F(ProbeInNamespace, ChangeCheckNoticesAnAddressChangeAtOnce) {
  BuildTwoAdapters();
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  // Unchanged adapters: a skipped call, the first output untouched.
  EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "7"}, {"result", "0"}}));

  Ip({"addr", "del", "192.0.2.10/24", "dev", "eth-a"});
  Ip({"addr", "add", "192.0.2.11/24", "dev", "eth-a"});
  Ip({"route", "add", "default", "via", "192.0.2.1", "dev", "eth-a", "metric", "25"});
  // Losing its last address flushed the interface's neighbours.
  Ip({"neigh", "replace", "192.0.2.1", "lladdr", "02:00:5e:00:53:01", "dev", "eth-a", "nud", "permanent"});

  // The second call, not the tenth, reports it and has probed the route.
  EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "7"}, {"result", "1"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "192.0.2.11"}}));
  EXPECT_EQ(Call("select"), (Fields{{"hr", kOk}, {"name", "eth-a"}}));
  Fields link = Call("link");
  EXPECT_EQ(link["gateway"], "192.0.2.1");
  EXPECT_EQ(link["nexthop"], "02-00-5e-00-53-01");
  EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "7"}, {"result", "0"}}));
}

TEST_F(ProbeInNamespace, EveryTenthChangeCheckProbesTheRoute) {
  BuildTwoAdapters();
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  // Same adapters, addresses and gateways, but eth-a's route now costs more:
  // only the periodic route probe can see it.
  Ip({"route", "del", "default", "via", "192.0.2.1", "dev", "eth-a", "metric", "25"});
  Ip({"route", "add", "default", "via", "192.0.2.1", "dev", "eth-a", "metric", "45"});
  for (int call = 1; call <= 9; ++call) {
    EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "7"}, {"result", "0"}})) << "call " << call;
  }
  EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "0"}, {"result", "1"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "198.51.100.10"}}));
  EXPECT_EQ(Call("check"), (Fields{{"hr", kOk}, {"cleared", "7"}, {"result", "0"}}));
}

TEST_F(ProbeInNamespace, RefreshReportsGatewayChangeAndLostRoute) {
  BuildTwoAdapters();
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  Ip({"route", "replace", "default", "via", "192.0.2.2", "dev", "eth-a", "metric", "25"});
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "1"}, {"state", "1"}}));
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "0"}, {"state", "1"}}));

  Ip({"route", "flush", "exact", "0.0.0.0/0"});
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "1"}, {"state", "0"}}));
  EXPECT_EQ(Call("route"), (Fields{{"hr", kOk}, {"state", "0"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "0.0.0.0"}}));
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "0"}, {"state", "0"}}));

  AddDefaultRoutes();
  EXPECT_EQ(Call("refresh"), (Fields{{"hr", kOk}, {"changed", "1"}, {"state", "1"}}));
  EXPECT_EQ(Call("localtext"), (Fields{{"hr", kOk}, {"text", "192.0.2.10"}}));
}

TEST_F(ProbeInNamespace, PointToPointInterfaceIsReportedAsDialUp) {
  Ip({"tuntap", "add", "dev", "ppp-t", "mode", "tun"});
  Ip({"link", "set", "ppp-t", "up"});
  Ip({"addr", "add", "192.0.2.50", "peer", "192.0.2.51", "dev", "ppp-t"});
  Ip({"route", "add", "default", "via", "192.0.2.51", "dev", "ppp-t", "metric", "5"});
  ASSERT_NO_FATAL_FAILURE(StartHelper());

  EXPECT_EQ(Call("select"), (Fields{{"hr", kOk}, {"name", "ppp-t"}}));
  Fields link = Call("link");
  EXPECT_EQ(link["mac"], "00-00-00-00-00-00");
  EXPECT_EQ(link["gateway"], "");  // the peer is in no subnet of the /32 address
  EXPECT_EQ(Call("kind"), (Fields{{"hr", kOk}, {"type", "23"}, {"description", "ppp-t"}}));
}

// The machine's stand-in MAC as an independent peer computes it: HMAC-SHA256
// of the machine id under the library's key, first six bytes, unicast and
// locally administered.
std::string ExpectedFallbackMac() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!std::getline(in, id) || id.empty()) return "";
  CommandResult r = RunCommand({"sh", "-c",
                                "printf %s \"$(cat /etc/machine-id)\" | openssl dgst -sha256 -hmac "
                                "netsense-machine-mac-1 -r"});
  if (r.exitCode != 0 || r.output.size() < 12) return "";
  unsigned first = std::stoul(r.output.substr(0, 2), nullptr, 16);
  char b0[3];
  std::snprintf(b0, sizeof b0, "%02x", (first & 0xfe) | 0x02);
  std::string mac = b0;
  for (int i = 1; i < 6; ++i) mac += "-" + r.output.substr(2 * i, 2);
  return mac;
}

TEST_F(ProbeInNamespace, MachineMacWithoutHardwareAddressIsStableAcrossRuns) {
  Ip({"tuntap", "add", "dev", "ppp-t", "mode", "tun"});  // no hardware address
  std::string expected = ExpectedFallbackMac();
  if (expected.empty()) GTEST_SKIP() << "no /etc/machine-id or openssl command to compute the expected address";
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  EXPECT_EQ(Call("mac"), (Fields{{"hr", kOk}, {"mac", expected}}));
  EXPECT_EQ(Call("mac"), (Fields{{"hr", kOk}, {"mac", expected}}));
  // A second process (a second run) gives the same text.
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  EXPECT_EQ(Call("mac"), (Fields{{"hr", kOk}, {"mac", expected}}));
}

TEST_F(ProbeInNamespace, EmptyHostNameIsReportedAsUnknownPC) {
  ASSERT_NO_FATAL_FAILURE(StartHelper({"--empty-hostname"}));
  EXPECT_EQ(Call("name"), (Fields{{"hr", kOk}, {"name", "Unknown-PC"}}));
}

}  // namespace
}  // namespace netsense_test
