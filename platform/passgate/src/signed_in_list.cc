/*
 * Keeps the accounts signed in on this computer as items of one stored list and turns them to and
 * from SignedInEntry values. Writers hand ModifyStoredList a callback that edits the list in
 * place; PutSignedIn and RemoveSignedIn both run Prune there, so a write also clears out expired
 * items. ReadSignedIn goes the other way through FromItem and passes over items that are damaged
 * or expired, leaving the removal of the expired ones to the next write.
 */
#include "signed_in_list.h"

#include <ctime>

#include "account_store.h"
#include "keys.h"
#include "passgate/pg_ui_ctrl.h"
#include "sso_client.h"

namespace passgate {
namespace {

using keys::kCredential;
using keys::kUin;
constexpr const char* kTexts = keys::kAccountTexts;
constexpr const char* kNick = keys::kNickName;
constexpr const char* kType = keys::kAccountType;
constexpr const char* kOwner = keys::kServiceId;  // the program that signed in
constexpr char kExpires[] = "qwPG_SessionExpiresAt";

uint64_t Now() { return static_cast<uint64_t>(time(nullptr)); }

std::u16string Text(IPGData* bag, const char* key) {
  BSTR s = nullptr;
  if (FAILED(bag->GetString(key, &s))) return u"";
  std::u16string out(s, SysStringLen(s));
  SysFreeString(s);
  return out;
}

// Fails for an item without a non-zero account number, an owner, an end time or a credential that
// parses; account text, type and nick name are optional. On failure e may be half filled, so
// callers must drop it.
bool FromItem(IPGData* item, SignedInEntry* e) {
  ULONGLONG uin = 0, expires = 0;
  DWORD owner = 0;
  BYTE type = 0;
  if (FAILED(item->GetQWord(kUin, &uin)) || !uin || FAILED(item->GetDWord(kOwner, &owner)) ||
      FAILED(item->GetQWord(kExpires, &expires))) {
    return false;
  }
  CComPtr<IPGBuffer> cred;
  if (FAILED(item->GetBuffer(kCredential, &cred)) ||
      !ParseSessionCredential(cred->GetData(), cred->GetSize(), &e->session_id, &e->session_key)) {
    return false;
  }
  item->GetByte(kType, &type);
  CComPtr<IPGStrList> texts;
  if (SUCCEEDED(item->GetStrList(kTexts, &texts)) && texts->GetCount()) {
    BSTR s = nullptr;
    texts->GetAt(0, &s);
    e->account.assign(s, SysStringLen(s));
    SysFreeString(s);
  }
  e->uin = uin;
  e->owner_service_id = owner;
  e->expires_at = expires;
  e->account_type = type;
  e->nick_name = Text(item, kNick);
  return true;
}

void FillCommon(const SignedInEntry& e, IPGData* item) {
  item->PutQWord(kUin, e.uin);
  CComPtr<IPGStrList> texts;
  PGCreateStrList(&texts);
  texts->Append(e.account.c_str());
  item->PutStrList(kTexts, texts);
  item->PutString(kNick, e.nick_name.c_str());
  item->PutByte(kType, e.account_type);
  item->PutDWord(kOwner, e.owner_service_id);
}

// Drops expired entries and those of (uin, owner).
void Prune(IPGDataList* list, uint64_t uin, uint32_t owner) {
  const uint64_t now = Now();
  // Counts down because removing an item moves the later ones up: going forward, the item after a
  // removed one would be skipped.
  for (DWORD i = list->GetCount(); i-- > 0;) {
    CComPtr<IPGData> item;
    list->GetAt(i, &item);
    ULONGLONG u = 0, expires = 0;
    DWORD o = 0;
    item->GetQWord(kUin, &u);
    item->GetDWord(kOwner, &o);
    item->GetQWord(kExpires, &expires);
    // An item ending exactly now is already expired, which matches the test in ReadSignedIn: with
    // now 1000, an end of 1000 goes and 1001 stays.
    if (expires <= now || (u == uin && o == owner)) list->RemoveAt(i);
  }
}

}  // namespace

bool ReadSignedIn(std::vector<SignedInEntry>* out) {
  out->clear();
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  if (FAILED(ReadStoredList(PG_LIST_SIGNEDIN, 0, list))) return false;
  const uint64_t now = Now();
  for (DWORD i = 0; i < list->GetCount(); ++i) {
    CComPtr<IPGData> item;
    list->GetAt(i, &item);
    SignedInEntry e;
    if (FromItem(item, &e) && e.expires_at > now) out->push_back(e);
  }
  return true;
}

bool PutSignedIn(const SignedInEntry& entry) {
  const Secret credential(MakeSessionCredential(entry.session_id, entry.session_key.get()));
  const HRESULT hr = ModifyStoredList(PG_LIST_SIGNEDIN, 0, [&](IPGDataList* list) {
    Prune(list, entry.uin, entry.owner_service_id);
    CComPtr<IPGData> item;
    PGCreateData(&item);
    FillCommon(entry, item);
    item->PutBytes(kCredential, credential.get().data(), static_cast<DWORD>(credential.get().size()));
    item->PutQWord(kExpires, entry.expires_at);
    // New entries go to the front, so the latest sign-in comes first; readers that take the first
    // match rely on this order.
    list->InsertAt(0, item);
  });
  return SUCCEEDED(hr);
}

bool RemoveSignedIn(uint64_t uin, uint32_t owner_service_id) {
  return SUCCEEDED(ModifyStoredList(PG_LIST_SIGNEDIN, 0,
                                    [&](IPGDataList* list) { Prune(list, uin, owner_service_id); }));
}

void FillQuickItem(const SignedInEntry& entry, IPGData* item) { FillCommon(entry, item); }

}  // namespace passgate
