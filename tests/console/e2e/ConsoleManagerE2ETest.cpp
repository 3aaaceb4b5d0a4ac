// The console's runtime against the real `server manager` in a folder of its own, with the
// private MariaDB: the login, the load road routed by CurrProcessState, an employee added
// with its references coming back, the refusal without a token, all on one connection.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <vector>

#include "ConsoleTestUtil.h"
#include "ServerProgram.h"
#include "TestDb.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetConnector.h"
#include "console/net/NetWorkEngine.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {
constexpr const char* kDb = "console_e2e";

/// The login form's road: one task, each answer routed by the state it carried.
class TLoginRoad : public QObject {
 public:
  // The number travels in the request's session as CurrProcessState and comes back with the
  // answer, where Over switches on it. An answer sent with psOther takes no step of the road and
  // is kept for the test.
  enum TState { psLogIn = 0, psCompanies = 1, psDepartments = 2, psUsers = 3, psGetID = 4, psOther = 9 };

  TLoginRoad() : Task(new TIMHttpTask(this)) {
    QObject::connect(Task, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) { Over(p); });
  }

  // Session entries are copied in one by one and the state is written last, so a CurrProcessState
  // passed in Session would be overwritten. The packet must be complete before Request. Release
  // then gives up the creator's reference, so p is not touched afterwards.
  void Ask(const std::string& Cmd, TJson Heads, int State, TJson Session = TJson::object(), const std::string& Content = {}) {
    auto* p = new TIMPacket();
    p->SetCmd(Cmd);
    p->SetHeads(std::move(Heads));
    if (!Content.empty()) p->Content()->Write(Content);
    for (auto& [k, v] : Session.items()) p->Heads()["Request-Session"][k] = v;
    PutRequestSessionInt(p->Heads(), "CurrProcessState", State);
    Task->Request(ServerHost, ServerPort, p, 30000);
    p->Release();
  }
  // The password goes out as its MD5 text, encrypted with the console login key. SetUp stores the
  // same digest form in manager_user.
  void LogIn(const std::string& User, const std::string& Password, int Company) {
    Ask("LogIn",
        {{"CompanyID", Company},
         {"UserName", User},
         {"PassWord", EncryptString(MD5String(Password), KeyStore().Require(Keys::ConsoleLoginKeyText))}},
        psLogIn);
  }

  TIMHttpTask* Task;
  int LoginAnswers = 0;
  bool LoggedIn = false;
  std::vector<int> Companies;
  // Each value is the index of the next company, not of the one just answered, so three companies
  // give 1, 2, 3.
  std::vector<int> DepartmentRequests, UserRequests;  // CurrProcessID of each
  size_t Departments = 0, Users = 0;
  int NextID = 0;
  bool Done = false;
  // Holds a reference to each packet so the test can look at it after the callback has returned.
  std::vector<TRef<TIMPacket>> Others;
  // Counts callbacks without a packet, which is how a request that got no answer ends.
  int Nils = 0;

 private:
  static std::string Body(TIMPacket* p) { return p->Content()->ToString(); }

  // Drives the road: each answer starts the next request, so a test sends only the login and waits
  // for Done. A nil or a refused login starts nothing, and Done then stays false.
  void Over(TIMPacket* p) {
    if (!p) {
      ++Nils;
      return;
    }
    const TJson& h = p->Heads();
    switch (GetRequestSessionInt(h, "CurrProcessState")) {
      case psLogIn:
        ++LoginAnswers;
        LoggedIn = JsonInt(h, "ResponseNo") == 200;
        if (LoggedIn) Ask("GetEnterPriseInfo", {{"eid", 0}}, psCompanies);
        break;
      case psCompanies: {
        const TJson list = ParseJson(Body(p));
        if (list.contains("company"))
          for (const auto& c : list["company"]) Companies.push_back(JsonInt(c, "id"));
        // Without this exit AskDepartments(0) would index an empty vector.
        if (Companies.empty()) {
          Done = true;  // nothing to load: the test sees no companies
          break;
        }
        AskDepartments(0);
        break;
      }
      case psDepartments: {
        const TJson list = ParseJson(Body(p));
        Departments += list.is_array() ? list.size() : 0;
        // The session brings back the position to go on from, so no counter is kept here. With
        // three companies, 1 and 2 ask for the departments at those indexes, and 3 is past the end
        // and starts the users at index 0.
        const int next = GetRequestSessionInt(h, "CurrProcessID");
        DepartmentRequests.push_back(next);
        if (next < static_cast<int>(Companies.size()))
          AskDepartments(next);
        else
          AskUsers(0);
        break;
      }
      case psUsers: {
        const TJson list = ParseJson(Body(p));
        Users += list.is_array() ? list.size() : 0;
        const int next = GetRequestSessionInt(h, "CurrProcessID");
        UserRequests.push_back(next);
        // The same walk as for departments; after the last company the road asks for the ID, its
        // final step.
        if (next < static_cast<int>(Companies.size()))
          AskUsers(next);
        else
          Ask("GetID", {{"typeid", 4}, {"value", 0}}, psGetID);
        break;
      }
      case psGetID:
        // The 50 is added to the server's number: a result of 101 gives 151, the smallest value
        // that passes the test's check.
        NextID = JsonInt(h, "result") + 50;
        Done = true;
        break;
      default:
        Others.push_back(TRef<TIMPacket>::Share(p));
    }
  }
  // Index must be below Companies.size(); the callers check that. The session carries Index + 1,
  // so the answer names the next company.
  void AskDepartments(size_t Index) {
    const int eid = Companies[Index];
    Ask("GetDepartmentInfoStream", {{"eid", std::to_string(eid)}}, psDepartments,
        {{"CurrEidID", eid}, {"CurrProcessID", static_cast<int>(Index) + 1}});
  }
  void AskUsers(size_t Index) {
    const int eid = Companies[Index];
    Ask("getusersStream", {{"eid", eid}, {"dept", ""}}, psUsers,
        {{"CurrEidID", eid}, {"CurrProcessID", static_cast<int>(Index) + 1}});
  }
};

