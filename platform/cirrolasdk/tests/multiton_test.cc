// The instance registry and the hexadecimal helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_toolkit.h"

namespace {

// The cases run both ways, so each pair is checked as a round trip. Byte strings with control or
// NUL bytes give an explicit length, because a NUL would end a plain literal: "\x00\xff" is two
// bytes and becomes "00ff".
TEST(KxToolkit, HexAndBinaryAreInverse) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {std::string("\x0a\x0b", 2), "0a0b"}, {std::string("\x00\xff", 2), "00ff"},
               {"abc", "616263"}};
  for (const auto& c : cases) {
    EXPECT_EQ(kxToolkit::hex(c.bytes), c.text);
    EXPECT_EQ(kxToolkit::binary(c.text), c.bytes);
  }
  // Capital digits are read too, though hex writes small ones.
  EXPECT_EQ(kxToolkit::binary("0A0B"), std::string("\x0a\x0b", 2));
  EXPECT_EQ(kxToolkit::binary("0a0"), std::string("\x0a", 1));    // odd: the whole pairs
  EXPECT_EQ(kxToolkit::binary("0az1"), std::string("\x0a", 1));   // stops at the first bad pair
  EXPECT_EQ(kxToolkit::binary("zz"), "");
}

TEST(KxMultiton, OneInstancePerIdAndIdsAreOrdinary) {
  kxCirrolaSDK* a = kxCirrolaSDKRegistry::getInstance(41);
  EXPECT_EQ(a, kxCirrolaSDKRegistry::getInstance(41));
  EXPECT_EQ(a->id(), 41);
  // 0 and -1 could pass for "no id", but here each names an instance of its own.
  kxCirrolaSDK* zero = kxCirrolaSDKRegistry::getInstance(0);
  kxCirrolaSDK* minus = kxCirrolaSDKRegistry::getInstance(-1);
  EXPECT_NE(zero, minus);
  EXPECT_NE(zero, a);
  EXPECT_EQ(minus->id(), -1);
  EXPECT_EQ(zero, kxCirrolaSDKRegistry::getInstance(0));
}

TEST(KxMultiton, RacingThreadsGetTheSameInstanceWhileOthersAreAdded) {
  constexpr int kThreads = 8;
  // The registry is shared by the whole process, so only its growth is checked.
  const size_t before = kxCirrolaSDKRegistry::size();
  std::vector<kxCirrolaSDK*> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A starting gate: each thread spins until all eight have arrived, so the first lookups of
      // id 1000 collide.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      seen[t] = kxCirrolaSDKRegistry::getInstance(1000);
      // Readers of existing ids keep working while new ids are inserted.
      for (int i = 0; i < 20; ++i) {
        // Ids are 100 apart per thread and each thread uses 20, so the ranges never overlap:
        // thread 7 takes 2700 to 2719.
        kxCirrolaSDK* mine = kxCirrolaSDKRegistry::getInstance(2000 + t * 100 + i);
        EXPECT_EQ(mine->id(), 2000 + t * 100 + i);
        EXPECT_EQ(kxCirrolaSDKRegistry::getInstance(1000), seen[t]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
  // One shared id plus 8 * 20 own ids makes 161 new instances.
  EXPECT_EQ(kxCirrolaSDKRegistry::size(), before + 1 + kThreads * 20);
}

}  // namespace
