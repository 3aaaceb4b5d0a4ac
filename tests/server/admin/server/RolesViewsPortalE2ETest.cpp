// `server manager` end to end: roles, views, portal entries, message records and friend
// groups, spoken to as the console speaks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "ConsoleClient.h"
#include "ServerProgram.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "base/ZipContent.h"
#include "db/ConnectionPool.h"
#include "friends/FriendGroupFiles.h"
#include "records/UserIDRec.h"

namespace {
// Runs the server program on a database of its own and checks commands through two channels:
// console clients over TCP, and a connection pool that goes straight to the tables. SetUp prepares
// keys, rows and the pool but leaves the server stopped, so that a test can add rows or change
// database settings before it calls Start. Console then gives a logged-in client for a chosen user
// and company. Counts through the pool show what a command really stored, whatever its answer
// said.
constexpr const char* kDb = "admin_e2e_rvp";
constexpr const char* kNoRight = "无权操作其他公司的数据";

/// `server manager` in a folder of its own, on this file's database.
class TManagerServer {
 public:
  explicit TManagerServer(const std::string& keys) : program(ORV_MANAGER_SERVER, ORV_TESSALOY_LIBRARY, keys) {
    program.CopyIn(ORV_TEST_MAIL_PLUGIN, "winmail_plugin.so");
    // Both ini files must be in place before the program starts, as they name its database and its
    // port.
    WriteTestDbIni(program.File("db.ini"), kDb);
    port = FreeTcpPort();
    program.WriteFile("config.ini", "[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(port) + "\n");
    program.Start("manager");
    // Kept for Start to assert on, because a constructor cannot hold a fatal assertion.
    started = program.WaitStarted();
  }
  std::string Log() const { return program.Log(); }
  TServerProgram program;
  int port = 0;
  bool started = false;
};

class RolesViewsPortalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = InstallTestKeys(dir.path());
    CreateTestDatabase(kDb);
    RunTestSql(kDb,
               "INSERT INTO company (companyid, caption) VALUES (1, 'A'), (2, 'B');"
               "UPDATE global_value SET KeyValue = 100 WHERE typeid IN (1, 3);"
               "INSERT INTO rights (rightid, caption, companyid, sortnumber) VALUES (2, 'files', 0, 1);"
               "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
                   MD5String("secret") + "', 0), ('boss', '" + MD5String("bpw") + "', 2);");
    // Reaches the same database without the server, for counts and for holding row locks against
    // it.
    pool = std::make_unique<TConnectionPool>(TDbIniOptions::Server(WriteTestDbIni(dir.file("db.ini"), kDb)));
  }
  // Returns void because ASSERT_TRUE can return only from a void function.
  void Start() {
    server = std::make_unique<TManagerServer>(keys);
    ASSERT_TRUE(server->started) << server->Log();
  }
  /// A console logged in as user/pw of company.
  std::unique_ptr<TConsoleClient> Console(const std::string& user, const std::string& pw, int company) {
    auto c = std::make_unique<TConsoleClient>(server->port);
    EXPECT_TRUE(c->Connected());
    c->LogIn(user, pw, company);
    EXPECT_EQ(c->Token.size(), 32u);
    return c;
  }
  // Takes a connection of its own from the pool, so a count made while a test holds a transaction
  // open on another connection leaves out that transaction's uncommitted rows.
  int64_t Count(const std::string& sql) {
    auto c = pool->Pop();
    int64_t n = c->Query(sql).Int(0, 0);
    pool->Push(std::move(c));
    return n;
  }
  static std::string Json(const TJson& j) { return JsonToAscii(j); }

  // Members are destroyed from last to first, so the server goes before the pool and before the
  // folder that holds its keys.
  TempDir dir;
  std::string keys;
  std::unique_ptr<TConnectionPool> pool;
  std::unique_ptr<TManagerServer> server;
};

// Gives n consecutive ids: IdsFrom(10001, 1201) runs from 10001 to 11201, and n = 0 gives an empty
// list.
std::vector<int32_t> IdsFrom(int32_t first, int n) {
  std::vector<int32_t> ids;
  for (int i = 0; i < n; ++i) ids.push_back(first + i);
  return ids;
}
}  // namespace

