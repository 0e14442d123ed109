// The probe's readers and rules on sample files and tables: route table
// parsing and order, neighbour look-up, MAC texts, the machine's stand-in
// MAC, the link data rule and the comparison of adapter sets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "machine_mac.h"
#include "net_probe.h"
#include "system_net.h"
#include "temp_folder.h"
#include "text_util.h"

namespace netsense {
namespace {

using TempDir = cirrola_testing::TempFolder;

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file,
// so the returned path can be read at once. The file lives only as long as dir.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.path() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// Gives the address in network byte order, as in_addr holds it, so it compares directly with the
// fields of a RouteRow. text must be a valid dotted quad, because inet_pton fills a only then.
uint32_t Ip(const char* text) {
  in_addr a;
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

TEST(RouteTable, ParsesTheKernelsRowsAndSortsByDestinationThenMask) {
  TempDir dir("netsense-test-");
  std::string path = Write(dir, "route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wl-b\t00000000\t016433C6\t0003\t0\t0\t35\t00000000\t0\t0\t0\n"
      "eth-a\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth-a\t00000000\t010200C0\t0003\t0\t0\t25\t00000000\t0\t0\t0\n"
      "down\t00000000\t010200C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"
      "short line\n");
  std::vector<RouteRow> rows;
  ASSERT_TRUE(ReadRouteTable(&rows, path.c_str()));
  ASSERT_EQ(rows.size(), 3u);  // the row that is not up and the broken line are left out
  EXPECT_EQ(rows[0].interfaceName, "wl-b");
  EXPECT_EQ(rows[0].nextHop, Ip("198.51.100.1"));
  EXPECT_EQ(rows[0].metric, 35u);
  EXPECT_EQ(rows[1].destination, Ip("192.0.2.0"));
  EXPECT_EQ(rows[1].mask, Ip("255.255.255.0"));

  SortRouteTable(&rows);
  EXPECT_EQ(rows[0].interfaceName, "wl-b");  // equal defaults keep their order
  EXPECT_EQ(rows[1].interfaceName, "eth-a");
  EXPECT_EQ(rows[1].metric, 25u);
  EXPECT_EQ(rows[2].destination, Ip("192.0.2.0"));

  std::vector<RouteRow> none;
  EXPECT_FALSE(ReadRouteTable(&none, (dir.path() + "/missing").c_str()));
}

TEST(Neighbours, OnlyCompletedEntriesOfTheInterfaceCount) {
  TempDir dir("netsense-test-");
  std::string path = Write(dir, "arp",
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.0.2.1        0x1         0x0         02:00:5e:00:53:09     *        eth-a\n"
      "192.0.2.1        0x1         0x6         02:00:5E:00:53:01     *        eth-a\n"
      "198.51.100.1     0x1         0x2         02:00:5e:00:53:02     *        wl-b\n"
      "198.51.100.7     0x1         0x2         00:00:00:00:00:00     *        wl-b\n");
  struct Case {
    const char* address;
    const char* device;
    const char* mac;
  } cases[] = {
      {"192.0.2.1", "eth-a", "02-00-5e-00-53-01"},  // the incomplete row before it is passed over
      {"192.0.2.1", "", "02-00-5e-00-53-01"},
      {"192.0.2.1", "wl-b", ""},
      {"198.51.100.1", "wl-b", "02-00-5e-00-53-02"},
      {"198.51.100.7", "wl-b", ""},
      {"203.0.113.1", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookUpNeighbour(c.address, c.device, path.c_str()), c.mac) << c.address << " " << c.device;
  }
  // A table that cannot be opened gives the same empty text as an address that is not listed.
  EXPECT_EQ(LookUpNeighbour("192.0.2.1", "", (dir.path() + "/missing").c_str()), "");
}

TEST(Texts, AddressAndMacForms) {
  EXPECT_EQ(Ipv4Text(Ip("192.0.2.10")), "192.0.2.10");
  EXPECT_EQ(Ipv4Text(0), "0.0.0.0");
  uint32_t a = 0;
  EXPECT_TRUE(ParseIpv4("198.51.100.1", &a));
  EXPECT_EQ(a, Ip("198.51.100.1"));
  // These have no text, too few parts, no digits, too many parts, and a part above 255.
  for (const char* bad : {"", "198.51.100", "host", "1.2.3.4.5", "256.1.1.1"}) EXPECT_FALSE(ParseIpv4(bad, &a)) << bad;
  const uint8_t bytes[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(MacText(bytes, 6), "00-1a-2b-3c-4d-5e");
  EXPECT_EQ(MacTextFromColons("00:1A:2b:3c:4d:5E"), "00-1a-2b-3c-4d-5e");
  // Exactly six octets are taken; three or seven give an empty text, never a shortened or cut one.
  EXPECT_EQ(MacTextFromColons("00:1a:2b"), "");
  EXPECT_EQ(MacTextFromColons("00:1a:2b:3c:4d:5e:6f"), "");
  EXPECT_TRUE(EqualsNoCase("eth-A", "ETH-a"));
  EXPECT_FALSE(EqualsNoCase("eth-a", "eth-ab"));
}

// The last name has 29 characters, more than the 15 Linux allows for an interface name. One link
// object serves all three queries, so the final check shows that no failed query left a network
// name in it.
TEST(Wireless, InterfacesWithoutWirelessExtensionsHaveNoLink) {
  WirelessLink link;
  EXPECT_FALSE(QueryWirelessLink("lo", &link));
  EXPECT_FALSE(QueryWirelessLink("", &link));
  EXPECT_FALSE(QueryWirelessLink("no-such-interface-name-at-all", &link));
  EXPECT_TRUE(link.ssid.empty());
}

TEST(LinkData, WirelessConnectionGivesNameAndAccessPointElseTheGateway) {
  WirelessLink named;
  named.ssid = "Cafe";
  const uint8_t bssid[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  std::copy(bssid, bssid + 6, named.bssid);
  // Only the name is cleared; the access point's address stays, so the hidden case must still
  // report it as the next hop.
  WirelessLink hidden = named;
  hidden.ssid.clear();
  const std::string gatewayMac = "02-00-5e-00-53-01";
  // The wireless flag follows the type alone, and the next hop follows the link: with a link it is
  // the access point's MAC, without one the gateway's. Type 71 with a null link therefore gives
  // wireless 1, an empty name and gatewayMac.
  struct Case {
    const char* what;
    int type;
    const WirelessLink* link;
    int wireless;
    std::string wifi;
    std::string nextHop;
  } cases[] = {
      {"connected", 71, &named, 1, "Cafe", "00-1a-2b-3c-4d-5e"},
      {"other wireless type", 55, &named, 1, "Cafe", "00-1a-2b-3c-4d-5e"},
      {"hidden network", 71, &hidden, 1, kUnknownWifiName, "00-1a-2b-3c-4d-5e"},
      {"no connection found", 71, nullptr, 1, "", gatewayMac},
      {"wired", 6, nullptr, 0, "", gatewayMac},
      {"dial-up", 23, nullptr, 0, "", gatewayMac},
  };
  for (const Case& c : cases) {
    AdapterRecord r;
    r.type = c.type;
    // The old name must be replaced in every case, also by an empty one, so a record that is
    // filled again cannot keep the name of an earlier network.
    r.wifiName = "stale";
    NetProbe::FillLinkData(&r, gatewayMac, c.link);
    EXPECT_EQ(r.wireless, c.wireless) << c.what;
    EXPECT_EQ(r.wifiName, c.wifi) << c.what;
    EXPECT_EQ(r.nextHopMac, c.nextHop) << c.what;
  }
  EXPECT_STREQ(kUnknownWifiName, "Wifi名称未知");
}

TEST(MachineMac, DerivedFromTheMachineIdStablyAndLocallyAdministered) {
  std::string one = MacFromMachineId("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(one, MacFromMachineId("0123456789abcdef0123456789abcdef"));
  EXPECT_NE(one, MacFromMachineId("fedcba9876543210fedcba9876543210"));
  // Six octets of two digits and five separators make 17 characters. This must hold before the
  // first octet is cut out, since std::stoul throws on text that does not start with a number.
  ASSERT_EQ(one.size(), 17u);
  unsigned first = std::stoul(one.substr(0, 2), nullptr, 16);
  EXPECT_EQ(first & 0x01, 0u);  // unicast
  EXPECT_EQ(first & 0x02, 2u);  // locally administered
  EXPECT_EQ(FallbackMachineMac(), FallbackMachineMac());
  EXPECT_NE(FallbackMachineMac(), kZeroMac);
}

TEST(AdapterSets, SameWhenNamesAddressesAndGatewaysMatch) {
  AdapterRecord a;
  a.addresses = {{"192.0.2.10", "255.255.255.0"}};
  a.gateways = {{"192.0.2.1", "0.0.0.0"}};
  AdapterTable stored = {{"eth-a", a}};

  // Changes a copy of stored, so each case differs from the stored table in one point and the
  // cases do not affect each other.
  auto with = [&](auto change) {
    AdapterTable t = stored;
    change(t);
    return t;
  };
  // Only the first text of an address or gateway pair decides, so a new mask in second still
  // counts as the same set. The adapter's name is the table key, so renaming eth-a to eth-b makes
  // a different set even with an equal record.
  struct Case {
    const char* what;
    AdapterTable fresh;
    bool same;
  } cases[] = {
      {"identical", stored, true},
      {"other mask only", with([](AdapterTable& t) { t["eth-a"].addresses[0].second = "255.255.0.0"; }), true},
      {"link data differs", with([](AdapterTable& t) { t["eth-a"].wifiName = "x"; }), true},
      {"address changed", with([](AdapterTable& t) { t["eth-a"].addresses[0].first = "192.0.2.11"; }), false},
      {"address added", with([](AdapterTable& t) { t["eth-a"].addresses.push_back({"192.0.2.12", "255.255.255.0"}); }),
       false},
      {"gateway changed", with([](AdapterTable& t) { t["eth-a"].gateways[0].first = "192.0.2.2"; }), false},
      {"gateway lost", with([](AdapterTable& t) { t["eth-a"].gateways.clear(); }), false},
      {"adapter added", with([](AdapterTable& t) { t["wl-b"] = AdapterRecord(); }), false},
      {"adapter renamed", AdapterTable{{"eth-b", a}}, false},
      {"no adapters", AdapterTable{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NetProbe::SameAdapters(stored, c.fresh), c.same) << c.what;
}

}  // namespace
}  // namespace netsense
