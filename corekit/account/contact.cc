/*
 * Keeps the login type, the own uin and four tables keyed by uin in one file-local object, reached
 * only through free functions. A setter creates the entry or overwrites it, and a getter returns a
 * copy. Nothing here takes a lock, so callers must keep writes apart from other calls.
 */
#include "corekit/account/contact.h"

#include <map>

namespace Kore {
namespace Contact {

namespace {

struct ContactState {
  LoginType::CZLoginType loginType = LoginType::CZLoginType_None;
  uint64_t selfUin = 0;
  std::map<uint64_t, uint16_t> status;
  std::map<uint64_t, uint16_t> vipLevel;
  std::map<uint64_t, COVStringW> publicName;
  std::map<uint64_t, COVStringW> shownAccount;
};

// Built when the library loads, destroyed when it unloads.
ContactState g_state;

template <typename M>
typename M::mapped_type Find(const M& m, uint64_t uin) {
  // Uses find, not operator[], so that asking for an unknown uin adds no entry. The caller then
  // gets a value-initialised result, such as 0 for a status.
  auto it = m.find(uin);
  return it == m.end() ? typename M::mapped_type() : it->second;
}

}  // namespace

void SetLoginType(LoginType::CZLoginType type) { g_state.loginType = type; }
LoginType::CZLoginType GetLoginType() { return g_state.loginType; }
void SetSelfUin(uint64_t uin) { g_state.selfUin = uin; }
uint64_t GetSelfUin() { return g_state.selfUin; }
void SetPublicName(uint64_t uin, const COVStringW& name) { g_state.publicName[uin] = name; }
COVStringW GetPublicName(uint64_t uin) { return Find(g_state.publicName, uin); }
void SetShownAccount(uint64_t uin, const COVStringW& account) { g_state.shownAccount[uin] = account; }
COVStringW GetShownAccount(uint64_t uin) { return Find(g_state.shownAccount, uin); }
void SetStatus(uint64_t uin, uint16_t status) { g_state.status[uin] = status; }
uint16_t GetStatus(uint64_t uin) { return Find(g_state.status, uin); }
void SetVipLevel(uint64_t uin, uint16_t level) { g_state.vipLevel[uin] = level; }
uint16_t GetVipLevel(uint64_t uin) { return Find(g_state.vipLevel, uin); }

}  // namespace Contact
}  // namespace Kore
