// What the probe reads of the system, over Linux sources: the IPv4 route
// table (/proc/net/route), the address table and the adapter list
// (getifaddrs, /sys/class/net), the neighbour table (/proc/net/arp), the
// wireless extensions and the host name. Plain functions without state;
// callable from any thread. The parsers take their file so tests can feed
// them samples.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace netsense {

// Adapter type numbers as the adapter list reports them.
constexpr int kAdapterTypeOther = 1;
constexpr int kAdapterTypeEthernet = 6;
constexpr int kAdapterTypePpp = 23;  // dial-up: point-to-point interfaces
constexpr int kAdapterTypeLoopback = 24;
constexpr int kAdapterTypeIeee80211 = 71;
constexpr int kAdapterTypeTunnel = 131;

// One row of the IPv4 route table; addresses in network byte order.
struct RouteRow {
  uint32_t destination = 0;
  uint32_t mask = 0;
  uint32_t nextHop = 0;
  uint32_t metric = 0;
  unsigned flags = 0;
  std::string interfaceName;
  unsigned interfaceIndex = 0;  // 0 when the interface is gone
};

// Reads the route table in file order; false when it cannot be read.
bool ReadRouteTable(std::vector<RouteRow>* rows, const char* path = "/proc/net/route");
// Orders rows by destination, then mask (ascending as numbers), keeping the
// table order among equals.
void SortRouteTable(std::vector<RouteRow>* rows);

// One row of the IPv4 address table.
struct AddressRow {
  uint32_t address = 0;  // network byte order
  uint32_t mask = 0;
  unsigned interfaceIndex = 0;
};

// The IPv4 addresses of every interface, sorted by address; false when the
// interfaces cannot be listed.
bool ReadAddressTable(std::vector<AddressRow>* rows);

using AddressPair = std::pair<std::string, std::string>;  // address text, mask text

// One adapter of the adapter list.
struct AdapterEntry {
  std::string name;         // the interface name
  unsigned index = 0;
  int type = kAdapterTypeOther;
  std::string description;  // the interface alias, else its driver, else its name
  std::vector<AddressPair> addresses;
  std::vector<AddressPair> gateways;  // next hops of its default routes
  uint8_t hardwareAddress[8] = {};
  unsigned hardwareAddressLength = 0;
};

// Every interface but the loopback, in interface index order; false when the
// interfaces cannot be listed. Point-to-point interfaces are the dial-up
// connections of this system and get kAdapterTypePpp.
bool ReadAdapterList(std::vector<AdapterEntry>* adapters, const char* routePath = "/proc/net/route");

// The completed neighbour entry of an IPv4 address (dotted text) on an
// interface ("" for any), as "xx-xx-xx-xx-xx-xx"; "" when there is none.
std::string LookUpNeighbour(const std::string& address, const std::string& interfaceName,
                            const char* path = "/proc/net/arp");

// The wireless connection of an interface: its network name (raw bytes) and
// the access point's address. False when the interface has no wireless
// extensions or is not associated.
struct WirelessLink {
  std::string ssid;
  uint8_t bssid[6] = {};
};
bool QueryWirelessLink(const std::string& interfaceName, WirelessLink* link);

// The host name (at most 128 characters); "" when it cannot be read.
std::string ReadComputerName();

// The first IPv4 address a host name resolves to (network byte order), 0
// when it does not resolve.
uint32_t ResolveIpv4(const std::string& host);

}  // namespace netsense
