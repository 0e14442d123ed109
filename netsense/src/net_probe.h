// The network probe: the one object per process behind every network
// environment object. It finds the route to the network, the local IPv4
// address on it, the adapter that holds the address with its gateway and
// link data, a MAC address for the machine and the computer name, and
// watches for changes of route, addresses and adapters.
//
// Threads: created once by the first Initialize and never destroyed; any
// thread may call any operation. The adapter table is guarded by tableLock_,
// the current adapter name by currentLock_ (always taken before tableLock_),
// and the route state, local address, previous gateway and address and the
// throttle counter by routeLock_. Host names are resolved outside every lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "system_net.h"
#include "text_util.h"

namespace netsense {

// One adapter as the probe keeps it; the link data (local address text,
// gateway, next-hop MAC, wireless flag, Wi-Fi name) is filled by a selection.
struct AdapterRecord {
  int type = 0;
  std::string description;
  std::string localAddressText;
  std::vector<AddressPair> addresses;
  std::string mac;
  std::string gateway;
  std::vector<AddressPair> gateways;
  std::string nextHopMac;
  int wireless = 0;
  std::string wifiName;
};
// Keyed by adapter name, in name order.
using AdapterTable = std::map<std::string, AdapterRecord>;

// Link data of the current adapter, with the defaults for none.
struct AdapterLink {
  int wireless = 0;
  std::string wifiName;
  std::string adapterMac = kZeroMac;
  std::string gateway;
  std::string nextHopMac = kZeroMac;
};

// The text that a wireless adapter reports for a network without a name.
extern const char kUnknownWifiName[];
// The computer name when the system gives none.
extern const char kUnknownComputerName[];
// The text-table key (section "platform") of the host whose route is preferred.
extern const char kTestHostKey[];

class NetProbe {
 public:
  // Creates the process-wide probe when there is none; concurrent callers
  // create one. Answers the probe.
  static NetProbe* CreateOnce();
  // The probe, or null before the first CreateOnce.
  static NetProbe* Get();

  NetProbe(const NetProbe&) = delete;
  NetProbe& operator=(const NetProbe&) = delete;

  // Route probe with its change flag (also set when the route state changed).
  void Refresh(int* changed, int* routeState);
  // Throttled change check; *cleared is written (0) only by a periodic
  // probe. Either output may be null.
  void CheckChange(int* cleared, int* result);
  // Selects the adapter whose addresses hold the local address and fills its
  // link data; answers its name, or "" when no adapter does.
  std::string SelectCurrentAdapter();
  AdapterLink CurrentLink();
  void CurrentKind(int* type, std::string* description);

  uint32_t LocalAddress();  // network byte order, 0 when none
  std::string LocalAddressText();
  int RouteState();
  int ReadyFlag() const { return 1; }
  const std::string& ComputerName() const { return computerName_; }
  // The MAC address of the first adapter with a non-zero one, else the
  // machine's stand-in address (the same on every call and run).
  std::string MachineMac() const;

  // The adapter list as the probe keeps it (exposed for tests and hosts'
  // diagnostics).
  static void EnumerateAdapters(AdapterTable* table);
  // Whether two tables hold the same adapters with the same address and
  // gateway texts (masks are not compared).
  static bool SameAdapters(const AdapterTable& stored, const AdapterTable& fresh);
  // Sets wireless flag, Wi-Fi name and next-hop MAC of a record from its
  // type, its gateway's MAC and its wireless connection (null: none found).
  static void FillLinkData(AdapterRecord* record, const std::string& gatewayMac, const WirelessLink* link);

 private:
  NetProbe();

  // The host of the text table resolved; 0 when unknown. No lock held.
  static uint32_t FindTestAddress();
  // Probes the route; routeLock_ held. Answers the route state.
  int RouteProbeLocked(uint32_t testAddress, int* changed, uint32_t* localAddress);
  void RefreshLocked(uint32_t testAddress, int* changed, int* routeState);
  // Fills the link data of one adapter; tableLock_ held.
  bool RefreshLinkDataLocked(const std::string& name);

  std::string computerName_;  // set at creation, then read-only

  std::mutex tableLock_;
  AdapterTable adapters_;

  std::mutex currentLock_;
  std::string currentAdapter_;

  std::mutex routeLock_;
  uint32_t localAddress_ = 0;
  int routeState_ = 1;
  uint32_t previousGateway_ = 0;
  uint32_t previousLocalAddress_ = 0;
  uint16_t throttle_ = 1;
};

}  // namespace netsense
