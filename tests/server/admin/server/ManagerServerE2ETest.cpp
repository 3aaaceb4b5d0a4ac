// `server manager` in a folder of its own against the private MariaDB, spoken to as the
// console speaks: text packets over TCP.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ConsoleClient.h"
#include "FreePort.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

namespace {
// Starts the server program on a fresh database and checks its answers to console commands sent
// over TCP. SetUp installs the keys and fills the tables before a TManagerServer is built, because
// that constructor already starts the program and waits for it. A test then opens a TConsoleClient
// on the server's port, logs in and keeps the returned token in the client for its later requests.
// Servers built in one test have separate folders and ports but share the database.
constexpr const char* kDb = "admin_e2e";

/// `server manager` in a folder of its own, with the test mail plugin beside it.
class TManagerServer {
 public:
  explicit TManagerServer(const std::string& keys) : program(ORV_MANAGER_SERVER, ORV_TESSALOY_LIBRARY, keys) {
    program.CopyIn(ORV_TEST_MAIL_PLUGIN, "winmail_plugin.so");
    WriteTestDbIni(program.File("db.ini"), kDb);
    // Chosen before the program starts, as config.ini has to name it.
    port = FreeTcpPort();
    program.WriteFile("config.ini", "[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(port) + "\n");
    program.Start("manager");
    // A constructor cannot hold a fatal assertion, so the outcome is kept for the test to check.
    started = program.WaitStarted();
  }
  std::string Log() const { return program.Log(); }
  // The plugin writes beside itself, and it was copied into the program's folder.
  std::string MailCalls() const { return LoadTextFileUtf8(program.File("mail_calls.txt")); }
  TServerProgram program;
  int port = 0;
  bool started = false;
};

class ManagerServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = InstallTestKeys(keysDir.path());
    CreateTestDatabase(kDb);
    // Both counters stand at 100, so the first id of type 1 or 3 is 101. Passwords are stored as
    // MD5 text. The admin account has company 0 and boss has company 2.
    RunTestSql(kDb,
               "INSERT INTO company (companyid, caption) VALUES (1, 'A'), (2, 'B');"
               "UPDATE global_value SET KeyValue = 100 WHERE typeid IN (1, 3);"
               "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
                   MD5String("secret") + "', 0), ('boss', '" + MD5String("bpw") + "', 2);");
  }
  static TJson Login(const std::string& user, const std::string& pw, int company) {
    return TConsoleClient::LogInHeads(user, pw, company);
  }
  TempDir keysDir;
  std::string keys;
};
}  // namespace

