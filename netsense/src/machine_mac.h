// The machine's stand-in MAC address, for a machine whose adapters have
// none: derived from the machine id, so every run (and every process) gives
// the same text, and the id itself cannot be read back from it.
#pragma once

#include <string>

namespace netsense {

// "xx-xx-xx-xx-xx-xx", a locally administered unicast address computed as an
// HMAC-SHA256 of the machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id, else the host name) under this library's own key.
std::string FallbackMachineMac();
// The same from a given id text (for tests).
std::string MacFromMachineId(const std::string& machineId);

}  // namespace netsense
