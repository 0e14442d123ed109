// Log lines of the database library, written through the process logger
// (CLog::OutputDebugLog); dropped while no logger exists.
// Any thread.
#pragma once

#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

// report: 1 for error lines that are to be reported; level 1 ordinary, 2 detail.
TABLESTORE_API void DbLog(int report, const char* file, int line, const char* function, int level,
                          LPCWSTR tag, LPCWSTR format, ...);

}  // namespace Kore

#define TS_LOG(report, level, tag, ...) \
  ::Kore::DbLog((report), __FILE__, __LINE__, __func__, (level), (tag), __VA_ARGS__)

// Module tags.
#define TABLESTORE_LOG_TAG u"TablestoreLog"
