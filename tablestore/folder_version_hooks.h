// Kore::IFolderVersionHooks: what the directories database and the
// per-folder table names need of the folder-version manager, which lives
// beside them. The manager registers itself with SetFolderVersionHooks when
// it is created and clears the slot when it goes; until then the callers go
// on without it. The slot is set and cleared on the owning program's main
// thread, before and after the database is used.
#pragma once

#include "tablestore/tablestore_export.h"
#include "win/types.h"

namespace Kore {

class IFolderVersionHooks {
 public:
  // Forgets the version of a folder (16-byte key).
  virtual void DeleteFolder(const BYTE* folderKey) = 0;
  virtual void DeleteAll() = 0;
  // Sets the folder's version text to empty and its old-data-complete flag
  // to 0 (its children table had to be created anew).
  virtual void ResetFolderVersion(const BYTE* folderKey) = 0;

 protected:
  ~IFolderVersionHooks() = default;
};

TABLESTORE_API void SetFolderVersionHooks(IFolderVersionHooks* hooks);
TABLESTORE_API IFolderVersionHooks* GetFolderVersionHooks();

}  // namespace Kore