TEST_F(RolesViewsPortalE2E, RolesTheirMembersAndLimits) {
  // Lock waits end after 2 s in the sessions the server opens from now on.
  RunTestSql(kDb, "SET GLOBAL innodb_lock_wait_timeout = 2;");
  Start();
  auto c = Console("admin", "secret", 0);
  // Tag 1 adds a role, and the result is its new id as decimal text.
  auto role = [&](const std::string& caption) {
    return c->Ask("setrole", {{"json", Json({{"tag", 1}, {"caption", caption}, {"companyid", 1}, {"des", ""}})}}).Result();
  };
  const std::string r1 = role("one"), r2 = role("two");
  ASSERT_TRUE(IsDecimalText(r1)) << r1;
  EXPECT_EQ(std::stoi(r2), std::stoi(r1) + 1);

  // 1201 records in one request: three statements in one transaction.
  auto stream = [&](const std::string& r, const std::vector<int32_t>& ids) {
    // The user ids travel as packet content, while the heads hold only the role and the action.
    return c->Ask("setemp_roleStream", {{"json", Json({{"tag", 1}, {"roleid", r}, {"companyid", 1}, {"dtag", 0}})}},
                  WriteUserIDStream(ids));
  };
  TConsoleAnswer added = stream(r1, IdsFrom(10001, 1201));
  EXPECT_EQ(added.Cmd, "");
  EXPECT_EQ(added.Result(), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE roleid = " + r1), 1201);

  // Another session holds a row of the third batch: the request fails and adds none.
  {
    auto blocker = pool->Pop();
    blocker->StartTransaction();
    // 11100 is the 1100th id of the list, so earlier statements of the request have already run
    // when it meets this lock. The count of 0 below proves they are undone too.
    blocker->Execute("INSERT INTO emp_role (userid, roleid, companyid) VALUES (11100, " + r2 + ", 1)");
    TConsoleAnswer failed = stream(r2, IdsFrom(10001, 1201));
    EXPECT_TRUE(failed.Ok);
    EXPECT_NE(failed.Result(), "成功");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE roleid = " + r2), 0);
    // The transaction must end before the connection goes back to the pool, or its next user would
    // inherit the open lock.
    blocker->Rollback();
    pool->Push(std::move(blocker));
  }
  // The setting is global to the database server and would outlast this test, so the default of 50
  // s is put back.
  RunTestSql(kDb, "SET GLOBAL innodb_lock_wait_timeout = 50;");
  // Counted again now that the lock is gone, so a request that finished late would show.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE roleid = " + r2), 0);

  // Limits come back as they were stored, quotes and all.
  const TJson limits = {"SingleFileSize:100", "GroupSendMailCount:50'),(1"};
  // The second limit holds a quote, a bracket and a comma that would end the value and begin
  // another row if the text were pasted into the statement. It has to be stored as plain data.
  TConsoleAnswer write =
      c->Ask("RoleRightLimit", {{"action", 1}, {"type", 0}, {"roleid", r1}, {"companyid", 1}, {"limit", Json(limits)}});
  EXPECT_EQ(write.Cmd, "RoleRightLimit");
  EXPECT_EQ(ParseJson(write.Content)["state"], "成功");
  TConsoleAnswer read = c->Ask("RoleRightLimit", {{"action", 0}, {"type", 0}, {"roleid", r1}, {"companyid", 1}, {"limit", ""}});
  EXPECT_EQ(ParseJson(read.Content), limits);
  // One row per limit: a third would mean that the quoted text had been read as SQL.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_limit"), 2);
}

TEST_F(RolesViewsPortalE2E, TwoConsolesNumberTheirViewsApart) {
  Start();
  auto c1 = Console("admin", "secret", 0), c2 = Console("admin", "secret", 0);
  // The consoles' login calls: each numbers from its answer + 51 on.
  const int32_t r1 = JsonInt(c1->Ask("GetID", {{"typeid", 4}, {"value", 0}}).Heads, "result");
  const int32_t r2 = JsonInt(c2->Ask("GetID", {{"typeid", 4}, {"value", 0}}).Heads, "result");
  ASSERT_GT(r1, 1000000000);
  // With r1 = 1000000001 the first block ends at 1000010051. The next answer is then at least
  // 1000010052, so the second block begins at 1000010103 or later.
  EXPECT_GE(r2, r1 + 10051);  // [r1 + 51, r1 + 10050] and [r2 + 51, r2 + 10050] never meet
  // Builds a view of label nodes directly under the root, with ids counted up from first. Tag 1
  // adds the view and tag 2 replaces it.
  auto view = [](int tag, int32_t vid, int32_t first, int nodes, const std::string& name) {
    TJson depts = NewJsonArray();
    for (int i = 0; i < nodes; ++i)
      depts.push_back({{"vid", first + i}, {"pid", 0}, {"ty", -3}, {"vn", "n" + std::to_string(i)}, {"cid", 1}, {"sort", i + 1}});
    return TJson{{"tag", tag}, {"vid", vid}, {"n", name}, {"desc", ""}, {"cid", 1}, {"right", 0}, {"depts", depts}};
  };
  const int32_t v1 = r1 + 51, v2 = r2 + 51;
  EXPECT_EQ(c1->Ask("viewhandle", {{"json", Json(view(1, v1, v1 + 1, 3, "one"))}}).Result(), "成功");
  // The view itself has v1 and its three nodes v1 + 1 to v1 + 3, so this is the highest id used.
  c1->Ask("GetID", {{"typeid", 4}, {"value", v1 + 3}});  // the console reports the ids it used
  EXPECT_EQ(c2->Ask("viewhandle", {{"json", Json(view(1, v2, v2 + 1, 2, "two"))}}).Result(), "成功");
  // A taken id is refused and the view that has it stays as it was.
  EXPECT_EQ(c2->Ask("viewhandle", {{"json", Json(view(1, v1, v2 + 5, 1, "clash"))}}).Result(), "视图ID已存在");
  TJson info = ParseJson(c1->Ask("viewinfo", {{"viewid", v1}}).Body());
  // The refused request had one node, also called n0, so the count of three is what tells the two
  // views apart.
  ASSERT_EQ(info["refs"].size(), 3u);
  EXPECT_EQ(info["refs"][0]["caption"], "n0");
  // An edit with fewer nodes, then a delete.
  EXPECT_EQ(c1->Ask("viewhandle", {{"json", Json(view(2, v1, v1 + 1, 1, "one"))}}).Result(), "成功");
  EXPECT_EQ(ParseJson(c1->Ask("viewinfo", {{"viewid", v1}}).Body())["refs"].size(), 1u);
  EXPECT_EQ(c1->Ask("viewhandle", {{"json", Json({{"tag", 3}, {"vid", v1}, {"n", "one"}})}}).Result(), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(v1)), 0);
  // The other console's view keeps both nodes: neither the edit nor the delete of v1 touched it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(v2)), 2);
  EXPECT_EQ(ParseJson(c1->Ask("viewlist", {{"eid", 1}}).Body())["views"].size(), 1u);
}

