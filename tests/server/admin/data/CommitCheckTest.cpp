// A commit whose answer is lost is looked up through another connection: the console hears
// "done" exactly when the transaction committed.
#include "AdminFixture.h"
#include "data/CommandDb.h"
#include "data/CommitCheck.h"

namespace {

using CommitCheckTest = AdminFixture;

TEST_F(CommitCheckTest, AnsweredCommitsLeaveNoToken) {
  EXPECT_NE(Result(Root("DepartmentAdd", {{"eid", "1"}, {"name", "d"}, {"superdept", ""}})), "失败");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept WHERE caption = 'd'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM commit_check"), 0);
}

TEST_F(CommitCheckTest, TokensTellCommittedFromNot) {
  std::string token;
  {
    TDbQuery q = centre->QryPool().Pop();
    q.Connection().StartTransaction();
    token = CommitCheck::Mark(q.Connection());
    q.Connection().Commit();
  }
  EXPECT_TRUE(CommitCheck::Committed(centre->QryPool(), token));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM commit_check"), 0) << "the looked-up token is gone";
  EXPECT_FALSE(CommitCheck::Committed(centre->QryPool(), "{never-committed}"));
}

// The connection dies before COMMIT reaches the server: refused, and nothing of it stays.
TEST_F(CommitCheckTest, LostConnectionBeforeCommitIsRefusedAndRolledBack) {
  TCommandDb db(centre->Env(), TManagerScope{0}, true);
  db.Exec("INSERT INTO company (companyid, caption) VALUES (77, 'lost')");
  const int64_t thread = static_cast<int64_t>(db.Open("SELECT CONNECTION_ID()").Int(0, 0));
  {
    TDbQuery killer = centre->QryPool().Pop();
    killer.ExecSQL("KILL CONNECTION " + std::to_string(thread));
  }
  EXPECT_THROW(db.Commit(), EDbError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM company WHERE companyid = 77"), 0);
}

}  // namespace
