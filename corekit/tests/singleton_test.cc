#include <gtest/gtest.h>

#include "corekit/thread/singleton.h"

namespace {

struct Manager : Kore::Singleton<Manager> {
  explicit Manager(int v) : value(v) {}
  ~Manager() override { ++destroyed; }
  int value;
  static int destroyed;
};
int Manager::destroyed = 0;

TEST(Singleton, RegistersOnConstructionAndClearsOnDestruction) {
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  Manager::Release();  // nothing to release
  auto* m = new Manager(1);
  EXPECT_EQ(Manager::GetSingletonPtr(), m);
  EXPECT_EQ(Manager::GetSingleton().value, 1);
  // A second instance replaces the first; destroying the replaced one leaves
  // the second registered, destroying the registered one clears it.
  auto* n = new Manager(2);
  EXPECT_EQ(Manager::GetSingletonPtr(), n);
  delete m;
  EXPECT_EQ(Manager::GetSingletonPtr(), n);
  delete n;
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  auto* k = new Manager(3);
  // A copy is not registered, and its end leaves the original registered.
  {
    Manager copy(*k);
    EXPECT_EQ(Manager::GetSingletonPtr(), k);
  }
  EXPECT_EQ(Manager::GetSingletonPtr(), k);
  int before = Manager::destroyed;
  auto* again = new Manager(4);
  delete k;  // replaced by 'again', which stays registered
  EXPECT_EQ(Manager::GetSingletonPtr(), again);
  delete again;
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  new Manager(5);
  Manager::Release();
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  EXPECT_EQ(Manager::destroyed, before + 3);
}

}  // namespace
