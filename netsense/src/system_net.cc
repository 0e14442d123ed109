/*
 * Turns the kernel's network tables into plain rows, with IPv4 addresses as 32-bit values in
 * network byte order or as text. The adapter list is built in passes: an entry per interface from
 * getifaddrs, then the IPv4 addresses, then the gateways from ReadRouteTable, joined by interface
 * index. Address labels are cut to the interface name before the index is looked up, so an alias
 * counts with its interface. The table readers clear their output first and skip a row that does
 * not parse rather than fail.
 */
#include "system_net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>  // before linux/wireless.h, which then skips its own copy
#include <net/if_arp.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "text_util.h"

namespace netsense {

namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The interface of an address label ("eth0:1" belongs to "eth0").
std::string BaseInterfaceName(const char* label) {
  std::string name = label ? label : "";
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

// Copies the address as it lies in memory. A null pointer or another family gives 0, so an address
// without a netmask ends up with the mask 0.0.0.0.
uint32_t SockaddrIpv4(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
}

struct IfaddrsDeleter {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

bool IsWireless(const std::string& name, unsigned short hatype) {
  if (hatype == ARPHRD_IEEE80211 || hatype == ARPHRD_IEEE80211_PRISM ||
      hatype == ARPHRD_IEEE80211_RADIOTAP) {
    return true;
  }
  // Wireless drivers commonly report plain Ethernet as their hardware type, so the interface's
  // sysfs folders decide the remaining cases.
  const std::string base = "/sys/class/net/" + name;
  return PathExists(base + "/wireless") || PathExists(base + "/phy80211");
}

int AdapterType(const std::string& name, unsigned short hatype, unsigned flags) {
  // Tested before the hardware type: a tun interface with this flag and ARPHRD_NONE becomes
  // kAdapterTypePpp, not kAdapterTypeTunnel.
  if (flags & IFF_POINTOPOINT) return kAdapterTypePpp;
  if (IsWireless(name, hatype)) return kAdapterTypeIeee80211;
  switch (hatype) {
    case ARPHRD_ETHER:
      return kAdapterTypeEthernet;
    case ARPHRD_PPP:
      return kAdapterTypePpp;
    case ARPHRD_LOOPBACK:
      return kAdapterTypeLoopback;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
      return kAdapterTypeTunnel;
    default:
      return kAdapterTypeOther;
  }
}

std::string Description(const std::string& name) {
  const std::string base = "/sys/class/net/" + name;
  std::string alias = ReadFirstLine(base + "/ifalias");
  if (!alias.empty()) return alias;
  char target[512];
  // readlink adds no terminator, so one byte is kept free for it. A link ending in
  // "/drivers/e1000e" gives "e1000e"; without a driver link the interface name is used.
  ssize_t n = ::readlink((base + "/device/driver").c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = 0;
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
  }
  return name;
}

}  // namespace

bool ReadRouteTable(std::vector<RouteRow>* rows, const char* path) {
  rows->clear();
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line)) return false;  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    RouteRow r;
    std::string dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> r.interfaceName >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    // The kernel writes the addresses as the hexadecimal of their in-memory
    // value, so reading them back gives network byte order.
    r.destination = static_cast<uint32_t>(std::strtoul(dest.c_str(), nullptr, 16));
    r.nextHop = static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
    r.flags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 16));
    r.metric = static_cast<uint32_t>(std::strtoul(metric.c_str(), nullptr, 10));
    r.mask = static_cast<uint32_t>(std::strtoul(mask.c_str(), nullptr, 16));
    if (!(r.flags & 0x1)) continue;  // RTF_UP
    r.interfaceIndex = if_nametoindex(r.interfaceName.c_str());
    rows->push_back(std::move(r));
  }
  return true;
}

void SortRouteTable(std::vector<RouteRow>* rows) {
  std::stable_sort(rows->begin(), rows->end(), [](const RouteRow& a, const RouteRow& b) {
    if (ntohl(a.destination) != ntohl(b.destination)) return ntohl(a.destination) < ntohl(b.destination);
    return ntohl(a.mask) < ntohl(b.mask);
  });
}

bool ReadAddressTable(std::vector<AddressRow>* rows) {
  rows->clear();
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return false;
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  for (ifaddrs* i = raw; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    AddressRow r;
    r.address = SockaddrIpv4(i->ifa_addr);
    r.mask = SockaddrIpv4(i->ifa_netmask);
    r.interfaceIndex = if_nametoindex(BaseInterfaceName(i->ifa_name).c_str());
    rows->push_back(r);
  }
  std::stable_sort(rows->begin(), rows->end(), [](const AddressRow& a, const AddressRow& b) {
    return ntohl(a.address) < ntohl(b.address);
  });
  return true;
}

