#include "machine_mac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>

#include "system_net.h"
#include "text_util.h"

namespace netsense {

namespace {

// The application key: a machine id hashed under it gives this library's
// own identifier, unrelated to what other programs derive from the same id.
constexpr char kAppKey[] = "netsense-machine-mac-1";

std::string ReadId(const char* path) {
  std::ifstream in(path);
  std::string id;
  if (!in || !std::getline(in, id)) return "";
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

std::string MacFromMachineId(const std::string& machineId) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), kAppKey, sizeof kAppKey - 1, reinterpret_cast<const unsigned char*>(machineId.data()),
            machineId.size(), digest, &length) ||
      length < 6) {
    return kZeroMac;
  }
  uint8_t mac[6];
  for (int i = 0; i < 6; ++i) mac[i] = digest[i];
  mac[0] = static_cast<uint8_t>((mac[0] & 0xfe) | 0x02);  // unicast, locally administered
  return MacText(mac, 6);
}

std::string FallbackMachineMac() {
  std::string id = ReadId("/etc/machine-id");
  if (id.empty()) id = ReadId("/var/lib/dbus/machine-id");
  if (id.empty()) id = "host:" + ReadComputerName();
  return MacFromMachineId(id);
}

}  // namespace netsense
