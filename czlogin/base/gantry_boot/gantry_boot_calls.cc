/*
 * Wraps the framework's boot functions in lambdas that capture nothing, so the set can be copied
 * and called later without keeping anything alive.
 */
#include "czlogin/base/gantry_boot/gantry_boot_calls.h"

#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"

namespace GantryBoot {
namespace {

// The framework's factory signature over the bootstrap's.
BOOL CreateCustomObject(REFCLSID clsid, REFIID iid, void** out) {
  return COVIMBase::CreateCustomObject(clsid, iid, out) ? TRUE : FALSE;
}

}  // namespace

GantryBootCalls MakeGantryBootCalls() {
  GantryBootCalls calls;
  calls.initCommonControls = [] { return true; };
  calls.setCustomObjectFactory = [] { Util::Gantry::SetCustomObjectFactory(&CreateCustomObject); };
  // Turns the result into the int COVIMBase tests, where 0 means a failed try.
  calls.initPlatformGantryConfig = [] { return Util::Boot::InitPlatformGantryConfig() ? 1 : 0; };
  return calls;
}

void InstallGantryBootCalls() { COVIMBase::SetGantryBootCalls(MakeGantryBootCalls()); }

}  // namespace GantryBoot
