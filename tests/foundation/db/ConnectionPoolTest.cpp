/*
 * Checks the connection pool and the queries built on it against a real database. TQryPool hands
 * out a TDbQuery that borrows a connection and returns it when the query goes out of scope, which
 * is why several tests use inner blocks to control that moment. The tests cover the order of
 * reuse, replacement of a dead connection, rollback on return, an unreachable server, and how
 * values and errors come back.
 */
#include <string>
#include <vector>

#include "DbTestFixture.h"
#include "db/QryPool.h"

namespace {

using ConnectionPoolTest = DbTest;

TEST_F(ConnectionPoolTest, PushedConnectionsComeBackLastInFirstOut) {
  std::vector<TDbConnectionPtr> held;
  std::vector<unsigned long> ids;
  for (int i = 0; i < 3; ++i) {
    // Holding the connections in the vector keeps them out of the pool, so each Pop must supply
    // another one with its own server thread id.
    held.push_back(FPool->Pop());
    ASSERT_NE(held.back(), nullptr);
    ids.push_back(held.back()->ThreadId());
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // They go back in the order 0, 1, 2, so the loop below expects 2, 1, 0.
  for (auto& c : held) FPool->Push(std::move(c));
  EXPECT_EQ(FPool->IdleCount(), 3u);
  FPool->Push(nullptr);  // ignored
  EXPECT_EQ(FPool->IdleCount(), 3u);

  for (int i = 2; i >= 0; --i) {
    auto c = FPool->Pop();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ThreadId(), ids[static_cast<size_t>(i)]);
    held[static_cast<size_t>(i)] = std::move(c);
  }
  EXPECT_EQ(FPool->IdleCount(), 0u);
  EXPECT_EQ(FPool->GetDbType(), "MYSQL");
}

TEST_F(ConnectionPoolTest, KilledConnectionIsReplacedOnNextPop) {
  unsigned long killedId = 0;
  {
    TQryPool qry(*FPool);
    TDbQuery q = qry.Pop();
    ASSERT_TRUE(q.Connected());
    // The id is noted while the query still holds the connection, to tell later whether the same
    // one came back.
    killedId = q.Connection().ThreadId();
  }  // back in the pool
  ASSERT_EQ(FPool->IdleCount(), 1u);

  // Kill it server-side from another connection.
  {
    // GetConnection opens a new connection; Pop would take the idle one that is about to be
    // killed.
    TDbConnectionPtr other = FPool->GetConnection();
    ASSERT_NE(other, nullptr);
    other->Execute("KILL ?", {static_cast<int64_t>(killedId)});
  }

  TQryPool qry(*FPool);
  TDbQuery q = qry.Pop();
  ASSERT_TRUE(q.Connected());
  // The dead connection was still counted as idle, so the pool had to notice its state while
  // popping and put a new one in its place.
  EXPECT_NE(q.Connection().ThreadId(), killedId);
  TDbResult r = q.Open("SELECT KeyValue FROM global_value WHERE typeid = ?", {int64_t{1}});
  ASSERT_EQ(r.RowCount(), 1u);
  EXPECT_EQ(r.Int(0, 0), 0);
}

TEST_F(ConnectionPoolTest, ConnectionGoesBackRolledBack) {
  TQryPool qry(*FPool);
  {
    TDbQuery q = qry.Pop();
    q.Connection().StartTransaction();
    // The insert stays inside the open transaction and disappears when the connection is returned.
    q.ExecSQL("INSERT INTO company (companyid, caption) VALUES (?, ?)", {int64_t{7}, std::string("pending")});
  }  // pushed without commit
  TDbQuery q = qry.Pop();
  // The next user must not inherit a transaction, or its own work would silently join the earlier
  // one and depend on a later commit.
  EXPECT_FALSE(q.Connection().InTransaction());
  EXPECT_TRUE(q.Open("SELECT companyid FROM company WHERE companyid = ?", {int64_t{7}}).Empty());
}

TEST_F(ConnectionPoolTest, MissingDbconTableIsCreatedByTheTest) {
  auto c = FPool->Pop();
  ASSERT_NE(c, nullptr);
  c->Execute("DROP TABLE dbcon");
  // TestConnection recreates the dropped dbcon table, which the SHOW TABLES query confirms, and
  // still reports success.
  EXPECT_TRUE(FPool->TestConnection(*c));
  EXPECT_EQ(c->Query("SHOW TABLES LIKE 'dbcon'").RowCount(), 1u);
  EXPECT_TRUE(FPool->Test());
}

TEST_F(ConnectionPoolTest, UnreachableDatabaseGivesNoConnectionAndFailingQueries) {
  // 127.0.0.2 is loopback too, but the private server listens on 127.0.0.1 only.
  const std::string ini = FDir.file("dead.ini");
  {
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The short ConnectTimeout limits how long each attempt can hold up the test.
    std::fputs("[Database]\nHost=127.0.0.2\nPort=1\nPassword=x\nConnectTimeout=2\n", f);
    std::fclose(f);
  }
  TConnectionPool dead(TDbIniOptions::Library(ini));
  EXPECT_EQ(dead.Pop(), nullptr);
  TQryPool qry(dead);
  // Pop on the query pool still returns a query object when no connection can be made; callers can
  // ask Connected, and using it throws EDbError.
  TDbQuery q = qry.Pop();
  EXPECT_FALSE(q.Connected());
  EXPECT_THROW(q.Open("SELECT 1"), EDbError);
  qry.Push(q);  // a query without connection is ignored
  EXPECT_EQ(dead.IdleCount(), 0u);
}

TEST_F(ConnectionPoolTest, ResultsCarryTextNullAndLongValues) {
  TQryPool qry(*FPool);
  TDbQuery q = qry.Pop();
  // 5000 characters show that long columns are returned whole, and the text below mixes four-byte
  // UTF-8 with quotes, a backslash and SQL punctuation.
  const std::string longText(5000, 'x');
  const std::string utf8 = "张三 \xF0\x9F\x98\x80 ' \" \\ ; --";
  q.ExecSQL("INSERT INTO employee (userid, username, realname, description, age, createtime) VALUES (?, ?, ?, ?, ?, ?)",
            {int64_t{42}, std::string("Alice"), utf8, longText, int64_t{-3}, TDbDateTime{2024, 2, 29, 13, 5, 9, 0}});
  q.ExecSQL("INSERT INTO employee (userid, username) VALUES (?, ?)", {int64_t{43}, std::string("alice")});

  // Parameters bind in the order of their question marks, so 2.5 fills the one in the column list
  // and becomes column 6, counted from 0.
  TDbResult r = q.Open("SELECT userid, realname, description, age, createtime, url, ? AS d FROM employee WHERE username = ?",
                       {2.5, std::string("Alice")});
  ASSERT_EQ(r.RowCount(), 1u);  // utf8mb4_bin: "alice" is another user
  EXPECT_EQ(r.Int(0, "userid"), 42);
  EXPECT_EQ(r.Text(0, "realname"), utf8);
  EXPECT_EQ(r.Text(0, "description"), longText);
  // Column names are found regardless of case.
  EXPECT_EQ(r.Int(0, "AGE"), -3);
  EXPECT_EQ(r.Text(0, "createtime"), "2024-02-29 13:05:09");
  // The insert gave no url, and the text read for it is empty; IsNull, used below, is what tells
  // NULL from an empty string.
  EXPECT_EQ(r.Text(0, "url"), "");
  EXPECT_DOUBLE_EQ(r.Float(0, 6), 2.5);

  // std::monostate as a parameter stands for NULL.
  TDbResult n = q.Open("SELECT NULL AS a, ? AS b", {std::monostate{}});
  EXPECT_TRUE(n.IsNull(0, 0));
  EXPECT_TRUE(n.IsNull(0, 1));
  EXPECT_EQ(n.Text(0, 0), "");

  // Values never become SQL: an injection attempt is just a name that matches nobody.
  EXPECT_TRUE(q.Open("SELECT userid FROM employee WHERE username = ?", {std::string("x' OR '1'='1")}).Empty());
  // Wrong parameter count and SQL errors throw with the code, not the server's text.
  try {
    q.Open("SELECT userid FROM employee WHERE username = ?", {});
    FAIL();
  } catch (const EDbError& e) {
    // 2031 is the MySQL client error for parameters that were not supplied.
    EXPECT_EQ(e.Code(), 2031u);
  }
  try {
    q.ExecSQL("INSERT INTO employee (userid, username) VALUES (?, ?)", {int64_t{43}, std::string("secret-value")});
    FAIL();
  } catch (const EDbError& e) {
    // 1062 is the MySQL error for a duplicate key: userid 43 was inserted above.
    EXPECT_EQ(e.Code(), 1062u);
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
  // An error in a statement does not spoil the connection, and the count of 2 shows that the
  // refused insert left no row.
  EXPECT_FALSE(q.Connection().Broken());
  EXPECT_EQ(q.Open("SELECT COUNT(*) FROM employee").Int(0, 0), 2);
}

}  // namespace
