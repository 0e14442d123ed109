// The account store's file: "$XDG_DATA_HOME/cirrola/passgate/accounts.dat"
// (HOME/.local/share when XDG_DATA_HOME is not set), in a 0700 folder, mode
// 0600. Form: "PGAS", u32 version 1, u32 number of lists, then per list u32
// kind, u32 service id and the bag list (data_codec.h). Every byte buffer is
// stored sealed for the current user (CryptProtectData with the store's own
// entropy). Writers hold an exclusive lock on "accounts.lock" while they
// read, change one list and write the whole file to a temporary file that is
// renamed over the old one; readers hold a shared lock. A file that is not
// the store's is set aside ("accounts.dat.bad-<time>") and the store starts
// empty; nothing else is ever removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "passgate/pg_ui_ctrl.h"

namespace passgate {

std::string AccountStoreFolder();
std::string AccountStorePath();

// Reads one list from the file into list (emptied first). S_OK, S_FALSE when
// the file holds no such list, E_FAIL when the file cannot be read.
HRESULT ReadStoredList(uint32_t kind, uint32_t service_id, IPGDataList* list);
// Replaces one list in the file (an empty or null list removes it).
HRESULT WriteStoredList(uint32_t kind, uint32_t service_id, IPGDataList* list);
// Reads one list, lets change() edit it and writes it back, all under the
// exclusive lock, so changes of other processes in between are not lost.
HRESULT ModifyStoredList(uint32_t kind, uint32_t service_id, const std::function<void(IPGDataList*)>& change);

HRESULT CreateAccountStore(IPGAccountStore** out);

}  // namespace passgate
