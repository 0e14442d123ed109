// Blocks that Windows hands to a caller who frees them with LocalFree
// (protected data, security descriptors, texts of security ids).
#pragma once

#include <cstddef>

#include "win/types.h"

typedef void* HLOCAL;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;

// A block of at least one byte; zeroed with LMEM_ZEROINIT. Null (and
// ERROR_NOT_ENOUGH_MEMORY) when none can be had.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Frees a block of LocalAlloc (null is allowed); always null.
HLOCAL LocalFree(HLOCAL mem);