bool ReadAdapterList(std::vector<AdapterEntry>* adapters, const char* routePath) {
  adapters->clear();
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return false;
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

  // Every interface has an entry without address or with its link-level
  // address (none for interfaces without a hardware address, such as tun).
  std::map<unsigned, AdapterEntry> byIndex;
  for (ifaddrs* i = raw; i; i = i->ifa_next) {
    // Loopback interfaces get no entry, so their addresses drop out in the second pass, which adds
    // only to known indexes.
    if (i->ifa_flags & IFF_LOOPBACK) continue;
    bool linkLevel = i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET;
    if (i->ifa_addr && !linkLevel) continue;
    std::string name = BaseInterfaceName(i->ifa_name);
    unsigned index = if_nametoindex(name.c_str());
    // Index 0 means that the name no longer belongs to an interface. The first entry for an index
    // wins.
    if (index == 0 || byIndex.count(index)) continue;
    unsigned short hatype;
    AdapterEntry a;
    if (linkLevel) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      hatype = ll->sll_hatype;
      // A link-level address can be longer than the 8 bytes kept (InfiniBand has 20), so the copy
      // is cut to the buffer.
      a.hardwareAddressLength = std::min<unsigned>(ll->sll_halen, sizeof a.hardwareAddress);
      std::memcpy(a.hardwareAddress, ll->sll_addr, a.hardwareAddressLength);
    } else {
      // Without a link-level address the hardware type comes from sysfs; an unreadable file gives
      // 0, which the switch in AdapterType maps to kAdapterTypeOther.
      hatype = static_cast<unsigned short>(
          std::strtoul(ReadFirstLine("/sys/class/net/" + name + "/type").c_str(), nullptr, 10));
    }
    a.name = name;
    a.index = index;
    a.type = AdapterType(a.name, hatype, i->ifa_flags);
    a.description = Description(a.name);
    byIndex.emplace(index, std::move(a));
  }
  // A separate pass, so that an IPv4 entry finds its adapter wherever the two stand in the list.
  for (ifaddrs* i = raw; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    auto it = byIndex.find(if_nametoindex(BaseInterfaceName(i->ifa_name).c_str()));
    if (it == byIndex.end()) continue;
    uint32_t address = SockaddrIpv4(i->ifa_addr);
    if (address == 0) continue;
    it->second.addresses.emplace_back(Ipv4Text(address), Ipv4Text(SockaddrIpv4(i->ifa_netmask)));
  }
  std::vector<RouteRow> routes;
  // An unreadable route table leaves the gateways empty but does not fail the list.
  if (ReadRouteTable(&routes, routePath)) {
    for (const RouteRow& r : routes) {
      // Only a default route through a router counts: destination and mask 0 with a next hop. The
      // mask text stored below is therefore 0.0.0.0.
      if (r.destination != 0 || r.mask != 0 || r.nextHop == 0) continue;
      auto it = byIndex.find(r.interfaceIndex);
      if (it == byIndex.end()) continue;
      it->second.gateways.emplace_back(Ipv4Text(r.nextHop), Ipv4Text(r.mask));
    }
  }
  for (auto& kv : byIndex) adapters->push_back(std::move(kv.second));
  return true;
}

std::string LookUpNeighbour(const std::string& address, const std::string& interfaceName, const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, hwType, flags, hw, mask, device;
    if (!(fields >> ip >> hwType >> flags >> hw >> mask >> device)) continue;
    // This compares texts, so the address must be written in the form that Ipv4Text gives.
    if (ip != address) continue;
    if (!interfaceName.empty() && device != interfaceName) continue;
    // ATF_COM (0x2) marks a resolved entry; one with flags 0x0 has no usable hardware address yet.
    if (!(std::strtoul(flags.c_str(), nullptr, 16) & ATF_COM)) continue;
    std::string mac = MacTextFromColons(hw);
    if (mac.empty() || mac == kZeroMac) continue;
    return mac;
  }
  return "";
}

bool QueryWirelessLink(const std::string& interfaceName, WirelessLink* link) {
  // IFNAMSIZ (16) counts the terminator, so 15 characters is the longest name a request can carry.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  char essid[IW_ESSID_MAX_SIZE + 1] = {};
  iwreq req;
  std::memset(&req, 0, sizeof req);
  std::strncpy(req.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
  req.u.essid.pointer = essid;
  req.u.essid.length = IW_ESSID_MAX_SIZE;
  if (::ioctl(fd, SIOCGIWESSID, &req) == 0) {
    // The driver's length is capped at the 32 bytes offered. The name is later taken by length,
    // since it may contain zero bytes.
    size_t length = std::min<size_t>(req.u.essid.length, IW_ESSID_MAX_SIZE);
    iwreq ap;
    std::memset(&ap, 0, sizeof ap);
    std::strncpy(ap.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIWAP, &ap) == 0) {
      static const uint8_t kNone[6] = {0, 0, 0, 0, 0, 0};
      static const uint8_t kAll[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
      const auto* bssid = reinterpret_cast<const uint8_t*>(ap.u.ap_addr.sa_data);
      // Without an access point the driver answers all zeros (or all ones).
      if (std::memcmp(bssid, kNone, 6) != 0 && std::memcmp(bssid, kAll, 6) != 0) {
        // The output is written only here, after both requests have succeeded, so a false result
        // leaves it as it was.
        link->ssid.assign(essid, length);
        std::memcpy(link->bssid, bssid, 6);
        ok = true;
      }
    }
  }
  ::close(fd);
  return ok;
}

std::string ReadComputerName() {
  char name[129] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  name[128] = 0;
  return name;
}

uint32_t ResolveIpv4(const std::string& host) {
  if (host.empty()) return 0;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  // This can wait on name servers, so callers should hold no lock.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return 0;
  uint32_t address = 0;
  for (addrinfo* i = result; i; i = i->ai_next) {
    if (i->ai_family == AF_INET && i->ai_addr) {
      // Without a socket type in the hints one address may be listed several times; the first
      // entry is enough.
      address = SockaddrIpv4(i->ai_addr);
      break;
    }
  }
  freeaddrinfo(result);
  return address;
}

}  // namespace netsense