TEST_F(ManagerServerE2E, ConsoleRoad) {
  TManagerServer server(keys);
  ASSERT_TRUE(server.started) << server.Log();
  TConsoleClient c(server.port);
  ASSERT_TRUE(c.Connected());

  // A refused login leaves the connection open: the next requests use the same one.
  EXPECT_EQ(c.Ask("LogIn", Login("admin", "wrong", 0)).ResponseNo(), -1);
  EXPECT_EQ(c.Ask("GetID", {{"typeid", 1}}).Result(), "未登录");
  EXPECT_EQ(c.Ask("GetID", {{"typeid", 1}, {"Token", "F00D"}}).Result(), "未登录");
  TConsoleAnswer in = c.Ask("LogIn", Login("admin", "secret", 0));
  ASSERT_EQ(in.ResponseNo(), 200);
  c.Token = JsonText(in.Heads, "Token");
  ASSERT_EQ(c.Token.size(), 32u);

  // Another company's manager, on its own connection.
  TConsoleClient b(server.port);
  TConsoleAnswer bin = b.Ask("LogIn", Login("boss", "bpw", 2));
  b.Token = JsonText(bin.Heads, "Token");
  EXPECT_EQ(b.Ask("EnterPriseEdit", {{"eid", 1}, {"name", "x"}}).Result(), "无权操作其他公司的数据");

  TConsoleAnswer id = c.Ask("GetID", {{"typeid", 1}});
  EXPECT_EQ(id.Cmd, "GetID");
  EXPECT_EQ(id.Heads["result"], 101);

  // The organisation: departments on three levels, one user in two of them.
  auto dept = [&](const std::string& name, const std::string& parent) {
    return c.Ask("DepartmentAdd", {{"eid", "1"}, {"name", name}, {"superdept", parent}}).Result();
  };
  // Each answer is the new department's id, passed on as the parent of the next. The tree is d1
  // over d2 and d4, with d3 under d2.
  const std::string d1 = dept("d1", ""), d2 = dept("d2", d1), d3 = dept("d3", d2), d4 = dept("d4", d1);
  EXPECT_EQ(c.Ask("EmpUserNameCheck", {{"eid", "1"}, {"username", "zhao"}}).Heads["result"], false);
  // The password travels twice, as MD5 text and as Base64 of the plain text. The mail call checked
  // below needs the plain form, which cannot be recovered from the MD5.
  TConsoleAnswer add = c.Ask("EmployeeAdd", {{"eid", "1"},
                                             {"username", "zhao"},
                                             {"realname", "赵"},
                                             {"password", MD5String("mailpw1")},
                                             {"ps", Base64Encode("mailpw1")},
                                             {"dept", d2 + "," + d3},
                                             {"Request-Session", {{"CurrProcessState", "3"}}}});
  ASSERT_TRUE(IsDecimalText(add.Result())) << add.Result();
  // Request heads come back in the answer, as the session value on the next line shows, but the
  // password must be left out.
  EXPECT_FALSE(add.Heads.contains("password"));
  EXPECT_EQ(add.Heads["Request-Session"]["CurrProcessState"], "3");
  EXPECT_NE(c.Ask("EmployeeAdd", {{"eid", "1"}, {"username", "zhao"}, {"password", "x"}, {"dept", d1}}).Result().find("重复"),
            std::string::npos);
  EXPECT_EQ(c.Ask("EmpUserNameCheck", {{"eid", "1"}, {"username", "zhao"}}).Heads["result"], true);
  EXPECT_NE(server.MailCalls().find("<password>mailpw1</password>"), std::string::npos);

  // Sort, move and delete on three levels.
  EXPECT_EQ(c.Ask("DepartmentSort", {{"eid", "1"}, {"superdept", d1}, {"deptlist", d4 + "," + d2}, {"tag", 0}}).Result(), "成功");
  // d3 lies under d1 by way of d2, so putting d1 beneath it would close a loop.
  EXPECT_EQ(c.Ask("DepartmentEdit", {{"eid", "1"}, {"dept", d1}, {"superdept", d3}}).Result(),
            "上级部门不能是本部门或其下级部门");
  // d4 is not below d3, so this move is allowed and leaves d1 over d2 and d4, with d3 now under
  // d4.
  EXPECT_EQ(c.Ask("DepartmentEdit", {{"eid", "1"}, {"dept", d3}, {"superdept", d4}}).Result(), "成功");

  // The console's load road.
  TConsoleAnswer companies = c.Ask("GetEnterPriseInfo", {{"eid", 0}});
  EXPECT_EQ(companies.Body(), R"({"company":[{"id":1,"cn":"A"},{"id":2,"cn":"B"}]})");
  TConsoleAnswer depts = c.Ask("GetDepartmentInfoStream", {{"eid", "1"}});
  TJson list = ParseJson(depts.Body());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["deptid"], d1);
  // A company without departments gives empty content, whereas an empty user list is the text []
  // as seen at the end of this test.
  EXPECT_EQ(c.Ask("GetDepartmentInfoStream", {{"eid", "2"}}).Content, "");
  TJson users = ParseJson(c.Ask("getusersStream", {{"eid", 1}}).Body());
  // The user belongs to two departments but must be listed once.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["rm"], "赵");

  // An unknown command gets no answer and the connection goes on serving.
  ASSERT_TRUE(c.Send("NoSuchCommand", TJson::object()));
  // The four departments took 101 to 104 from the counter that stood at 100. Getting 105 here also
  // shows that no answer to the unknown command was waiting ahead of it.
  EXPECT_EQ(c.Ask("GetID", {{"typeid", 3}}).Heads["result"], 105);
  // Removing the top department takes its subtree and the user inside it, which the two empty
  // lists below confirm.
  EXPECT_EQ(c.Ask("DepartMentDelete", {{"eid", "1"}, {"dept", d1}, {"tag", "1"}}).Result(), "成功");
  EXPECT_EQ(c.Ask("GetDepartmentInfoStream", {{"eid", "1"}}).Content, "");
  EXPECT_EQ(c.Ask("getusersStream", {{"eid", 1}}).Body(), "[]");

  const std::string log = server.Log();
  EXPECT_NE(log.find("后台管理数据服务器运行成功！"), std::string::npos);
  // The log may hold neither the plain password nor its MD5 text.
  EXPECT_EQ(log.find("mailpw1"), std::string::npos);
  EXPECT_EQ(log.find(MD5String("mailpw1")), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(ManagerServerE2E, OversizedContentClosesOnlyThatConnection) {
  TManagerServer server(keys);
  TConsoleClient good(server.port), over(server.port);
  good.Token = JsonText(good.Ask("LogIn", Login("admin", "secret", 0)).Heads, "Token");
  // A declared length above 16 MiB closes the connection without reading the content.
  over.TWireSocket::Send("GetID 20000000\r\n{}\r\n");
  // 20000000 is above 16777216 and none of the announced bytes were sent, so the close follows
  // from the length line alone.
  EXPECT_FALSE(over.Read().Ok);
  EXPECT_EQ(good.Ask("GetID", {{"typeid", 1}}).Heads["result"], 101);
}

TEST_F(ManagerServerE2E, TwoServersNeverHandOutOneIdTwice) {
  // Two programs on one database: only the counter stored there can keep their ids apart.
  TManagerServer one(keys), two(keys);
  // Sized before the threads start, so each thread appends to its own element and no lock is
  // needed.
  std::vector<std::vector<int>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TConsoleClient c((t % 2 ? two : one).port);
      c.Token = JsonText(c.Ask("LogIn", Login("admin", "secret", 0)).Heads, "Token");
      // An answer without a number becomes -1, which the check against 100 below catches.
      for (int i = 0; i < 40; ++i) got[t].push_back(JsonInt(c.Ask("GetID", {{"typeid", 1}}).Heads, "result", -1));
    });
  }
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (auto& v : got)
    for (int id : v) {
      EXPECT_GT(id, 100);
      all.insert(id);
    }
  // 8 threads with 40 ids each make 320, and a repeated id would leave the set smaller.
  EXPECT_EQ(all.size(), 320u);
}

