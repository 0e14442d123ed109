/*
 * Defines the copy, move and destroy operations memberwise in one place, so code that includes the
 * header calls these.
 */
#include "corekit/util/win_file_info.h"

namespace Kore {

WinFileInfo::WinFileInfo() = default;
WinFileInfo::WinFileInfo(const WinFileInfo& o) = default;
WinFileInfo::WinFileInfo(WinFileInfo&& o) noexcept = default;
WinFileInfo& WinFileInfo::operator=(const WinFileInfo& o) = default;
WinFileInfo& WinFileInfo::operator=(WinFileInfo&& o) noexcept = default;
WinFileInfo::~WinFileInfo() = default;

}  // namespace Kore
