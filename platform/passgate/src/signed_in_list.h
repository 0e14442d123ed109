// The accounts signed in on this computer: list kind 1, service id 0 of the
// account store, shared by every program's control. Each entry is one
// program's session for one account:
//   "dwSSO_Account_dwAccountUin"     64-bit account number
//   "SSO_Account_AccountValueList"   text list: the account text signed in with
//   "strSSO_Account_strNickName", "cSSO_Account_cAccountType"
//   "dwSSO_In_Params_dwInServiceID"  the service id of the program that signed in
//   "bufSSO_Account_S2SC"            the session credential (sealed in the file)
//   "qwPG_SessionExpiresAt"          seconds since 1970 when the session ends
// Expired entries are dropped when the list is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto.h"
#include "passgate/pg_data.h"

namespace passgate {

struct SignedInEntry {
  uint64_t uin = 0;
  std::u16string account;
  std::u16string nick_name;
  uint8_t account_type = 0;
  uint32_t owner_service_id = 0;
  std::string session_id;
  Secret session_key;
  uint64_t expires_at = 0;
};

// Reads the list (live entries only); false when the store cannot be read.
bool ReadSignedIn(std::vector<SignedInEntry>* out);
// Replaces the entries of (uin, owner) with entry.
bool PutSignedIn(const SignedInEntry& entry);
// Removes the entries of (uin, owner).
bool RemoveSignedIn(uint64_t uin, uint32_t owner_service_id);

// The entry as a quick-login item, without its credential.
void FillQuickItem(const SignedInEntry& entry, IPGData* item);

}  // namespace passgate