TEST_F(ManagerServerE2E, ClientTreesAnswerWithAToken) {
  RunTestSql(kDb,
             "INSERT INTO employee (userid, username, realname) VALUES (501, 'w', '王');"
             "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (501, 'x1', 1, 1), (502, 'x1', 1, 2);");
  TManagerServer server(keys);
  ASSERT_TRUE(server.started) << server.Log();
  TConsoleClient c(server.port);
  EXPECT_EQ(c.Ask("GetViewsDetail", {{"viewid", "1"}}).ResponseNo(), -1);  // no token
  ASSERT_EQ(c.LogIn("admin", "secret", 0).ResponseNo(), 200);
  TConsoleAnswer view = c.Ask("GetViewsDetail", {{"viewid", "404"}});
  EXPECT_EQ(view.Cmd, "Response");
  EXPECT_EQ(view.ResponseNo(), 200);
  // An unknown view id is answered with empty lists and 200, not with an error.
  EXPECT_EQ(view.Body(), R"({"rights":[],"nodes":[]})");
  TConsoleAnswer members = c.Ask("GetDeptEmployee", {{"viewid", "0"}, {"eid", "1"}, {"dept", "x1"}});
  EXPECT_EQ(members.Cmd, "GetDeptEmployee");
  // User 502 has a department row but no employee row and is still listed, with an empty name.
  EXPECT_EQ(members.Result(), R"({"employee":[{"id":501,"nm":"\u738b"},{"id":502,"nm":""}]})");
}
