// Creating COM-style objects straight from a library file, and unloading it.
// Thread: any.
#pragma once

#include "corekit/corekit_export.h"
#include "win/com.h"

namespace Kore {

// Creates an object of class clsid from the library at path (loaded unless
// it is loaded already) and asks it for iid. S_OK (every success code),
// E_POINTER for a null out, CO_E_DLLNOTFOUND when the library does not load,
// STG_E_INVALIDFUNCTION without "DllGetClassObject", E_FAIL when no class
// factory comes back, else the factory's CreateInstance result.
COREKIT_API HRESULT CreateObjectFromFile(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);

// Unloads the library when its "DllCanUnloadNow" allows it: S_OK unloaded,
// S_FALSE still in use, E_INVALIDARG for a null path, CO_E_DLLNOTFOUND when it
// is not loaded, CO_E_ERRORINDLL without "DllCanUnloadNow".
COREKIT_API HRESULT FreeComLibrary(LPCWSTR path);

}  // namespace Kore
