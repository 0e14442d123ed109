// Automation strings (BSTR): UTF-16 text with a length prefix, allocated by
// SysAllocString and freed by SysFreeString. A null BSTR is the empty text.
#pragma once

#include "win/types.h"

typedef WCHAR* BSTR;

BSTR SysAllocString(LPCWSTR text);
BSTR SysAllocStringLen(LPCWSTR text, UINT len);  // text may be null: zero-filled
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);      // UTF-16 units, 0 for null
UINT SysStringByteLen(BSTR s);  // bytes, 0 for null
