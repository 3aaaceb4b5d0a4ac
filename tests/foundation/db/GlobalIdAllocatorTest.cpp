#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "DbTestFixture.h"
#include "db/GlobalIdAllocator.h"

namespace {

using GlobalIdAllocatorTest = DbTest;

int64_t Stored(TConnectionPool& pool, int type) {
  auto c = pool.Pop();
  TDbResult r = c->Query("SELECT KeyValue FROM global_value WHERE typeid = ?", {int64_t{type}});
  int64_t v = r.Empty() ? -1 : r.Int(0, 0);
  pool.Push(std::move(c));
  return v;
}

TEST_F(GlobalIdAllocatorTest, EveryProvisionedTypeCountsFromItsStoredValue) {
  TGlobalIdAllocator ids(*FPool);
  for (int type : {1, 3, 4, 5, 6, 9}) {
    SCOPED_TRACE(type);
    const int32_t base = type == 4 ? 1000000000 : 0;  // view ids start above company ids
    EXPECT_EQ(ids.CurrentId(type), base);
    EXPECT_EQ(ids.NextId(type), base + 1);
    EXPECT_EQ(ids.NextId(type), base + 2);
    EXPECT_EQ(Stored(*FPool, type), base + 2);
  }
  // A second allocator (a restart, or the other deliverable) goes on from the stored value.
  TGlobalIdAllocator again(*FPool);
  EXPECT_EQ(again.NextId(9), 3);
}

TEST_F(GlobalIdAllocatorTest, UnknownTypeAndExhaustedCounterGiveMinusOne) {
  TGlobalIdAllocator ids(*FPool);
  EXPECT_EQ(ids.NextId(2), -1);
  EXPECT_EQ(ids.CurrentId(2), -1);
  auto c = FPool->Pop();
  c->Execute("INSERT INTO global_value (typeid, KeyValue) VALUES (?, ?)", {int64_t{77}, int64_t{INT_MAX - 1}});
  FPool->Push(std::move(c));
  EXPECT_EQ(ids.NextId(77), INT_MAX);
  EXPECT_EQ(ids.NextId(77), -1);
  EXPECT_EQ(Stored(*FPool, 77), INT_MAX);
  // The allocator is not left broken by the failure.
  EXPECT_EQ(ids.NextId(1), 1);
}

TEST_F(GlobalIdAllocatorTest, EightThreadsTakeUniqueIds) {
  TGlobalIdAllocator ids(*FPool);
  constexpr int kThreads = 8, kEach = 1000;
  std::vector<std::vector<int32_t>> got(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) got[static_cast<size_t>(t)].push_back(ids.NextId(1));
      });
    }
  }
  std::set<int32_t> all;
  for (const auto& v : got) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
  EXPECT_EQ(Stored(*FPool, 1), kThreads * kEach);
}

TEST_F(GlobalIdAllocatorTest, KilledAllocatorConnectionIsReopened) {
  TGlobalIdAllocator ids(*FPool);
  EXPECT_EQ(ids.NextId(5), 1);
  auto c = FPool->Pop();
  TDbResult others =
      c->Query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND DB = ?", {FDatabase});
  ASSERT_GE(others.RowCount(), 1u);
  for (size_t i = 0; i < others.RowCount(); ++i) c->Execute("KILL ?", {others.Int(i, 0)});
  FPool->Push(std::move(c));
  EXPECT_EQ(ids.NextId(5), 2);
}

std::vector<int32_t> ReadIds(FILE* p) {
  std::vector<int32_t> out;
  char line[64];
  while (std::fgets(line, sizeof line, p)) out.push_back(std::atoi(line));
  return out;
}

TEST_F(GlobalIdAllocatorTest, TwoProcessesNeverCollide) {
  constexpr int kEach = 2000;
  const std::string cmd = std::string(ORV_DB_ID_HELPER) + " " + FDbIni + " 9 " + std::to_string(kEach);
  FILE* a = ::popen(cmd.c_str(), "r");
  FILE* b = ::popen(cmd.c_str(), "r");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<int32_t> ida = ReadIds(a), idb = ReadIds(b);
  EXPECT_EQ(::pclose(a), 0);
  EXPECT_EQ(::pclose(b), 0);
  ASSERT_EQ(ida.size(), static_cast<size_t>(kEach));
  ASSERT_EQ(idb.size(), static_cast<size_t>(kEach));
  std::set<int32_t> all(ida.begin(), ida.end());
  all.insert(idb.begin(), idb.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(2 * kEach));
  EXPECT_EQ(all.count(-1), 0u);
  EXPECT_EQ(Stored(*FPool, 9), 2 * kEach);
}

}  // namespace
