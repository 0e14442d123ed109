// Automation values as script calls carry them: VARIANT (the kinds a page's
// call can hold: empty, null, 32-bit integer, double, text, boolean) and
// DISPPARAMS (the arguments, last argument first as in automation).
#pragma once

#include "win/bstr.h"
#include "win/types.h"

typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
};

struct tagVARIANT {
  VARTYPE vt;
  union {
    LONG lVal;
    double dblVal;
    BSTR bstrVal;
    VARIANT_BOOL boolVal;
  };
};
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;

struct tagDISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order
  LONG* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};
typedef tagDISPPARAMS DISPPARAMS;

void VariantInit(VARIANT* v);
// Frees a text and leaves VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
