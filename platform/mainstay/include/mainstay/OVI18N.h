// The user interface language of the process, as a Windows language id
// (2052: Chinese, simplified). It is 2052 until the platform's language texts
// are set up (Util::Boot::InitPlatformI18NConfig), which takes the language
// setting when the platform package has texts for it.
#pragma once

#include "win/types.h"

namespace OVI18N {
constexpr DWORD kDefaultLCID = 2052;
// The language id in use. Any thread.
DWORD GetLCID();
// Sets the language id in use (the bootstrap; tests).
void SetLCID(DWORD lcid);
// The language setting: the value "LCID" (REG_DWORD) of the user's registry
// key "Software\Orvane\Mainstay\I18N"; 0 when it is not set.
DWORD GetLCIDSetting();
}  // namespace OVI18N

namespace NLS {
// The same language id.
DWORD GetLCID();
}  // namespace NLS