TEST_F(RolesViewsPortalE2E, AViewOfThousandsOfNodesTravelsInItsHead) {
  Start();
  auto c = Console("admin", "secret", 0);
  // The view takes the first id of this console's block and its 8000 nodes the ones after it,
  // which stays inside the block of 10000.
  const int32_t vid = JsonInt(c->Ask("GetID", {{"typeid", 4}, {"value", 0}}).Heads, "result") + 51;
  TJson depts = NewJsonArray();
  for (int i = 0; i < 8000; ++i)
    depts.push_back(
        {{"vid", vid + 1 + i}, {"pid", 0}, {"ty", -3}, {"vn", "节点" + std::to_string(i)}, {"cid", 1}, {"sort", i + 1}});
  const std::string json =
      Json({{"tag", 1}, {"vid", vid}, {"n", "big"}, {"desc", ""}, {"cid", 1}, {"right", 0}, {"depts", depts}});
  // A node takes nearly 80 characters, 12 of them for two escaped Chinese characters, so 8000
  // nodes come to about 630000.
  ASSERT_GT(json.size(), 600000u);  // past the default heads line
  EXPECT_EQ(c->Ask("viewhandle", {{"json", json}}).Result(), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_ref WHERE viewid = " + std::to_string(vid)), 8000);
  // Other commands keep the default line: the connection is closed.
  auto other = Console("admin", "secret", 0);
  // Slightly longer than the request accepted above, yet refused, because the larger allowance
  // does not extend to viewlist. It has a connection of its own since that one gets closed.
  EXPECT_FALSE(other->Ask("viewlist", {{"eid", 1}, {"pad", std::string(700000, 'x')}}).Ok);
}

TEST_F(RolesViewsPortalE2E, TheCompanyRuleInEveryForm) {
  Start();
  auto c = Console("admin", "secret", 0), b = Console("boss", "bpw", 2);
  const std::string ra = c->Ask("setrole", {{"json", Json({{"tag", 1}, {"caption", "a"}, {"companyid", 1}})}}).Result();
  // E, N, J and S forms of the refusal.
  EXPECT_EQ(b->Ask("GetMuitiDomainEx", TJson::object()).Result(), kNoRight);
  // Only the role id ties this delete to company 1, as the request does not name that company.
  TConsoleAnswer n = b->Ask("setrole", {{"json", Json({{"tag", 3}, {"roleid", ra}})}, {"eid", 0}});
  EXPECT_EQ(n.Cmd, "");
  EXPECT_EQ(n.Result(), kNoRight);
  TConsoleAnswer j = b->Ask("RoleRightLimit", {{"action", 0}, {"roleid", ra}, {"companyid", 1}});
  EXPECT_EQ(j.Cmd, "RoleRightLimit");
  EXPECT_EQ(j.Result(), kNoRight);
  TConsoleAnswer s = b->Ask("getrole", {{"id", "1"}, {"eid", 0}});
  EXPECT_EQ(s.ResponseNo(), -1);
  // This form carries no refusal text, so ResponseNo alone tells the console.
  EXPECT_FALSE(s.Heads.contains("result"));
  // The role of company 1 is still there after the refused delete.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role"), 1);
  // A missing login says so; the shared catalogue is served to every company.
  TConsoleClient anon(server->port);
  TConsoleAnswer none = anon.Ask("getright", {{"id", "0"}});
  EXPECT_EQ(none.ResponseNo(), -1);
  EXPECT_EQ(none.Result(), "未登录");
  // SetUp stored this right with company 0, and the manager of company 2 still receives it.
  EXPECT_EQ(ParseJson(b->Ask("getright", {{"id", "0"}, {"eid", 2}}).Body())["right"][0]["caption"], "files");

  // A user in two companies.
  auto dept = [&](int eid, const std::string& name) {
    return c->Ask("DepartmentAdd", {{"eid", std::to_string(eid)}, {"name", name}, {"superdept", ""}}).Result();
  };
  const std::string d1 = dept(1, "d1"), d1b = dept(1, "d1b"), d2 = dept(2, "d2");
  const std::string u =
      c->Ask("EmployeeAdd", {{"eid", "1"}, {"username", "u"}, {"password", MD5String("x")}, {"dept", d1}}).Result();
  ASSERT_TRUE(IsDecimalText(u)) << u;
  // Adds a membership in company 2 and keeps the one in company 1, so the deletes below have a row
  // to spare.
  EXPECT_EQ(c->Ask("EmpInDepts", {{"eid", "2"}, {"tag", "1"}, {"dept", d2}, {"userid", u}}).Result(), "成功");
  const std::string rb =
      b->Ask("setrole", {{"json", Json({{"tag", 1}, {"caption", "b"}, {"companyid", 2}})}, {"eid", 0}}).Result();
  // The client is a parameter so that the same request can go out under either login. Tag 1 adds
  // the user to the role and tag 3 removes.
  auto members = [&](TConsoleClient& who, const std::string& r, int eid, int tag, int dtag) {
    return who
        .Ask("setemp_role",
             {{"json", Json({{"user", {{{"u", u}}}}, {"tag", tag}, {"roleid", r}, {"companyid", eid}, {"dtag", dtag}})}})
        .Result();
  };
  EXPECT_EQ(members(*c, ra, 1, 1, 0), "成功");
  EXPECT_EQ(members(*b, rb, 2, 1, 0), "成功");
  // "dtag" 2 from company 2's manager: only company 2's role rows go.
  EXPECT_EQ(members(*b, rb, 2, 3, 2), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u + " AND companyid = 1"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u + " AND companyid = 2"), 0);
  // The list delete from company 2's manager: company 1 keeps the user.
  EXPECT_EQ(members(*b, rb, 2, 1, 0), "成功");
  EXPECT_EQ(b->Ask("DeptEmpByUserListDelete", {{"eid", "2"}, {"userlist", u}}).Result(), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + u + " AND companyid = 2"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + u + " AND companyid = 1"), 1);
  // The role row of company 2, added again just before, went with the membership. The one left
  // belongs to company 1.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u), 1);
  // The account itself stays, since the user is still a member of company 1.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + u), 1);
  // A move into a department that holds the user already leaves one membership.
  EXPECT_EQ(c->Ask("EmpInDepts", {{"eid", "1"}, {"tag", "1"}, {"dept", d1b}, {"userid", u}}).Result(), "成功");
  // The user is in both d1 and d1b at this point, so merely renaming the department in the d1 row
  // would leave two rows for d1b.
  EXPECT_EQ(
      c->Ask("EmpInDepts", {{"eid", "1"}, {"tag", "3"}, {"dept", d1}, {"userid", u}, {"newdept", d1b}, {"neweid", "1"}}).Result(),
      "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + u), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE userid = " + u + " AND deptid = '" + d1b + "'"), 1);
}

