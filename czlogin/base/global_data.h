// The global data folders of the GUI programs, below the user's documents
// folder, registered with the platform file system under fixed names.
//
//   documents base  <documents folder>/Orvane Files/   (the documents folder:
//                   XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents,
//                   created when missing)
//   global root     <documents base>All Users/CirrolaDisk/
//   global public   <documents base>All Users/
//
// Registrations (FS::AddFileSystem: kind, path, name, read-only, create,
// replace), in this order:
//   folder         global root               "GlobalDataRoot:"      0 0 1
//   folder         global public             "GlobalDataPublic:"    0 0 1
//   registry file  global root "Registry.db" "GlobalDataRegistry:"  0 1 1
//   folder         global root "Misc"        "GlobalDataMisc:"      0 1 1
// Thread: the UI thread (the documents base is also safe to read from any).
#pragma once

#include "mainstay/OVString.h"

namespace GlobalData {

// The documents base, ending with "/"; worked out on the first use that
// finds it empty, kept for the process; empty while the documents folder
// cannot be had.
COVStringW GetDocumentsBase();
// The global root and the global public folder (ending with "/"), created
// with their missing parents; empty without a documents base.
COVStringW GetGlobalRoot();
COVStringW GetGlobalPublic();
// Creates the folders, makes the four registrations, then hands the names
// "GlobalDataRegistry:" and "GlobalDataPubRegistry:" to the platform's
// global registry service when the core offers one. Failures to create are
// not reported: the registrations are made with the paths as they are.
void SetupGlobalData();

}  // namespace GlobalData
