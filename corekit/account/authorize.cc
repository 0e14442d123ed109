/*
 * Keeps one authorisation record for the whole process and hands out its address, so all callers
 * share the same fields. A new record starts with the application id set at build time, type 0 and
 * empty strings. The wide getters convert the stored UTF-8 bytes anew on each call and keep no
 * result.
 */
#include "corekit/account/authorize.h"

#include <utility>

// The chat app's public application id for this client, set at build time
// (CMake setting COREKIT_CHAT_APP_ID).
#ifndef COREKIT_CHAT_APP_ID
#define COREKIT_CHAT_APP_ID ""
#endif

namespace Kore {
namespace Authorize {

AuthorizeInfo::AuthorizeInfo() : appId(COREKIT_CHAT_APP_ID), type(0) {}
AuthorizeInfo::AuthorizeInfo(const AuthorizeInfo& o) = default;
AuthorizeInfo::AuthorizeInfo(AuthorizeInfo&& o) noexcept
    : appId(std::move(o.appId)),
      openId(std::move(o.openId)),
      thirdText(std::move(o.thirdText)),
      accessToken(std::move(o.accessToken)),
      ticket(std::move(o.ticket)),
      type(o.type) {}
AuthorizeInfo& AuthorizeInfo::operator=(const AuthorizeInfo& o) = default;
AuthorizeInfo& AuthorizeInfo::operator=(AuthorizeInfo&& o) noexcept {
  // Without this check a self-move would move each string into itself and leave its content
  // unspecified.
  if (this == &o) return *this;
  appId = std::move(o.appId);
  openId = std::move(o.openId);
  thirdText = std::move(o.thirdText);
  accessToken = std::move(o.accessToken);
  ticket = std::move(o.ticket);
  type = o.type;
  return *this;
}
AuthorizeInfo::~AuthorizeInfo() = default;

COVStringW AuthorizeInfo::GetAccessTokenW() const {
  return Util::Convert::Utf8ToWS(accessToken.data(), static_cast<int>(accessToken.size()));
}

COVStringW AuthorizeInfo::GetTicketW() const {
  return Util::Convert::Utf8ToWS(ticket.data(), static_cast<int>(ticket.size()));
}

namespace {
AuthorizeInfo g_info;  // built when the library loads
}

AuthorizeInfo* GetAuthorizeInfo() { return &g_info; }

}  // namespace Authorize
}  // namespace Kore
