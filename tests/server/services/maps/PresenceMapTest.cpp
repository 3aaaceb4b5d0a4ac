/*
 * Checks the presence map, which ties a user to a shared buffer, a device, a time and a set of
 * groups. Each presence item holds one reference to the buffer, so the buffer's count shows when
 * replaced or removed items are really freed. Group membership has its own, longer grace period:
 * users vanish from a group's list at once, while the group itself leaves the index only in later
 * clean-ups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MapTestSupport.h"
#include "maps/IMPresenceMap.h"
#include "sys/SharedBuffer.h"

namespace {

class PresenceMapTest : public ::testing::Test {
 protected:
  void SetUp() override { buf = TSharedBuffer::GetSharedBuffer(16); }
  // The map is a fixture member and is destroyed after this, so it can still hold references of
  // its own here.
  void TearDown() override { TSharedBuffer::FreeSharedBuffer(buf); }
  int32_t Refs() const { return TSharedBuffer::FromUserPointer(buf)->RefCount(); }
  TStringList Members(const std::string& group) const {
    TStringList users;
    map.Read_GetGroupUsers(group, users);
    // Sorted so that comparisons don't depend on the order in which the map returns users.
    std::sort(users.begin(), users.end());
    return users;
  }
  TFakeClock clock;
  uint8_t* buf = nullptr;
  TIMPresenceMap map{clock.Source()};
};

TEST_F(PresenceMapTest, UpdateKeepsGroupsAndReleasesTheOldBufferAfter3000ms) {
  map.Write_UserUpdateGroup("10001", {"g1"});  // no presence yet: nothing
  EXPECT_TRUE(Members("g1").empty());

  map.Write_UpdatePresence("10001", buf, "server-a", 45000.0);
  map.Write_UserUpdateGroup("10001", {"g1", "g2"});
  map.Write_UpdatePresence("10002", buf, "server-a", 45000.0);
  map.Write_UserUpdateGroup("10002", {"g2"});
  map.Write_UpdatePresence("10001", buf, "server-b", 45001.0);  // replaces the first item
  // The test's own reference, the live items of 10001 and 10002, and the replaced item in its
  // grace period.
  EXPECT_EQ(Refs(), 4);

  EXPECT_EQ(Members("g1"), (TStringList{"10001"}));
  EXPECT_EQ(Members("g2"), (TStringList{"10001", "10002"}));
  EXPECT_EQ(map.Read_GetDevice("10001"), "server-b");
  TDateTime t = 0;
  ASSERT_TRUE(map.Read_GetTime("10001", t));
  EXPECT_EQ(t, 45001.0);
  EXPECT_EQ(map.Read_GetPresenceCount(), 2);

  TRef<TSharedBuffer> used = map.Read_UsePresence("10001");
  EXPECT_EQ(used->buffer(), buf);
  EXPECT_EQ(Refs(), 5);
  used.reset();
  EXPECT_FALSE(map.Read_UsePresence("nobody"));

  clock.Advance(2999);
  map.Write_CleanMem();
  EXPECT_EQ(Refs(), 4);
  clock.Advance(1);
  // The replaced item is now exactly 3000 ms old, which is enough: its reference goes and three
  // remain.
  map.Write_CleanMem();
  EXPECT_EQ(Refs(), 3);

  // Moving the user to other groups leaves the old ones.
  map.Write_UserUpdateGroup("10001", {"g3"});
  EXPECT_TRUE(Members("g1").empty());
  EXPECT_EQ(Members("g2"), (TStringList{"10002"}));
  EXPECT_EQ(Members("g3"), (TStringList{"10001"}));
}

TEST_F(PresenceMapTest, EmptyGroupLeavesTheIndexAtCleanUpAndIsFreedLater) {
  map.Write_UpdatePresence("10001", buf, "d", 1.0);
  map.Write_UserUpdateGroup("10001", {"g"});
  map.Write_RemovePresence("10001");
  EXPECT_TRUE(Members("g").empty());
  EXPECT_EQ(map.Read_GetPresenceCount(), 0);
  EXPECT_EQ(map.Read_GetDevice("10001"), "");

  // The member set still counts the removed user until its own grace ends.
  map.Write_CleanMem();
  EXPECT_EQ(map.GroupIndexMap().Count(), 1);
  EXPECT_NE(map.GroupIndexMap().Read_FindItem("g"), nullptr);
  // Removed at 1000, the user leaves the set at 6001, and the emptied group starts a grace period
  // of its own there: still kept at 11001, freed at 11002.
  clock.Advance(5001);
  map.Write_CleanMem();  // set emptied: the group leaves the index
  EXPECT_EQ(map.GroupIndexMap().Read_FindItem("g"), nullptr);
  EXPECT_EQ(map.GroupIndexMap().FreeingList().size(), 1u);
  clock.Advance(5000);
  map.Write_CleanMem();
  EXPECT_EQ(map.GroupIndexMap().FreeingList().size(), 1u);
  clock.Advance(1);
  map.Write_CleanMem();
  EXPECT_EQ(map.GroupIndexMap().Count(), 0);
  EXPECT_EQ(Refs(), 1);
}

TEST_F(PresenceMapTest, TimeoutAndDeviceRemoval) {
  map.Write_UpdatePresence("old", buf, "d1", 1.0);
  map.Write_UserUpdateGroup("old", {"g"});
  clock.Advance(1);
  map.Write_UpdatePresence("fresh", buf, "d2", 1.0);
  map.Write_UserUpdateGroup("fresh", {"g"});
  clock.Advance(3600000);  // "fresh" exactly 3600000 ms old, "old" one more
  // Both presences carry the time 1.0, yet only one expires: age is counted on the map's clock
  // from the update, and must exceed 3600000 ms.
  map.Write_CheckTimeout();
  TDateTime t;
  EXPECT_FALSE(map.Read_GetTime("old", t));
  EXPECT_TRUE(map.Read_GetTime("fresh", t));
  EXPECT_EQ(Members("g"), (TStringList{"fresh"}));

  map.Write_UpdatePresence("other", buf, "d1", 1.0);
  map.Write_RemoveDevice("d2");
  EXPECT_TRUE(Members("g").empty());
  // Removing d2 took fresh and its group membership along; other is on d1 and stays.
  EXPECT_EQ(map.Read_GetPresenceCount(), 1);
  EXPECT_EQ(map.Read_GetDevice("other"), "d1");
}

}  // namespace
