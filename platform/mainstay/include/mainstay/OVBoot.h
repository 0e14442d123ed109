// The platform bootstrap of a GUI program, in the order the program calls
// it:
//   Util::CoreCenter::InitPlatform(package)   the platform package: a folder
//       holding config/, xtml/, theme/ and i18n/<language id>/
//   Util::Boot::InitPlatformFileSystem()       named roots over the package:
//       "platform:" (the package), "platformconfig:", "platformxtml:",
//       "platformtheme:", "platformi18n:"
//   Util::Boot::InitPlatformI18NConfig()       the language and its texts:
//       OVLoadString(key, "platform") reads i18n/<language id>/platform.txt
//   Util::Boot::InitPlatformCoreConfig()       the core's standard services
// (The GUI framework's configuration, Util::Boot::InitPlatformGantryConfig,
// belongs to the framework.) Each answers 1 on success and 0 on failure; a
// failed step leaves what it found. Thread: the program's main thread.
#pragma once

#include <string>

#include "mainstay/OVString.h"

namespace Util {
namespace CoreCenter {
// Takes the platform package at path (an absolute POSIX path of a folder;
// a trailing "/" is allowed). 0 when it is not an existing folder: an archive
// file is not taken, the package is given unpacked. A later call replaces
// the package; a failed one leaves none.
int InitPlatform(LPCWSTR packagePath);
// The package's folder (POSIX, without a trailing "/"); empty before
// InitPlatform succeeded.
std::string GetPlatformPath();
}  // namespace CoreCenter

namespace Boot {
// Mounts the package's named roots. 0 without a package (the roots are then
// unmounted).
int InitPlatformFileSystem();
// Chooses the language: the language setting (OVI18N::GetLCIDSetting) when
// the package has texts for it, else 2052; points the localised texts at
// the package's i18n/<language id>/. 0 without a package or when the
// package has no texts for the language chosen (the language is then
// still set).
int InitPlatformI18NConfig();
// Registers the core's standard services that are not registered yet: the
// application service (SID_OVAppService). 0 without a package or platform
// core.
int InitPlatformCoreConfig();
}  // namespace Boot
}  // namespace Util