TEST_F(RolesViewsPortalE2E, PortalEntriesWithTheirPictures) {
  Start();
  auto c = Console("admin", "secret", 0);
  // Sends the entry as JSON in the heads and the picture zipped as content. Without a picture the
  // content is empty.
  auto set = [&](const TJson& web, const std::string& picture = {}) {
    return ParseJson(c->Ask("SetIntegrageteInfo", {{"web", Json(web)}}, picture.empty() ? "" : ZipBytes(picture)).Result());
  };
  auto img = [&](const std::string& name) { return server->program.File("data/webimg/" + name); };
  TJson added = set({{"tag", 1}, {"caption", "OA"}, {"url", "http://oa"}, {"eid", 0}, {"styleid", 0}}, "BM-one");
  ASSERT_EQ(added["result"], "成功");
  const std::string g = added["guid"];
  // The request gave no picture name, so the file is named after the guid that the server
  // returned.
  EXPECT_EQ(LoadTextFileUtf8(img(g + ".bmp")), "BM-one");
  TJson list = ParseJson(c->Ask("GetIntegragePic", {{"web", Json({{"eid", 0}, {"deptid", ""}})}}).Body());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["url"], "http://oa");
  EXPECT_EQ(c->Ask("GetIntegragePicFile", {{"web", Json({{"picname", g + ".bmp"}})}}).Body(), "BM-one");

  // A name outside the picture folder is refused and no file is touched.
  const std::string dbIni = LoadTextFileUtf8(server->program.File("db.ini"));
  EXPECT_EQ(
      set({{"tag", 2}, {"guid", g}, {"caption", "x"}, {"picname", "../db.ini"}, {"oldpicname", g + ".bmp"}}, "evil")["result"],
      "图片名称无效");
  TConsoleAnswer read = c->Ask("GetIntegragePicFile", {{"web", Json({{"picname", "../db.ini"}})}});
  // Reading a refused name gives 200 with empty content, unlike the change above, which answers
  // with a text.
  EXPECT_EQ(read.ResponseNo(), 200);
  EXPECT_EQ(read.Content, "");
  EXPECT_EQ(LoadTextFileUtf8(server->program.File("db.ini")), dbIni);
  // The refused change named this file as the old picture, so it must not have been removed on the
  // way.
  EXPECT_TRUE(std::filesystem::exists(img(g + ".bmp")));

  // A change with a new picture replaces the old file; a delete removes the entry's file.
  EXPECT_EQ(
      set({{"tag", 2}, {"guid", g}, {"caption", "OA2"}, {"picname", "{n}.bmp"}, {"oldpicname", g + ".bmp"}}, "BM-two")["result"],
      "成功");
  EXPECT_EQ(LoadTextFileUtf8(img("{n}.bmp")), "BM-two");
  EXPECT_FALSE(std::filesystem::exists(img(g + ".bmp")));
  EXPECT_EQ(set({{"tag", 3}, {"guid", g}, {"picname", "{n}.bmp"}})["result"], "成功");
  EXPECT_FALSE(std::filesystem::exists(img("{n}.bmp")));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate"), 0);
}

