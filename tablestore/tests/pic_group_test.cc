// Picture groups held in memory in their shown order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tablestore/pic_group_table.h"

namespace {

// Checks a table of picture groups that keeps the groups by id apart from a list of ids that gives
// their order. The list is stored back to front: GetGroupOrder returns it as stored, while
// GetGroupData into a vector walks it from its end and skips ids that have no group. GetGroupData
// into a map ignores the order and returns the stored groups. Each test gets a new table from the
// fixture, which drops it through the static Release.
GroupEntry Group(int id, const char16_t* name) {
  GroupEntry g;
  g.nGroupId = id;
  g.strGroupName = name;
  g.nPicCount = id * 10;
  return g;
}

class PicGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { table_ = new CPicGroupTable(); }
  void TearDown() override { CPicGroupTable::Release(); }
  std::vector<int> Shown() {
    std::vector<GroupEntry> v;
    table_->GetGroupData(v);
    std::vector<int> ids;
    for (const GroupEntry& g : v) ids.push_back(g.nGroupId);
    return ids;
  }
  std::vector<int> Order() {
    std::vector<int> o;
    table_->GetGroupOrder(o);
    return o;
  }
  CPicGroupTable* table_ = nullptr;
};

}  // namespace

TEST_F(PicGroupTest, SortThenNewGroupsComeFirst) {
  for (int id : {1, 2, 3}) table_->Replace(Group(id, u"g"));
  table_->Sort({1, 2, 3});
  EXPECT_EQ(Order(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
  // A new id is appended to the stored order, and the end of that order is shown first, so 5,
  // added last, leads the list.
  table_->Replace(Group(4, u"g4"));
  table_->Replace(Group(5, u"g5"));
  EXPECT_EQ(Shown(), (std::vector<int>{5, 4, 1, 2, 3}));
  EXPECT_EQ(Order(), (std::vector<int>{3, 2, 1, 4, 5}));
}

TEST_F(PicGroupTest, ReplaceKeepsThePlaceAndOverwrites) {
  table_->Replace(Group(1, u"a"));
  table_->Replace(Group(2, u"b"));
  table_->Replace(Group(1, u"renamed"));
  EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
  GroupEntry g = Group(99, u"untouched");
  table_->GetGroupDataByGroupId(1, g);
  EXPECT_EQ(g.strGroupName, COVStringW(u"renamed"));
  GroupEntry other = Group(99, u"untouched");
  // An unknown id leaves the caller's entry as it was, and nothing else signals the miss.
  table_->GetGroupDataByGroupId(7, other);
  EXPECT_EQ(other.strGroupName, COVStringW(u"untouched"));
}

TEST_F(PicGroupTest, SortedOutAndUnknownIds) {
  table_->Replace(Group(1, u"a"));
  table_->Replace(Group(2, u"b"));
  table_->Sort({8, 2});  // 8 has no group, 1 is left out
  // The stored order is now 2, 8. Group 1 still exists, as the map below shows, but it has no
  // place in the order.
  EXPECT_EQ(Shown(), (std::vector<int>{2}));
  std::map<int, GroupEntry> all;
  table_->GetGroupData(all);
  EXPECT_EQ(all.size(), 2u);
  table_->Sort({});
  EXPECT_TRUE(Shown().empty());
  std::vector<GroupEntry> kept = {Group(50, u"earlier")};
  // Replacing a group that had dropped out of the order puts its id back in.
  table_->Replace(Group(1, u"a"));
  // The vector form appends, so the earlier entry stays in front.
  table_->GetGroupData(kept);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].nGroupId, 50);
}

TEST_F(PicGroupTest, DeleteRemovesEveryOccurrence) {
  // Stored reversed as 2, 3, 1, 3. Deleting 3 must take out both places, which leaves 2, 1.
  table_->Sort({3, 1, 3, 2});
  table_->Replace(Group(1, u"a"));
  table_->Delete(3);  // only in the order
  EXPECT_EQ(Order(), (std::vector<int>{2, 1}));
  table_->Delete(1);
  EXPECT_EQ(Order(), (std::vector<int>{2}));
  EXPECT_TRUE(Shown().empty());
  table_->Replace(Group(4, u"d"));
  table_->Clear();
  EXPECT_TRUE(Order().empty());
  std::map<int, GroupEntry> all;
  table_->GetGroupData(all);
  EXPECT_TRUE(all.empty());
}
