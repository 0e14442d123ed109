// Self-registration of the network environment class into the registry
// store: the ProgID keys, the class key with its server, threading model,
// ProgIDs and type library id, and the type library step. Any thread.
#pragma once

#include "win/module.h"
#include "win/types.h"

namespace netsense {

// Writes the class's keys, then registers the type library; answers the
// first failure (the type library step fails: none can be loaded here).
HRESULT RegisterNetEnvironmentClass(HMODULE module);
// Removes the keys and unregisters the type library; the first failure, or S_OK.
HRESULT UnregisterNetEnvironmentClass();

}  // namespace netsense
