// Checks on the table and column names that reach SQL text. Values are
// always bound; a name cannot be, so every name that comes from a host or is
// read back from a database is checked here first. Any thread; no state.
#pragma once

#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {
namespace TableNames {

// A plain SQL identifier: a letter or '_', then letters, digits or '_', at
// most 128 characters. Names of host tables and columns.
TABLESTORE_API bool IsPlainIdentifier(const COVStringW& name);
// A per-folder table name as this library makes them: "t_" and a decimal
// counter without leading zeros (at most 19 digits).
TABLESTORE_API bool IsFolderTableName(const COVStringW& name);

}  // namespace TableNames
}  // namespace Kore
