// Account state, the authorisation record and the operation names. Each test
// runs in its own process, so the start values are those of a fresh load.
#include <gtest/gtest.h>

#include "corekit/account/authorize.h"
#include "corekit/account/contact.h"
#include "corekit/init/operation_names.h"

namespace {

TEST(AccountState, StartValues) {
  EXPECT_EQ(Kore::Contact::GetLoginType(), 0);
  EXPECT_EQ(Kore::Contact::GetSelfUin(), 0u);
  // An ASSERT, not an EXPECT, because the lines below dereference the pointer.
  Kore::Authorize::AuthorizeInfo* info = Kore::Authorize::GetAuthorizeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->openId.empty());
  EXPECT_TRUE(info->thirdText.empty());
  EXPECT_TRUE(info->accessToken.empty());
  EXPECT_TRUE(info->ticket.empty());
  EXPECT_EQ(info->type, 0u);
}

TEST(AccountState, ContactValues) {
  Kore::Contact::SetLoginType(LoginType::CZLoginType_ChatApp);
  // Pins the enumerator's numeric value to 2 as well as the setter's effect.
  EXPECT_EQ(Kore::Contact::GetLoginType(), 2);
  // The number needs 37 bits, so an account cut to 32 bits would come back as 0x34567890 and fail.
  Kore::Contact::SetSelfUin(0x1234567890ULL);
  EXPECT_EQ(Kore::Contact::GetSelfUin(), 0x1234567890ULL);
  EXPECT_TRUE(Kore::Contact::GetPublicName(5).IsEmpty());
  Kore::Contact::SetPublicName(5, u"first");
  // A second call for the same key must replace the name, not be ignored.
  Kore::Contact::SetPublicName(5, u"second");
  EXPECT_EQ(Kore::Contact::GetPublicName(5), u"second");
  Kore::Contact::SetShownAccount(5, u"acc");
  EXPECT_EQ(Kore::Contact::GetShownAccount(5), u"acc");
  // Key 6 was never set, so the value stored for 5 must not show up under it.
  EXPECT_TRUE(Kore::Contact::GetShownAccount(6).IsEmpty());
  EXPECT_EQ(Kore::Contact::GetStatus(9), 0);
  EXPECT_EQ(Kore::Contact::GetVipLevel(9), 0);
  // Storage in a signed 16-bit type would return -1 instead of 65535.
  Kore::Contact::SetStatus(9, 65535);
  Kore::Contact::SetVipLevel(9, 7);
  EXPECT_EQ(Kore::Contact::GetStatus(9), 65535);
  EXPECT_EQ(Kore::Contact::GetVipLevel(9), 7);
}

TEST(AccountState, AuthorizeRecordIsShared) {
  Kore::Authorize::AuthorizeInfo* a = Kore::Authorize::GetAuthorizeInfo();
  // C3 A9 is the UTF-8 form of "é": the six bytes must decode to five characters, which a plain
  // byte-by-byte widening would not give.
  a->ticket = "t\xC3\xA9" "ket";
  a->accessToken = "tok";
  EXPECT_EQ(Kore::Authorize::GetAuthorizeInfo(), a);
  EXPECT_EQ(Kore::Authorize::GetAuthorizeInfo()->GetTicketW(), u"téket");
  EXPECT_EQ(a->GetAccessTokenW(), u"tok");

  Kore::Authorize::AuthorizeInfo copy(*a);
  EXPECT_EQ(copy.ticket, a->ticket);
  EXPECT_EQ(copy.appId, a->appId);
  // Self-assignment must leave the texts intact; an operator that cleared its target first would
  // lose the token.
  copy = copy;
  EXPECT_EQ(copy.accessToken, "tok");
  Kore::Authorize::AuthorizeInfo moved(std::move(copy));
  EXPECT_EQ(moved.accessToken, "tok");
  Kore::Authorize::AuthorizeInfo fresh;
  EXPECT_TRUE(fresh.ticket.empty());
  fresh = moved;
  EXPECT_EQ(fresh.type, moved.type);
}

TEST(OperationNames, Table) {
  ASSERT_NE(Kore::GetOperationTypeName(0), nullptr);
  EXPECT_EQ(*Kore::GetOperationTypeName(0), u"OptType_Delete");
  EXPECT_EQ(*Kore::GetOperationTypeName(13), u"OptType_QRCode");
  // 24 is the last valid index; 25 and -1 lie just outside the range and must give null instead of
  // reading past the table.
  EXPECT_EQ(*Kore::GetOperationTypeName(24), u"OptType_DelClip");
  EXPECT_EQ(Kore::GetOperationTypeName(25), nullptr);
  EXPECT_EQ(Kore::GetOperationTypeName(-1), nullptr);
}

}  // namespace
