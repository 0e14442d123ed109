// The names of the operation types (Kore::Operation_Type 0-24): the keys of
// their localised texts, built when the library loads, read-only after.
#pragma once

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {
constexpr int kOperationTypeNameCount = 25;
// The name of an operation type; null for a type without a name (25 or
// more, or negative).
COREKIT_API const COVStringW* GetOperationTypeName(int type);
}  // namespace Kore
