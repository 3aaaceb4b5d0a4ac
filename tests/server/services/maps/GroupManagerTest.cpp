/*
 * Checks group membership on one thread with counted fake connections: each membership holds one
 * reference, and a group reports an add event for its first member and a remove event when its
 * last one leaves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "maps/IMSvrGroupMap.h"

namespace {

struct Event {
  std::string group;
  TGroupEvent event;
  bool operator==(const Event&) const = default;
};

class GroupManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    groups.SetOnGroupEvent([this](auto*, const std::string& g, TGroupEvent e) { events.push_back({g, e}); });
  }
  // Declared before groups, so they outlive it: its destructor still releases the members it
  // holds.
  TFakeIO a{"{A}"}, b{"{B}"};
  std::vector<Event> events;
  TIMGroupManagerOf<TFakeIO> groups;
};

TEST_F(GroupManagerTest, MembershipEventsAndReferencesBalance) {
  groups.GroupAdd("G", &a);
  groups.GroupAdd("G", &a);
  groups.GroupAdd("G", &b);
  // One reference is the test's own and one the membership's; adding the same connection twice
  // takes no second one.
  EXPECT_EQ(a.Refs(), 2);
  EXPECT_EQ(events, (std::vector<Event>{{"G", TGroupEvent::geAdd}}));

  groups.GroupRemove("H", &a);  // not a member: nothing
  groups.GroupRemove("G", &a);
  EXPECT_EQ(a.Refs(), 1);
  EXPECT_EQ(events.size(), 1u);
  groups.GroupRemove("G", &a);  // again: nothing
  groups.GroupRemove("G", &b);
  EXPECT_EQ(events, (std::vector<Event>{{"G", TGroupEvent::geAdd}, {"G", TGroupEvent::geRemove}}));
  EXPECT_EQ(groups.GroupCount(), 0u);
  EXPECT_TRUE(groups.DeviceGroups("{A}").empty());
}

TEST_F(GroupManagerTest, NamesDifferingInCaseAreTwoGroups) {
  groups.GroupAdd("group", &a);
  groups.GroupAdd("Group", &a);
  groups.GroupAdd("b", &a);
  // Names come back in byte order, capitals first.
  EXPECT_EQ(groups.DeviceGroups("{A}"), (std::vector<std::string>{"Group", "b", "group"}));
  EXPECT_EQ(a.Refs(), 4);
  groups.DeviceRemove(&a);
  EXPECT_EQ(a.Refs(), 1);
  EXPECT_EQ(groups.GroupCount(), 0u);
  // Three groups, each with one add and one remove event.
  EXPECT_EQ(events.size(), 6u);
}

TEST_F(GroupManagerTest, UseGroupDevicesLeavesClosedMembersOut) {
  groups.GroupAdd("G", &a);
  groups.GroupAdd("G", &b);
  b.Close();
  std::vector<TRef<TFakeIO>> open = groups.UseGroupDevices("G");
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].get(), &a);
  // The test's own reference, the membership's and the one in open.
  EXPECT_EQ(a.Refs(), 3);
  open.clear();
  EXPECT_TRUE(groups.UseGroupDevices("none").empty());
}

TEST(GroupManager, DestroyReleasesEveryMember) {
  TFakeIO a("{A}");
  {
    TIMGroupManagerOf<TFakeIO> groups;
    groups.GroupAdd("x", &a);
    groups.GroupAdd("y", &a);
  }
  EXPECT_EQ(a.Refs(), 1);
}

}  // namespace
