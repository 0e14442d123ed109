// Kore::WinFileInfo: what the file system reports about a local path, as
// Kore::GetFileInfo fills it. Owned by the caller.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {

struct COREKIT_API WinFileInfo {
  int32_t bFolder = 0;    // a directory
  int32_t bHidden = 0;    // POSIX sense: the name begins with "."
  int64_t nSize = 0;
  int64_t ftCreate = 0;   // UTC milliseconds (birth time where the file system keeps it)
  int64_t ftModify = 0;   // UTC milliseconds of the last write
  COVStringW strPath;
  int32_t nExtra = 0;     // carried and copied only

  WinFileInfo();
  WinFileInfo(const WinFileInfo& o);
  WinFileInfo(WinFileInfo&& o) noexcept;
  WinFileInfo& operator=(const WinFileInfo& o);
  WinFileInfo& operator=(WinFileInfo&& o) noexcept;
  ~WinFileInfo();
};

}  // namespace Kore