TEST_F(RolesViewsPortalE2E, MessageRecordPagesAndTheirCount) {
  std::string rows;
  for (int i = 1; i <= 80; ++i) {
    // 65 records of m@x (as sender or receiver, messagetype 0), and some that do not count.
    const bool mine = i <= 65, typed = i > 75;
    // Up to 65, odd rows are sent by m@x (33) and even rows received (32). Rows 66 to 75 concern
    // other addresses, and rows 76 to 80 reach m@x but have messagetype 1. Ids go up in threes, so
    // paging cannot count on consecutive ids.
    rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(i * 3) + ", '" + (mine && i % 2 ? "m@x" : "o@x") +
            "', 'c" + std::to_string(i) + "', '2024-05-01 10:00:00', " + (typed ? "1" : "0") + ", '" +
            (mine && i % 2 == 0 ? "m@x" : (typed ? "m@x" : "p@x")) + "')";
  }
  RunTestSql(kDb,
             "INSERT INTO msn (id, messagemail, messagecontent, messagedatetime, messagetype, RecMail) VALUES " + rows + ";");
  Start();
  auto c = Console("admin", "secret", 0);
  EXPECT_EQ(c->Ask("GetMsnRecCount", {{"json", Json({{"tag", 0}, {"mail", "m@x"}, {"msgtype", 0}})}}).Heads["result"], 65);
  std::set<std::string> seen;
  std::vector<size_t> sizes;
  for (int p = 1; p <= 4; ++p) {
    TJson page = ParseJson(c->Ask("GetMsnRecrode", {{"json", Json({{"mail", "m@x"}, {"page", p}})}}).Body());
    sizes.push_back(page.size());
    for (const auto& r : page) {
      // The insert reports false for an id already seen, which catches a record that appears on
      // two pages.
      EXPECT_TRUE(seen.insert(r["id"].get<std::string>()).second) << r["id"];
      EXPECT_EQ(r["messagetype"], "0");
      EXPECT_TRUE(r.contains("RecMail"));
    }
  }
  // 65 records at 30 a page give 30, 30 and 5, and a page past the end is empty.
  EXPECT_EQ(sizes, (std::vector<size_t>{30, 30, 5, 0}));
  EXPECT_EQ(seen.size(), 65u);
}

