// The volume keys: steps of 5 from the player's volume; up adds nothing
// from 200 on; a player without a volume (-1: stopped after the end) steps
// from the volume last known, never from -1.
#include "key_volume.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyVolumeTest, StepsFromThePlayersVolume) {
  struct Case {
    int reported;
    bool up;
    int expected;
  } cases[] = {
      {100, true, 105}, {100, false, 95}, {195, true, 200}, {199, true, 204}, {200, true, 200},
      {204, true, 204}, {204, false, 199}, {3, false, 0},   {0, false, 0},    {0, true, 5},
  };
  for (const Case& c : cases) {
    KeyVolume v;
    EXPECT_EQ(v.Step(true, c.reported, c.up), c.expected) << c.reported << (c.up ? " up" : " down");
  }
}

TEST(KeyVolumeTest, APlayerWithoutAVolumeStepsFromTheLastKnown) {
  KeyVolume v;
  // Before anything is known: libvlc's volume of a new player.
  EXPECT_EQ(v.Step(true, -1, true), 105);
  EXPECT_EQ(v.Step(true, -1, true), 110) << "the step it made is known";
  EXPECT_EQ(v.Step(true, -1, false), 105);
  v.Known(40);  // the slider, or the player, said 40
  EXPECT_EQ(v.Step(true, -1, true), 45);
  v.Known(-1);  // no volume is no news
  EXPECT_EQ(v.Step(true, -1, false), 40);
  // Down to 0 and up again, with the player silent all the way.
  for (int i = 0; i < 10; ++i) v.Step(true, -1, false);
  EXPECT_EQ(v.Step(true, -1, true), 5);
}

TEST(KeyVolumeTest, WithoutAPlayerAStepStartsFromZero) {
  KeyVolume v;
  v.Known(80);
  EXPECT_EQ(v.Step(false, 0, true), 5);
  EXPECT_EQ(v.Step(false, 0, false), 0);
}

}  // namespace
