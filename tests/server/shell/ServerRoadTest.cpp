// The client's road through the real `server` program: one process running every built server
// (router, login service with libTessaloy.so on the private MariaDB, main IM server, administration
// data server) and a second process running only a main IM server on the same router.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FreePort.h"
#include "ImClient.h"
#include "RouterRig.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "packet/IMHeads.h"

namespace {
constexpr const char* kDb = "server_road";

/// `server [Arg]` in a folder of its own against the private MariaDB, stopped with SIGTERM at the end.
std::unique_ptr<TServerProgram> StartServer(const std::string& Keys, const std::string& Arg, const std::string& Config) {
  auto p = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, Keys);
  p->WriteFile("config.ini", Config);
  WriteTestDbIni(p->File("db.ini"), kDb);
  p->Start(Arg);
  return p;
}

std::string Config(int Router, int Im, int Presence, int Manager) {
  return "[router]\nport=" + std::to_string(Router) + "\n[imserver]\nip=127.0.0.1\nport=" + std::to_string(Im) +
         "\n[PresenceServer]\nport=" + std::to_string(Presence) +
         "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
         "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(Manager) +
         "\n[DataServer]\nport=" + std::to_string(FreeTcpPort()) + "\n" + FileServicesConfig();
}

std::unique_ptr<TImClient> LoggedIn(int Port, const std::string& User, const std::string& Password) {
  auto c = TImClient::Connect(Port);
  if (!c || c->Login(User, Password) <= 0 || c->Register() != 0) return nullptr;
  return c;
}
}  // namespace

