// Environment variables in the Windows way: ExpandEnvironmentStringsW
// replaces each "%NAME%" by the value of the variable NAME from the process
// environment. Names are matched without regard to ASCII case (an exact match
// wins), as Windows matches them; a name that is not set, an empty "%%" and
// a lone "%" stay as they are.
// Thread: any; reads the environment as it is at the call.
#pragma once

#include <string>

#include "win/types.h"

// Writes the expansion and its terminator into dst when it fits in size
// units. The result is the number of units the expansion needs with its
// terminator (larger than size when it did not fit; dst then holds nothing
// useful), or 0 for a null source.
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size);

// The same expansion, whole, whatever its length.
std::u16string ExpandEnvironmentText(const std::u16string& src);
