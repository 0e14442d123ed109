// The folders the client uses, in their XDG sense: the roaming
// application-data folder is CSIDL_APPDATA ($XDG_CONFIG_HOME, else
// ~/.config), the desktop XDG_DESKTOP_DIR, the temporary folder $TMPDIR,
// else /tmp. Folder texts end with "/" where noted. Any thread; the two
// cached folders are computed once under a lock.
#pragma once

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {

// The application-data folder, ending with "/"; empty when unknown.
COREKIT_API COVStringW GetAppdataPath();
// GetAppdataPath + "Orvane/CirrolaDisk/", created when missing; the program
// folder when it cannot be had.
COREKIT_API COVStringW GetAppdataDir();
// The running program's folder, ending with "/"; empty on failure.
COREKIT_API COVStringW GetBinDir();
// One level above GetBinDir, ending with "/" (the root for a program in the
// root); empty on failure.
COREKIT_API COVStringW GetProgramDir();
COREKIT_API COVStringW GetMiscDir();  // GetProgramDir + "Misc/"
COREKIT_API COVStringW GetResDir();   // GetProgramDir + "Resource/"
// The desktop folder without a trailing "/"; empty when unknown.
COREKIT_API COVStringW GetDesktopDir();
// GetAppdataDir + "<own user number>/", created when missing.
COREKIT_API COVStringW GetSelfDataDir();
// The temporary folder + "/CirrolaDisk" (no trailing "/"), created on the
// first call (mode 0700) and cached. In a folder shared by every user it
// must be a folder of this user, not a link; else "CirrolaDisk-<uid>" is
// used, with the same check, and when that is taken too, a folder made anew
// as "CirrolaDisk-<uid>-XXXXXX" (mkdtemp).
COREKIT_API COVStringW GetTempDir();
// GetAppdataDir + "Cache", created when missing, cached.
COREKIT_API COVStringW GetCirrolaCachePath();
// GetAppdataDir + ".backupfile", created when missing.
COREKIT_API COVStringW GetCirrolaBackupFileTempDir();
COREKIT_API COVStringW GetCirrolaOpenFileTempDir();  // GetTempDir + "/orvane_cirrola_open_file_temp"
COREKIT_API COVStringW GetCirrolaSaveFileTempDir();  // GetTempDir + "/orvane_cirrola_save_file_temp"

}  // namespace Kore
