#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "DbTestFixture.h"
#include "config/PubConfiger.h"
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

namespace {

using DomainIdsTest = DbTest;

// Each domain keeps its own database and counter: its company and employee ids carry the
// domain in their top byte, from the first id of its block to the last, and never leave it.
TEST_F(DomainIdsTest, TypeOneIdsStayInTheDomainsBlock) {
  TGlobalIdAllocator domain2(*FPool, 2);
  EXPECT_EQ(domain2.NextId(1), 0x02000000);  // a counter below the block starts at its first id
  EXPECT_EQ(domain2.NextId(1), 0x02000001);
  EXPECT_EQ(domain2.NextId(3), 1) << "other types count as before";
  // The other deliverable of the same domain (the library), or a restart, goes on from there.
  TGlobalIdAllocator again(*FPool, 2);
  EXPECT_EQ(again.NextId(1), 0x02000002);
  EXPECT_EQ(static_cast<uint32_t>(again.NextId(1)) >> kDomainIdShift, 2u);

  // The block's last id, then refusals: the counter is left as it was.
  auto c = FPool->Pop();
  c->Execute("UPDATE global_value SET KeyValue = ? WHERE typeid = 1", {int64_t{0x02FFFFFE}});
  FPool->Push(std::move(c));
  EXPECT_EQ(domain2.NextId(1), 0x02FFFFFF);
  EXPECT_EQ(domain2.NextId(1), -1);
  EXPECT_EQ(Stored(*FPool, 1), 0x02FFFFFF);
  // The same database moved to domain 3 starts at that domain's block.
  EXPECT_EQ(TGlobalIdAllocator(*FPool, 3).NextId(1), 0x03000000);
}

TEST(DomainIdBlocks, BlocksStayBelowTheViewIds) {
  const struct {
    int32_t Domain;
    std::optional<TIdBlock> Block;
  } cases[] = {
      {-1, TIdBlock{1, INT32_MAX}},
      {0, TIdBlock{1, 0x00FFFFFF}},
      {1, TIdBlock{0x01000000, 0x01FFFFFF}},
      {kMaxIdDomain, TIdBlock{int64_t{kMaxIdDomain} << 24, (int64_t{kMaxIdDomain} << 24) + 0xFFFFFF}},
      {kMaxIdDomain + 1, std::nullopt},
      {255, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Domain);
    const auto b = DomainIdBlock(c.Domain);
    ASSERT_EQ(b.has_value(), c.Block.has_value());
    if (!b) continue;
    EXPECT_EQ(b->First, c.Block->First);
    EXPECT_EQ(b->Last, c.Block->Last);
  }
  EXPECT_LT(DomainIdBlock(kMaxIdDomain)->Last, 1000000000) << "view ids start at 10^9";
}

TEST_F(DomainIdsTest, DomainWithoutBlockGetsNoTypeOneIds) {
  TGlobalIdAllocator high(*FPool, kMaxIdDomain + 1);
  EXPECT_EQ(high.NextId(1), -1);
  EXPECT_EQ(Stored(*FPool, 1), 0);
  EXPECT_EQ(high.NextId(5), 1);
}

// The domain comes from [Environment] only in distributed mode.
TEST(DomainIdBlocks, IdDomainFromTheEnvironment) {
  TempDir dir;
  TPubConfiger cfg;
  cfg.SetConfigFile(dir.file("config.ini"));
  EXPECT_EQ(IdDomain(cfg), -1);
  cfg.SetInteger("Environment", "Domain", 4);
  EXPECT_EQ(IdDomain(cfg), -1);
  cfg.Setboolean("Environment", "Distributed", true);
  EXPECT_EQ(IdDomain(cfg), 4);
}

}  // namespace
