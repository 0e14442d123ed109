// The one place where executables, commands, picture compression and error
// texts write their log lines (internal to the library): through the
// process's logger, and only while one exists.
#pragma once

#include "corekit/log/log.h"

// report: the line is also meant for the host's report; file: the source
// name without folder; func: the function with class and namespace.
#define KORE_LOG(report, file, func, level, module, ...)                              \
  do {                                                                                \
    if (CLog* kore_log_ = CLog::GetSingletonPtr())                                    \
      kore_log_->OutputDebugLog((report), (file), __LINE__, (func), (level), (module), \
                                __VA_ARGS__);                                         \
  } while (0)
