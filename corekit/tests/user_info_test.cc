// The membership questions of CZUtil::UserInfo against the configuration
// center's messages.
#include <gtest/gtest.h>

#include "corekit/config/config_center.h"
#include "corekit/util/app_helpers.h"

TEST(UserInfo, WithoutACenterEveryAnswerIsNo) {
  // The answers depend on process-wide state, so a center left behind by an earlier test would
  // spoil this one; the assertion stops it early.
  ASSERT_EQ(Kore::CConfigCenter::GetSingletonPtr(), nullptr);
  EXPECT_EQ(CZUtil::UserInfo::IsKevraVip(), 0);
  EXPECT_EQ(CZUtil::UserInfo::IsKevraVip_Nf(), 0);
  EXPECT_EQ(CZUtil::UserInfo::IsCirrolaVip(), 0);
}

TEST(UserInfo, AnswersFollowTheCenterMessages) {
  struct Case {
    bool kevraVip, kevraNf, cirrolaVip;
    int isKevraVip, isKevraVipNf, isCirrolaVip;
  } cases[] = {
      {false, false, false, 0, 0, 0}, {true, false, false, 1, 0, 0}, {false, true, false, 0, 0, 0},
      {true, true, false, 1, 1, 0},   {false, false, true, 0, 0, 1}, {true, true, true, 1, 1, 1},
  };
  // The questions are never handed this pointer: constructing the center has to be enough for them
  // to find it.
  auto* center = new Kore::CConfigCenter();
  // Fresh messages: nothing set yet.
  EXPECT_EQ(CZUtil::UserInfo::IsKevraVip(), 0);
  EXPECT_EQ(CZUtil::UserInfo::IsCirrolaVip(), 0);
  // Both messages are replaced on the same center each time, so answers must follow the newest
  // values. The row with only kevraNf set expects 0 from IsKevraVip_Nf, which needs kevraVip as
  // well.
  for (const Case& c : cases) {
    cirrola::MdiskKevraInfo kevra;
    kevra.set_kevra_vip(c.kevraVip);
    kevra.set_kevra_nf(c.kevraNf);
    // The level is the same in every case, so it cannot account for differing answers.
    kevra.set_kevra_level(7);
    center->SetKevraInfo(kevra);
    cirrola::CirrolaVipInfo vip;
    vip.set_cirrola_vip(c.cirrolaVip);
    center->SetCirrolaVipInfo(vip);
    SCOPED_TRACE(testing::Message() << c.kevraVip << c.kevraNf << c.cirrolaVip);
    EXPECT_EQ(CZUtil::UserInfo::IsKevraVip(), c.isKevraVip);
    EXPECT_EQ(CZUtil::UserInfo::IsKevraVip_Nf(), c.isKevraVipNf);
    EXPECT_EQ(CZUtil::UserInfo::IsCirrolaVip(), c.isCirrolaVip);
  }
  Kore::Singleton<Kore::CConfigCenter>::Release();
  EXPECT_EQ(CZUtil::UserInfo::IsKevraVip(), 0);
}
