/*
 * Checks the hash map and the connection and router maps with a hand-moved clock. In all three, a
 * replaced or removed entry disappears from lookups at once but keeps its value or reference for a
 * grace period, and a later clean-up call frees it. The tests therefore advance the clock to
 * either side of the limit, call the clean-up and compare disposal or reference counts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "maps/IMIoMap.h"
#include "maps/IMSvrRouterMap.h"
#include "maps/ImSvrHashMap.h"

namespace {

// Disposals per value: a stored value doubles as its index here, so tests using this handler may
// store only 0 to 7.
int gDisposed[8];

class HashMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& d : gDisposed) d = 0;
    map.SetOnDisposeHashData([](TIMSvrHashMap*, void* Data) { ++gDisposed[reinterpret_cast<intptr_t>(Data)]; });
  }
  static void* V(intptr_t i) { return reinterpret_cast<void*>(i); }
  TFakeClock clock;
  // Declared after clock because its tick source points to it. With so few buckets, the 40 keys of
  // the walk test have to share chains.
  TIMSvrHashMap map{4, clock.Source()};
};

TEST_F(HashMapTest, ReplacedValueIsDisposedOnlyAfterMoreThan5000ms) {
  map.Write_Add("k", V(1));
  map.Write_Add("k", V(2));
  EXPECT_EQ(map.Read_FindItem("k"), V(2));
  EXPECT_EQ(map.Read_FindItem("K"), nullptr);  // case-sensitive
  EXPECT_EQ(map.Count(), 2);                   // one live, one in its grace period
  clock.Advance(5000);
  // The clock starts at 1000, which is when V(1) was replaced: at 6000 its age is 5000 and it
  // stays, at 6001 it is disposed.
  map.Write_ClearMem();
  EXPECT_EQ(gDisposed[1], 0);
  clock.Advance(1);
  map.Write_ClearMem();
  EXPECT_EQ(gDisposed[1], 1);
  EXPECT_EQ(gDisposed[2], 0);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_TRUE(map.FreeingList().empty());
}

TEST_F(HashMapTest, WalkGoesOnFromAnEntryJustRemoved) {
  std::set<std::string> all;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "user" + std::to_string(i);
    map.Write_Add(key, V(0));
    all.insert(key);
  }
  // Remove every entry the walk stands on: the walk still visits everything once.
  std::set<std::string> seen;
  for (PImsvrHashItem p = map.Read_GetFirstItem(); p; p = map.Read_GetNextItem(p)) {
    EXPECT_TRUE(seen.insert(p->Name).second) << p->Name;
    // The loop step uses p again after this, which works because a removed entry stays in memory,
    // with its way onward, until a clean-up after the grace period.
    map.Write_Remove(p->Name);
  }
  EXPECT_EQ(seen, all);
  EXPECT_EQ(map.Read_GetFirstItem(), nullptr);
  EXPECT_EQ(map.FreeingList().size(), 40u);
  clock.Advance(5001);
  map.Write_ClearMem();
  // All 40 entries hold V(0), a null pointer, and the handler still runs for each of them.
  EXPECT_EQ(gDisposed[0], 40);
  EXPECT_EQ(map.Count(), 0);
}

TEST_F(HashMapTest, RemovingAMiddleEntryKeepsItsNeighboursLinked) {
  TIMSvrHashMap one(1, clock.Source());  // one bucket: a single chain c, b, a
  one.Write_Add("a", V(1));
  one.Write_Add("b", V(2));
  one.Write_Add("c", V(3));
  one.Write_Remove("b");
  one.Write_Remove("missing");
  std::vector<std::string> names;
  for (PImsvrHashItem p = one.Read_GetFirstItem(); p; p = one.Read_GetNextItem(p)) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a"}));
  one.Write_Remove("c");  // the head
  EXPECT_EQ(one.Read_GetFirstItem()->Name, "a");
  EXPECT_EQ(one.Read_FindItem("a"), V(1));
}

TEST(IOMap, HoldsOneReferenceUntilTheGraceEnds) {
  TFakeClock clock;
  TFakeIO a("{A}"), b("{B}"), a2("{A}");
  {
    TIMIOMapOf<TFakeIO> map(clock.Source());
    map.Write_AddIO(&a);
    map.Write_AddIO(&b);
    EXPECT_EQ(a.Refs(), 2);

    TRef<TFakeIO> used = map.Read_UseIO("{A}");
    ASSERT_EQ(used.get(), &a);
    EXPECT_EQ(a.Refs(), 3);
    used.reset();
    EXPECT_EQ(map.Read_UseIO("{C}").get(), nullptr);

    std::vector<TRef<TFakeIO>> all = map.Read_AllIO();
    EXPECT_EQ(all.size(), 2u);
    all.clear();

    map.Write_AddIO(&a2);  // same GUID: replaces a
    EXPECT_EQ(map.Read_UseIO("{A}").get(), &a2);
    EXPECT_EQ(a.Refs(), 2);  // still held through the grace period
    clock.Advance(5001);
    map.Write_ClearTimeOutTableMem();
    EXPECT_EQ(a.Refs(), 1);

    // Closing only marks the connection: the map keeps its reference, and even the removal below
    // gives it back only after the grace period or when the map is destroyed.
    map.CloseIO("{B}");
    EXPECT_TRUE(b.IsClosed());
    EXPECT_EQ(b.Refs(), 2);
    map.Write_DelIO(&b);
    EXPECT_EQ(b.Refs(), 2);
  }
  // Destroying the map releases what it still holds.
  EXPECT_EQ(a.Refs(), 1);
  EXPECT_EQ(b.Refs(), 1);
  EXPECT_EQ(a2.Refs(), 1);
}

TEST(RouterMap, RegistrationReplacementRemovalAndCleanUp) {
  TFakeClock clock;
  TFakeIO io1("{1}"), io2("{2}");
  TIMRouterMapOf<TFakeIO> map(64, clock.Source());
  map.Write_UpdateRouter("10001", "10.0.0.1", "1.0", &io1, 45000.5, 1);
  map.Write_UpdateRouter("SystemLoginServer", "10.0.0.2", "1.0", &io1, 0, 2);
  // The test's own reference plus one for each of the two registered names.
  EXPECT_EQ(io1.Refs(), 3);

  TDateTime t = 0;
  ASSERT_TRUE(map.Read_RouterTime("10001", t));
  EXPECT_EQ(t, 45000.5);
  ASSERT_TRUE(map.Read_RouterTime("SystemLoginServer", t));
  EXPECT_GT(t, 40000);  // Time 0 means now
  EXPECT_FALSE(map.Read_RouterTime("nobody", t));

  // The same name on another connection replaces the first whatever its connection.
  map.Write_UpdateRouter("10001", "10.0.0.3", "1.1", &io2, 0, 1);
  TRef<TFakeIO> used = map.Read_UseRouter("10001");
  EXPECT_EQ(used.get(), &io2);
  used.reset();

  // With true, an item goes only if it is on the given connection, and 10001 is on io2 by now.
  map.Write_RemoveRouterItem("10001", &io1, true);  // another connection: kept
  EXPECT_EQ(map.Read_UseRouter("10001").get(), &io2);

  map.Write_RemoveIO(&io1);
  EXPECT_EQ(map.Read_UseRouter("SystemLoginServer").get(), nullptr);
  EXPECT_EQ(io1.Refs(), 3);  // both of io1's items still in their grace period
  // This limit is inclusive: items are freed at an age of exactly 3000, whereas the hash map waits
  // for more than 5000.
  clock.Advance(2999);
  map.Write_CleanMem();
  EXPECT_EQ(io1.Refs(), 3);
  clock.Advance(1);
  map.Write_CleanMem();
  EXPECT_EQ(io1.Refs(), 1);

  // With false the connection isn't compared, so null will do.
  map.Write_RemoveRouterItem("10001", nullptr, false);
  EXPECT_EQ(map.Read_GetFirstItem(), nullptr);
  EXPECT_EQ(map.FreeingItems().size(), 1u);
}

TEST(MapClock, AgeIsTheAbsoluteSignedDifference) {
  // The difference is taken as a signed number, so 0 against 5000 gives -5000 and an age of 5000.
  // 0xFFFFFFF0 lies 16 ticks before the wrap, and 10 more make 26.
  EXPECT_EQ(MapTickAge(5000, 0), 5000u);
  EXPECT_EQ(MapTickAge(0, 5000), 5000u);
  EXPECT_EQ(MapTickAge(10, 0xFFFFFFF0u), 26u);  // across the wrap
}

}  // namespace