TEST_F(RolesViewsPortalE2E, UserFriendInitBesideAnotherWriter) {
  std::string rows;
  for (int i = 1; i <= 40; ++i)
    rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(500 + i) + ", 'e" + std::to_string(i) + "')";
  RunTestSql(kDb, "INSERT INTO employee (userid, username) VALUES " + rows + ";");
  Start();
  // The dynamic data service's view of the same files.
  TFriendGroupFiles files(server->program.Folder() + "/");
  // User 502 already has the common contacts group with member 9, so the command must extend that
  // group and not replace it.
  ASSERT_TRUE(files.Update("502", [](TJson& g, bool) {
    g = {{{"nm", "我的常用联系人"}, {"bd", {"9"}}}};
    return true;
  }));
  auto c = Console("admin", "secret", 0);
  std::atomic<bool> done{false};
  // A plain int that the writer thread changes, so it is read only after the join.
  int written = 0;
  std::thread writer([&] {
    // Changes of one user's file while the walk runs (and at least a few).
    for (int i = 0; !done || i < 5; ++i, ++written)
      ASSERT_TRUE(files.Update("520", [i](TJson& g, bool) {
        // Each update adds a group with a name of its own, so an update lost to the other writer
        // shows up as a missing name.
        g.push_back({{"nm", "w" + std::to_string(i)}, {"bd", NewJsonArray()}});
        return true;
      }));
  });
  // Asks the server to put user 501 into the common contacts group of the other employees, here
  // 502 to 540.
  const std::string answer =
      c->Ask("DisposePubFun", {{"request", Json({{"cmd", "UserFriendInit"}, {"fuserid", "501"}})}}).Result();
  done = true;
  writer.join();
  EXPECT_EQ(answer, R"({"result":"OK"})");
  // Both writers' changes are in the file, whichever came first.
  const TJson mine = files.Load("520");
  const int common = JsonArrayIndexOf("nm", "我的常用联系人", mine);
  ASSERT_GE(common, 0);
  EXPECT_EQ(mine[common]["bd"], TJson::array({"501"}));
  // The one common group plus a group for each update: more would be a duplicate, fewer a lost
  // change.
  EXPECT_EQ(static_cast<int>(mine.size()), 1 + written);
  for (int i = 0; i < written; ++i) EXPECT_GE(JsonArrayIndexOf("nm", "w" + std::to_string(i), mine), 0) << i;
  EXPECT_EQ(files.Load("502")[0]["bd"], TJson::array({"9", "501"}));
  for (int u = 503; u <= 540; ++u) {
    // Checked by name above, because the writer's groups may come first in that file and index 0
    // need not be the common group.
    if (u == 520) continue;
    EXPECT_EQ(files.Load(std::to_string(u))[0]["bd"], TJson::array({"501"})) << u;
  }
  // The user being added does not become a contact of itself.
  EXPECT_TRUE(files.Load("501").empty());
}
