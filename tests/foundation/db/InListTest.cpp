// IN lists: runs of at most kInListChunk ids, the parameters around them, and a list longer
// than a statement's placeholder limit against the database.
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "DbTestFixture.h"
#include "db/InList.h"
#include "db/QryPool.h"

namespace {
// One callback of ForEachInList, copied so that all runs can be checked after the walk has ended.
struct TRun {
  std::string Sql;
  TDbParams Params;
};

// The ids are 1 to Count, so their order can be checked by counting. The fixed 7 and "x" stand for
// the parameters before and after the list.
std::vector<TRun> Runs(size_t Count, size_t Chunk) {
  std::vector<int64_t> ids(Count);
  std::iota(ids.begin(), ids.end(), 1);
  std::vector<TRun> runs;
  ForEachInList(
      "DELETE FROM t WHERE a = ? AND id IN ", ids, " AND b = ?",
      [&](const std::string& Sql, const TDbParams& Params) {
        runs.push_back({Sql, Params});
      },
      {int64_t{7}}, {std::string("x")}, Chunk);
  return runs;
}
}  // namespace

TEST(InListTest, RunsOfAtMostAChunkWithTheParametersAroundEach) {
  struct TCase {
    size_t Count, Chunk;
    std::vector<size_t> Sizes;
  };
  // With a chunk of 3, seven ids give runs of 3, 3 and 1. Three ids give one full run with no
  // empty one after it, and no ids give no statement at all.
  const TCase cases[] = {{0, 3, {}},     {1, 3, {1}},       {3, 3, {3}},
                         {4, 3, {3, 1}}, {7, 3, {3, 3, 1}}, {2500, kInListChunk, {1000, 1000, 500}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Count);
    const std::vector<TRun> runs = Runs(c.Count, c.Chunk);
    ASSERT_EQ(runs.size(), c.Sizes.size());
    // Counts on across the runs, so an id lost or repeated where two runs meet shows up.
    int64_t next = 1;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Sql, "DELETE FROM t WHERE a = ? AND id IN (" + Placeholders(c.Sizes[i]) + ") AND b = ?");
      ASSERT_EQ(runs[i].Params.size(), c.Sizes[i] + 2);
      EXPECT_EQ(std::get<int64_t>(runs[i].Params.front()), 7);
      EXPECT_EQ(std::get<std::string>(runs[i].Params.back()), "x");
      for (size_t k = 0; k < c.Sizes[i]; ++k) EXPECT_EQ(std::get<int64_t>(runs[i].Params[k + 1]), next++);
    }
  }
  EXPECT_EQ(Placeholders(1), "?");
  EXPECT_EQ(Placeholders(3), "?,?,?");
}

using InListDbTest = DbTest;

TEST_F(InListDbTest, AListLongerThanAStatementTakesRunsAndCountsAlike) {
  TQryPool qry(*FPool);
  TDbQuery q = qry.Pop();
  q.ExecSQL(
      "INSERT INTO role (roleid, caption, companyid, des) VALUES (5, 'a', 3, ''), (40000, 'b', 3, ''), (69999, 'c', 4, '')");
  // At 1000 ids to a run this makes 70 statements. The stored roles 5, 40000 and 69999 fall into
  // different runs, so the count of 2 has to be summed over runs.
  std::vector<int64_t> ids(70000);  // above the 65 535 placeholders one statement may hold
  std::iota(ids.begin(), ids.end(), 1);
  struct TCounter {
    TDbQuery& Q;
    TDbResult Open(std::string_view Sql, const TDbParams& P) { return Q.Open(Sql, P); }
  } db{q};
  EXPECT_EQ(CountInLists(db, "SELECT COUNT(*) FROM role WHERE companyid = ? AND roleid IN ", ids, "", {int64_t{3}}), 2);
  // ORDER BY sorts within one statement only. The joined rows are in order because the ids
  // themselves ascend from run to run.
  const TDbResult rows = OpenInLists(db, "SELECT roleid FROM role WHERE roleid IN ", ids, " ORDER BY roleid");
  ASSERT_EQ(rows.RowCount(), 3u);
  EXPECT_EQ(rows.Int(0, 0), 5);
  EXPECT_EQ(rows.Int(2, 0), 69999);
}