// Each test gets a fresh database, a server process of its own and a console runtime. Requests go
// to the port drawn in SetUp.
class ConsoleManagerE2E : public ::testing::Test {
 protected:
  // Keys, database and both ini files must be in place before Start, since the server is launched
  // against them.
  void SetUp() override {
    keys = InstallTestKeys(keysDir.path());
    CreateTestDatabase(kDb);
    // Companies A and B have two and one departments, and two and one employees; C has none, so
    // the road also passes an empty company. Both totals are therefore 3.
    RunTestSql(
        kDb,
        "INSERT INTO company (companyid, caption) VALUES (1, 'A'), (2, 'B'), (3, 'C');"
        "UPDATE global_value SET KeyValue = 100 WHERE typeid IN (1, 3, 4);"
        "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES "
        "('11', '0', 1, 'a1', 1), ('12', '11', 1, 'a2', 2), ('21', '0', 2, 'b1', 1);"
        "INSERT INTO employee (userid, username, password, realname) VALUES "
        "(51, 'u1', '', 'one'), (52, 'u2', '', 'two'), (53, 'u3', '', 'three');"
        "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (51, '11', 1, 0), (52, '12', 1, 0), (53, '21', 2, 0);"
        "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
            MD5String("secret") + "', 0);");
    program = std::make_unique<TServerProgram>(ORV_MANAGER_SERVER, ORV_TESSALOY_LIBRARY, keys);
    WriteTestDbIni(program->File("db.ini"), kDb);
    port = FreeTcpPort();
    program->WriteFile("config.ini", "[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(port) + "\n");
    program->Start("manager");
    ASSERT_TRUE(program->WaitStarted()) << program->Log();
  }
  // The runtime goes first, while the server still runs, and the live counts are checked only
  // after both are gone.
  void TearDown() override {
    rt.reset();
    if (program) program->Stop();
    ExpectNothingLive();
  }

  TempDir keysDir;
  std::string keys;
  std::unique_ptr<TServerProgram> program;
  int port = 0;
  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(TestSettings(), false);
};

TEST_F(ConsoleManagerE2E, LoginLoadRoadAndEmployeeAddOnOneConnection) {
  ServerHost = "127.0.0.1";
  ServerPort = port;
  TLoginRoad road;

  // Before any login the server refuses in the command's own form.
  road.Ask("GetID", {{"typeid", 1}}, TLoginRoad::psOther);
  ASSERT_TRUE(WaitForEvents([&] { return road.Others.size() == 1; }));
  EXPECT_EQ(road.Others[0]->Cmd(), "GetID");
  EXPECT_EQ(JsonText(road.Others[0]->Heads(), "result"), "未登录");

  road.LogIn("admin", "wrong", 0);
  ASSERT_TRUE(WaitForEvents([&] { return road.LoginAnswers == 1; }));
  EXPECT_FALSE(road.LoggedIn);
  // A refused login must leave the global token empty.
  EXPECT_EQ(AdminToken, "");

  road.LogIn("admin", "secret", 0);
  // A nil also ends the wait, so a lost request fails the test at once instead of after a minute.
  ASSERT_TRUE(WaitForEvents([&] { return road.Done || road.Nils > 0; }, 60000)) << program->Log();
  EXPECT_EQ(road.Nils, 0);
  EXPECT_TRUE(road.LoggedIn);
  EXPECT_EQ(AdminToken.size(), 32u);
  EXPECT_EQ(road.Companies, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(road.DepartmentRequests, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(road.UserRequests, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(road.Departments, 3u);
  EXPECT_EQ(road.Users, 3u);
  EXPECT_GT(road.NextID, 100 + 50);

  // DeptRef goes as text and UserRef as a number; both must come back unchanged in the answer's
  // session.
  road.Ask("EmployeeAdd",
           {{"eid", "1"}, {"username", "zhao"}, {"realname", "赵"}, {"password", MD5String("pw")}, {"dept", "11,12"}},
           TLoginRoad::psOther, {{"DeptRef", "12"}, {"UserRef", 4242}});
  ASSERT_TRUE(WaitForEvents([&] { return road.Others.size() == 2; }));
  TIMPacket* added = road.Others[1].get();
  EXPECT_TRUE(IsDecimalText(JsonText(added->Heads(), "result"))) << JsonText(added->Heads(), "result");
  EXPECT_EQ(JsonText(added->Heads()["Request-Session"], "DeptRef"), "12");
  EXPECT_EQ(GetRequestSessionInt(added->Heads(), "UserRef"), 4242);

  // The refused request, both logins, the road and the employee all went over a single connect.
  EXPECT_EQ(rt->Engine().Connector().ConnectCount(), 1u);
  // Drops the packets, so `added` must not be used from here on.
  road.Others.clear();
  const std::string log = program->Log();
  EXPECT_EQ(log.find(AdminToken), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(ConsoleManagerE2E, ARequestWhoseConnectionTheManagerClosesEndsAtOnce) {
  ServerHost = "127.0.0.1";
  ServerPort = port;
  TLoginRoad road;
  // A heads line over the manager's limit closes the connection: on a new connection and on
  // a pooled one, the request's nil comes with the close, not with its 30 s time-out.
  for (const bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pooled" : "new");
    road.Others.clear();
    road.Nils = 0;
    // This answered request leaves a connection in the pool for the oversized one to use.
    if (pooled) {
      road.Ask("GetID", {{"typeid", 1}}, TLoginRoad::psOther);
      ASSERT_TRUE(WaitForEvents([&] { return road.Others.size() == 1; }));
    }
    road.Ask("GetID", {{"typeid", 1}, {"Pad", std::string(600 * 1024, 'p')}}, TLoginRoad::psOther);
    // In the pooled round Others already holds the first answer, so only a second one would count
    // as an unexpected reply.
    ASSERT_TRUE(WaitForEvents([&] { return road.Nils > 0 || road.Others.size() > (pooled ? 1u : 0u); }, 15000)) << program->Log();
    EXPECT_EQ(road.Nils, 1);
  }
  // Content over the bound before login: the manager closes after the heads.
  road.Nils = 0;
  road.Others.clear();
  road.Ask("GetID", {{"typeid", 1}}, TLoginRoad::psOther, TJson::object(), std::string(2 << 20, 'c'));
  ASSERT_TRUE(WaitForEvents([&] { return road.Nils > 0 || !road.Others.empty(); }, 15000)) << program->Log();
  EXPECT_EQ(road.Nils, 1);
  // Logged in, a view's heads line over its own, larger limit.
  road.LogIn("admin", "secret", 0);
  // Nils is still 1 from the request before, so only a second nil means that this login failed.
  ASSERT_TRUE(WaitForEvents([&] { return road.Done || road.Nils > 1; }, 60000)) << program->Log();
  ASSERT_TRUE(road.LoggedIn);
  road.Others.clear();
  road.Nils = 0;
  road.Ask("viewhandle", {{"Pad", std::string(5 << 20, 'v')}}, TLoginRoad::psOther);
  ASSERT_TRUE(WaitForEvents([&] { return road.Nils > 0 || !road.Others.empty(); }, 15000)) << program->Log();
  EXPECT_EQ(road.Nils, 1);
  // The close ended only that connection: the next request is answered again.
  road.Ask("GetID", {{"typeid", 1}}, TLoginRoad::psOther);
  ASSERT_TRUE(WaitForEvents([&] { return road.Others.size() == 1; }));
  EXPECT_EQ(road.Others[0]->Cmd(), "GetID");
  road.Others.clear();
}

}  // namespace
