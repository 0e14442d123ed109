// The authorisation record of a sign-in through the chat app: one
// process-wide record, created when the library loads. The access token and
// the ticket are secrets of the signed-in user: never log them. Not locked
// (UI thread).
#pragma once

#include <cstdint>
#include <string>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {
namespace Authorize {

struct COREKIT_API AuthorizeInfo {
  std::string appId;        // the chat app's public application id (a setting)
  std::string openId;
  std::string thirdText;
  std::string accessToken;
  std::string ticket;
  uint32_t type;

  AuthorizeInfo();
  AuthorizeInfo(const AuthorizeInfo& o);
  AuthorizeInfo(AuthorizeInfo&& o) noexcept;
  AuthorizeInfo& operator=(const AuthorizeInfo& o);
  AuthorizeInfo& operator=(AuthorizeInfo&& o) noexcept;
  ~AuthorizeInfo();

  COVStringW GetAccessTokenW() const;
  COVStringW GetTicketW() const;
};

// The process-wide record; callers read and write its fields directly.
COREKIT_API AuthorizeInfo* GetAuthorizeInfo();

}  // namespace Authorize
}  // namespace Kore
