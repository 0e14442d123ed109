// The service list of a GUI program: "kernel.xml" beside the platform
// package, or its compiled form "kernel.xml.ovd", handed to the service
// manager (CServiceMgr::LoadService).
#pragma once

#include "mainstay/OVString.h"

namespace AppSteps {

// Loads the list at xmlPath (a POSIX path; the login program passes
// Kore::GetProgramDir() + "kernel.xml") into the service manager. The
// compiled form xmlPath + ".ovd" (read through the platform file system,
// "OSRoot:" put in front of a POSIX path) is taken when it exists, and
// xmlPath is then not read. The list's special labels of the set "platform"
// are resolved. A missing or unreadable list, or a missing service manager,
// reports a debug assertion ("FALSE") and loads nothing. True when a list
// reached the service manager.
bool LoadServiceList(const COVStringW& xmlPath);

}  // namespace AppSteps