TEST(ServerRoad, TheClientRoadThroughTheServerProgram) {
  TempDir keysDir;
  const std::string keys = InstallTestKeys(keysDir.path());
  CreateTestDatabase(kDb);
  RunTestSql(kDb,
             "INSERT INTO employee (userid, username, password, realname) VALUES "
             "(1001, 'alice', '" +
                 MD5String("alice-pw") +
                 "', 'Alice'), "
                 "(1002, 'bob', '" +
                 MD5String("bob-pw") +
                 "', 'Bob'), "
                 "(1003, 'carol', '" +
                 MD5String("carol-pw") +
                 "', 'Carol');"
                 "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1001, 'd1', 1), (1002, 'd1', 1), (1003, 'd1', 1);");
  const int router = FreeTcpPort(), imA = FreeTcpPort(), imB = FreeTcpPort(), presence = FreeTcpPort(), manager = FreeTcpPort();

  auto all = StartServer(keys, "", Config(router, imA, presence, manager));
  ASSERT_TRUE(all->WaitStarted()) << all->Log();
  auto second = StartServer(keys, "im", Config(router, imB, presence, manager));
  ASSERT_TRUE(second->WaitStarted()) << second->Log();

  {
    SCOPED_TRACE("bad client code: closed without an answer");
    auto c = TImClient::Connect(imA);
    ASSERT_TRUE(c);
    c->SendLogin("alice", "alice-pw", std::string(32, 'F'));
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    SCOPED_TRACE("wrong password: refused");
    auto c = TImClient::Connect(imA);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Login("alice", "not-the-password"), -1);
  }

  // The router link of the second process may still be logging in: the first login waits for it.
  std::unique_ptr<TImClient> alice, bob, carol;
  ASSERT_TRUE(WaitFor([&] { return (alice = LoggedIn(imA, "alice", "alice-pw")) != nullptr; }, 15000));
  EXPECT_EQ(alice->UserId, 1001);
  ASSERT_TRUE(WaitFor([&] { return (bob = LoggedIn(imA, "bob", "bob-pw")) != nullptr; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return (carol = LoggedIn(imB, "carol", "carol-pw")) != nullptr; }, 15000));

  // Same main server.
  alice->SendMsg(TJson{{"Bodys", {"1002"}}}, "hi bob");
  auto m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "1001");
  EXPECT_EQ(m->Content, "hi bob");
  // Another main server on the same router.
  alice->SendMsg(TJson{{"Bodys", {"1003"}}}, "hi carol, across servers");
  m = carol->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "1001");
  EXPECT_EQ(m->Content, "hi carol, across servers");

  // Group delivery reaches the other member.
  bob->Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  ASSERT_TRUE(bob->RoundTrip() && alice->RoundTrip());
  // The main server registers a joined group at the router from its queue, after the
  // heartbeat's answer: send until the first copy arrives (a late copy is skipped below).
  bool teamNews = false;
  for (int i = 0; i < 50 && !teamNews; ++i) {
    alice->SendMsg(TJson{{"groups", {"Team"}}}, "team news");
    m = bob->Peer->ReadPacketOf("MSG", 200);
    teamNews = m && m->Content == "team news";
  }
  EXPECT_TRUE(teamNews);

  // A ticket is valid once and names its user.
  TTestDevice app(router, "TestAppServer");
  ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
  const std::string ticket = TImClient::Ticket(MD5String("bob-pw"), 1);
  for (const char* tag : {"first", "second"})
    app.SendPacket(bob->ServerName, "TicketValidate",
                   TJson{{"Request-Session", {{"tag", tag}}}, {"UID", bob->Challenge}, {"Ticket", ticket}, {"SN", 1}});
  ASSERT_TRUE(WaitFor([&] { return app.Received("TicketValidateResult").size() == 2; }));
  for (const auto& r : app.Received("TicketValidateResult")) {
    const bool first = GetRequestSessionValue(r, "tag") == "first";
    EXPECT_EQ(JsonInt(r, "result", 9), first ? 0 : -1);
    EXPECT_EQ(JsonInt(r, "UserId", 9), first ? 1002 : -1);
  }

  // A second login of alice, on the other server, throws the first session out.
  auto alice2 = TImClient::Connect(imB);
  ASSERT_TRUE(alice2);
  ASSERT_EQ(alice2->Login("alice", "alice-pw"), 1001);
  EXPECT_EQ(alice2->Register(), 1005);
  EXPECT_TRUE(alice->Peer->ReadPacketOf("KILL"));
  EXPECT_TRUE(alice->Peer->WaitClosed());

  // Bad input closes only the connection that sent it.
  for (const std::string& bad : {std::string("MSG 4294967296\r\n{}\r\n"), std::string("MSG 2\r\n[1,2\r\nab")}) {
    auto c = TImClient::Connect(imA);
    ASSERT_TRUE(c);
    c->Peer->Send(bad);
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    auto c = TImClient::Connect(imA);
    ASSERT_TRUE(c);
    c->Peer->Send("HEAT 0\r\n{\"a\":");
    c->Peer->Close();  // cut off
  }
  EXPECT_TRUE(bob->RoundTrip());
  carol->SendMsg(TJson{{"Bodys", {"1002"}}}, "still serving");
  do m = bob->Peer->ReadPacketOf("MSG");
  while (m && m->Content == "team news");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "still serving");

  EXPECT_EQ(second->Stop(), 0);
  EXPECT_EQ(all->Stop(), 0);
  const std::string log = all->Log();
  for (const char* line : {"主路由服务器运行成功！", "登录验证服务器主路由成功！", "主服务器运行成功！", "全部服务成功运行完毕！",
                           "Run orvStarServer Time:"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  for (const char* secret : {"alice-pw", "bob-pw"}) EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(log.find(MD5String("bob-pw")), std::string::npos);
}

TEST(ServerRoad, StartFailuresEndTheProcess) {
  TempDir keysDir;
  const std::string keys = InstallTestKeys(keysDir.path());
  {
    SCOPED_TRACE("an unknown argument: usage, exit 2");
    auto p = StartServer(keys, "Router", Config(FreeTcpPort(), FreeTcpPort(), FreeTcpPort(), FreeTcpPort()));
    EXPECT_EQ(p->WaitExit(60000), 2);
  }
  {
    SCOPED_TRACE("the router's port is taken: exit 1");
    TRouterRig blocker("blocker");
    auto p = StartServer(keys, "router", Config(blocker.Port(), FreeTcpPort(), FreeTcpPort(), FreeTcpPort()));
    EXPECT_EQ(p->WaitExit(60000), 1);
    EXPECT_NE(p->Log().find("StartServers: the router server did not start"), std::string::npos);
  }
  {
    SCOPED_TRACE("a library that cannot store offline messages: the message service does not start, exit 1");
    auto p = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_STUB_LIBRARY, keys);
    p->WriteFile("config.ini", Config(FreeTcpPort(), FreeTcpPort(), FreeTcpPort(), FreeTcpPort()));
    p->Start("msg");
    EXPECT_EQ(p->WaitExit(60000), 1);
    EXPECT_NE(p->Log().find("cannot store offline messages"), std::string::npos);
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
