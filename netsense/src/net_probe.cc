/*
 * Keeps one process-wide picture of the network: an adapter table, the route state with the local
 * address, and the name of the current adapter. Route probes find the local address, and
 * SelectCurrentAdapter matches it against the table to pick the adapter whose link data is then
 * reported. tableLock_, routeLock_ and currentLock_ guard these three parts; where two are held
 * together, currentLock_ is taken before tableLock_. Selection works on stored data, so it has to
 * follow a table read and a route probe.
 */
#include "net_probe.h"

#include <algorithm>

#include "machine_mac.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVString.h"

namespace netsense {

const char kUnknownWifiName[] = "Wifi名称未知";
const char kUnknownComputerName[] = "Unknown-PC";
const char kTestHostKey[] = "MIMO_DISK_IPTEST";

namespace {

std::mutex g_createLock;
std::atomic<NetProbe*> g_probe{nullptr};

bool IsWirelessType(int type) { return type == kAdapterTypeIeee80211 || type == 55; }

}  // namespace

// The pointer is stored only after the constructor has finished, so Get can read it without the
// lock and sees either null or a complete probe.
NetProbe* NetProbe::CreateOnce() {
  std::lock_guard<std::mutex> l(g_createLock);
  NetProbe* p = g_probe.load();
  if (!p) {
    // Lives until the process ends: every object of the process shares it.
    p = new NetProbe();
    g_probe.store(p);
  }
  return p;
}

NetProbe* NetProbe::Get() { return g_probe.load(); }

// The order matters: the adapter table and local address must both be in place before
// SelectCurrentAdapter compares them. That call stands outside the lock scopes because it takes
// the same non-recursive mutexes itself.
NetProbe::NetProbe() {
  computerName_ = ReadComputerName();
  if (computerName_.empty()) computerName_ = kUnknownComputerName;
  {
    std::lock_guard<std::mutex> l(tableLock_);
    EnumerateAdapters(&adapters_);
  }
  uint32_t test = FindTestAddress();
  {
    std::lock_guard<std::mutex> l(routeLock_);
    throttle_ = 1;
    int changed = 0;
    uint32_t local = 0;
    routeState_ = RouteProbeLocked(test, &changed, &local);
    localAddress_ = local;
  }
  SelectCurrentAdapter();
}

void NetProbe::EnumerateAdapters(AdapterTable* table) {
  table->clear();
  std::vector<AdapterEntry> list;
  // A failed read leaves the table empty.
  if (!ReadAdapterList(&list)) return;
  for (AdapterEntry& e : list) {
    AdapterRecord r;
    r.type = e.type;
    r.description = e.description;
    r.addresses = std::move(e.addresses);
    r.gateways = std::move(e.gateways);
    // Zero filling and the limit of 6 bytes fit any length: an adapter without a hardware address
    // gets the all-zero MAC, and a longer address is cut.
    uint8_t mac[6] = {};
    std::copy(e.hardwareAddress, e.hardwareAddress + std::min(e.hardwareAddressLength, 6u), mac);
    r.mac = MacText(mac, 6);
    table->emplace(e.name, std::move(r));  // a name met twice keeps its first record
  }
}

// Compares names, addresses and gateways, ignoring list order. Only the first text of each pair
// counts, so a changed mask alone is no difference. With equal sizes and unique keys, finding
// every stored name in fresh proves that the name sets match.
bool NetProbe::SameAdapters(const AdapterTable& stored, const AdapterTable& fresh) {
  if (stored.size() != fresh.size()) return false;
  auto sameList = [](const std::vector<AddressPair>& a, const std::vector<AddressPair>& b) {
    if (a.size() != b.size()) return false;
    for (const AddressPair& x : a) {
      bool found = false;
      for (const AddressPair& y : b) {
        if (EqualsNoCase(x.first, y.first)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  };
  for (const auto& kv : stored) {
    auto it = fresh.find(kv.first);
    if (it == fresh.end()) return false;
    if (!sameList(kv.second.addresses, it->second.addresses)) return false;
    if (!sameList(kv.second.gateways, it->second.gateways)) return false;
  }
  return true;
}

uint32_t NetProbe::FindTestAddress() {
  COVStringW host = OVLoadString(kTestHostKey, "platform");
  COVStringA utf8 = Util::Convert::Utf8FromWS(host.GetString(), host.GetLength());
  return ResolveIpv4(std::string(utf8.GetString(), static_cast<size_t>(utf8.GetLength())));
}

// Returns 0 when no route fits and 1 otherwise, also when the route table cannot be read;
// *localAddress is then 0. The caller holds routeLock_, since the previous gateway and address are
// compared and replaced here.
int NetProbe::RouteProbeLocked(uint32_t testAddress, int* changed, uint32_t* localAddress) {
  *changed = 0;
  *localAddress = 0;
  std::vector<RouteRow> routes;
  if (!ReadRouteTable(&routes)) return 1;
  SortRouteTable(&routes);

  const RouteRow* chosen = nullptr;
  // 0 and 0xFFFFFFFF count as no usable test address, which leaves the choice to the default
  // routes below.
  if (testAddress != 0 && testAddress != 0xFFFFFFFFu) {
    for (const RouteRow& r : routes) {
      if (r.destination != 0 && r.destination != 0xFFFFFFFFu && r.mask != 0 &&
          (r.destination & r.mask) == (testAddress & r.mask)) {
        chosen = &r;
        break;
      }
    }
  }
  if (!chosen) {
    for (const RouteRow& r : routes) {
      // Among default routes the lowest metric wins, and the earlier row on a tie: metrics 50, 20,
      // 20 select the second.
      if (r.destination == 0 && r.mask == 0 && (!chosen || r.metric < chosen->metric)) chosen = &r;
    }
  }
  if (!chosen) return 0;

  std::vector<AddressRow> addresses;
  if (ReadAddressTable(&addresses)) {
    for (const AddressRow& a : addresses) {
      if (a.interfaceIndex == chosen->interfaceIndex && chosen->interfaceIndex != 0) {
        *localAddress = a.address;
        break;
      }
    }
  }
  // The previous values move on only when a local address was found, so an outage does not erase
  // them: gateway A, then no address, then gateway B still reports a change. A zero previous value
  // never counts as one, which keeps the first probe quiet.
  if (*localAddress != 0) {
    if ((previousGateway_ != 0 && previousGateway_ != chosen->nextHop) ||
        (previousLocalAddress_ != 0 && previousLocalAddress_ != *localAddress)) {
      *changed = 1;
    }
    previousGateway_ = chosen->nextHop;
    previousLocalAddress_ = *localAddress;
  }
  return 1;
}

void NetProbe::RefreshLocked(uint32_t testAddress, int* changed, int* routeState) {
  uint32_t local = 0;
  int state = RouteProbeLocked(testAddress, changed, &local);
  // Losing the route returns early from the probe with *changed at 0, so the flip from 1 to 0 is
  // caught here, before routeState_ is overwritten.
  if (*changed == 0 && state != routeState_) *changed = 1;
  routeState_ = state;
  localAddress_ = local;
  *routeState = state;
}

void NetProbe::Refresh(int* changed, int* routeState) {
  // The name is resolved before the lock is taken, so a slow lookup does not hold up readers of
  // the route state.
  uint32_t test = FindTestAddress();
  std::lock_guard<std::mutex> l(routeLock_);
  RefreshLocked(test, changed, routeState);
}

void NetProbe::CheckChange(int* cleared, int* result) {
  AdapterTable fresh;
  EnumerateAdapters(&fresh);
  bool differed;
  {
    std::lock_guard<std::mutex> l(tableLock_);
    differed = !SameAdapters(adapters_, fresh);
    // The fresh records hold only what EnumerateAdapters fills in; gateway choice, wireless data
    // and next hop come from another SelectCurrentAdapter call.
    if (differed) adapters_.swap(fresh);
  }
  if (differed) {
    uint32_t test = FindTestAddress();
    std::lock_guard<std::mutex> l(routeLock_);
    int changed = 0;
    uint32_t local = 0;
    routeState_ = RouteProbeLocked(test, &changed, &local);
    localAddress_ = local;
    if (result) *result = 1;
    return;
  }
  {
    std::lock_guard<std::mutex> l(routeLock_);
    // Starting at 1, nine calls raise the counter to 10 and return 0; the tenth finds 10 % 10 == 0
    // and probes. Resetting it under the lock keeps a concurrent call from starting the same
    // periodic probe.
    if (throttle_ % 10 != 0) {
      ++throttle_;
      if (result) *result = 0;
      return;
    }
    // This call owns the periodic probe; the counter starts over.
    throttle_ = 1;
  }
  uint32_t test = FindTestAddress();
  std::lock_guard<std::mutex> l(routeLock_);
  int changed = 0, state = 0;
  RefreshLocked(test, &changed, &state);
  if (cleared) *cleared = 0;
  if (result) *result = changed;
}

std::string NetProbe::SelectCurrentAdapter() {
  // Read first because it takes routeLock_, which is thus released before the other two locks are
  // taken.
  std::string localText = LocalAddressText();
  std::lock_guard<std::mutex> current(currentLock_);
  currentAdapter_.clear();
  std::lock_guard<std::mutex> table(tableLock_);
  if (adapters_.empty() || localText.empty()) return currentAdapter_;
  uint32_t local = 0;
  bool localValid = ParseIpv4(localText, &local);
  for (auto& kv : adapters_) {
    AdapterRecord& r = kv.second;
    for (const AddressPair& entry : r.addresses) {
      if (!EqualsNoCase(entry.first, localText)) continue;
      currentAdapter_ = kv.first;
      r.localAddressText = localText;
      r.gateway.clear();
      uint32_t mask = 0;
      if (localValid && ParseIpv4(entry.second, &mask)) {
        for (const AddressPair& g : r.gateways) {
          uint32_t gateway = 0;
          if (!ParseIpv4(g.first, &gateway)) continue;
          if ((gateway & mask) == (local & mask)) {
            r.gateway = g.first;
            break;
          }
        }
      }
      break;
    }
    if (!currentAdapter_.empty()) break;
  }
  if (!currentAdapter_.empty() && !RefreshLinkDataLocked(currentAdapter_)) currentAdapter_.clear();
  return currentAdapter_;
}

// The caller holds tableLock_, also during the neighbour and wireless queries, so the record
// cannot be swapped away meanwhile. An adapter that was never matched to a local address is
// refused.
bool NetProbe::RefreshLinkDataLocked(const std::string& name) {
  auto it = adapters_.find(name);
  if (it == adapters_.end() || it->second.localAddressText.empty()) return false;
  AdapterRecord& r = it->second;
  std::string gatewayMac = kZeroMac;
  if (!r.gateway.empty() && r.gateway != "0.0.0.0" && r.localAddressText != "0.0.0.0") {
    std::string found = LookUpNeighbour(r.gateway, name);
    if (!found.empty()) gatewayMac = found;
  }
  WirelessLink link;
  bool connected = IsWirelessType(r.type) && QueryWirelessLink(name, &link);
  FillLinkData(&r, gatewayMac, connected ? &link : nullptr);
  return true;
}

// The wireless flag follows the adapter type alone, even when unconnected. With a wireless link
// the next hop is the access point's BSSID; otherwise it is the gateway's MAC.
void NetProbe::FillLinkData(AdapterRecord* r, const std::string& gatewayMac, const WirelessLink* link) {
  r->wireless = IsWirelessType(r->type) ? 1 : 0;
  if (r->wireless && link) {
    r->wifiName = link->ssid.empty() ? kUnknownWifiName : link->ssid;
    r->nextHopMac = MacText(link->bssid, 6);
  } else {
    r->wifiName.clear();
    r->nextHopMac = gatewayMac;
  }
}

AdapterLink NetProbe::CurrentLink() {
  AdapterLink link;
  std::lock_guard<std::mutex> current(currentLock_);
  if (currentAdapter_.empty()) return link;
  std::lock_guard<std::mutex> table(tableLock_);
  auto it = adapters_.find(currentAdapter_);
  // CheckChange may have swapped in a table without the selected adapter; the default link is
  // returned then.
  if (it == adapters_.end()) return link;
  const AdapterRecord& r = it->second;
  link.wireless = r.wireless;
  link.wifiName = r.wifiName;
  link.adapterMac = r.mac;
  link.gateway = r.gateway;
  link.nextHopMac = r.nextHopMac;
  return link;
}

void NetProbe::CurrentKind(int* type, std::string* description) {
  *type = 0;
  description->clear();
  std::lock_guard<std::mutex> current(currentLock_);
  if (currentAdapter_.empty()) return;
  std::lock_guard<std::mutex> table(tableLock_);
  auto it = adapters_.find(currentAdapter_);
  if (it == adapters_.end()) return;
  *type = it->second.type;
  *description = it->second.description;
}

uint32_t NetProbe::LocalAddress() {
  std::lock_guard<std::mutex> l(routeLock_);
  return localAddress_;
}

std::string NetProbe::LocalAddressText() { return Ipv4Text(LocalAddress()); }

int NetProbe::RouteState() {
  std::lock_guard<std::mutex> l(routeLock_);
  return routeState_;
}

// Reads the adapters afresh and takes no lock, so the answer does not depend on the selected
// adapter. The first non-zero address in list order wins; 17 is the length of six hex pairs with
// five dashes.
std::string NetProbe::MachineMac() const {
  std::vector<AdapterEntry> list;
  if (ReadAdapterList(&list)) {
    for (const AdapterEntry& e : list) {
      uint8_t mac[6] = {};
      std::copy(e.hardwareAddress, e.hardwareAddress + std::min(e.hardwareAddressLength, 6u), mac);
      std::string text = MacText(mac, 6);
      if (text.size() == 17 && text != kZeroMac) return text;
    }
  }
  return FallbackMachineMac();
}

}  // namespace netsense
