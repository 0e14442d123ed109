// The signed-in account of this process: login type, own user number, and
// per user number the names to show, status and VIP level. Memory only,
// created empty when the library loads. Not locked: the programs set and
// read it on their UI thread; other callers serialise their access.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace LoginType {
// 0 at start; 2 marks a sign-in through the chat app.
enum CZLoginType : int32_t {
  CZLoginType_None = 0,
  CZLoginType_ChatApp = 2,
};
}  // namespace LoginType

namespace Kore {
namespace Contact {

COREKIT_API void SetLoginType(LoginType::CZLoginType type);
COREKIT_API LoginType::CZLoginType GetLoginType();
COREKIT_API void SetSelfUin(uint64_t uin);
COREKIT_API uint64_t GetSelfUin();
// Inserts or replaces; the getters give an empty text or 0 when unset.
COREKIT_API void SetPublicName(uint64_t uin, const COVStringW& name);
COREKIT_API COVStringW GetPublicName(uint64_t uin);
COREKIT_API void SetShownAccount(uint64_t uin, const COVStringW& account);
COREKIT_API COVStringW GetShownAccount(uint64_t uin);
COREKIT_API void SetStatus(uint64_t uin, uint16_t status);
COREKIT_API uint16_t GetStatus(uint64_t uin);
COREKIT_API void SetVipLevel(uint64_t uin, uint16_t level);
COREKIT_API uint16_t GetVipLevel(uint64_t uin);

}  // namespace Contact
}  // namespace Kore
