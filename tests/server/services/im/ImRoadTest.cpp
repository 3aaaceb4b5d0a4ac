// The client's whole road through real services in one process: router, login service with
// the provider library against the private MariaDB, and two main servers.
#include <gtest/gtest.h>

#include "FreePort.h"
#include "ImClient.h"
#include "RouterRig.h"
#include "SuiteSetUp.h"
#include "TempDir.h"
#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "im/IMDoMainServer.h"
#include "login/IMLoginServer.h"
#include "packet/IMHeads.h"
#include "tessaloy/TessaloyBinding.h"

namespace {

auto* const kEnv = InstallTestEnvironment();

// volatile: the store must not be optimised away, or the leak checker would report the kept binding.
TTessaloyBinding* volatile gKeptBinding = nullptr;

// The database and the loaded provider library are set up once and shared by the suite; SetUp
// stops a test at once if that did not succeed.
class ImRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Shared.Run(&LoadBinding); }
  void SetUp() override { ASSERT_TRUE(Shared.Ready()); }
  static void LoadBinding() {
    Folder = HostFolder();
    InstallTestKeys(Folder);
    CreateTestDatabase("im_road");
    WriteTestDbIni(Folder + "db.ini", "im_road");
    // The password column holds MD5(password) as text. The client derives its login ticket from
    // the same value, so the plain password is not needed on the server side.
    RunTestSql("im_road",
               "INSERT INTO employee (userid, username, password, realname) VALUES "
               "(1001, 'alice', '" +
                   MD5String("alice-pw") +
                   "', 'Alice'), "
                   "(1002, 'bob', '" +
                   MD5String("bob-pw") +
                   "', 'Bob');"
                   "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1001, 'd1', 10), (1002, 'd1', 10);");
    Binding = std::make_unique<TTessaloyBinding>();
    // Load comes last, after the keys and db.ini have been written to the folder it is given.
    Binding->Load(Folder);
  }
  static void TearDownTestSuite() {
    // The library stays loaded until the process ends: the database client's one-time state
    // lives inside it.
    gKeptBinding = Binding.release();
  }

  static inline TSuiteSetUp Shared;
  static std::string Folder;
  static std::unique_ptr<TTessaloyBinding> Binding;
};
std::string ImRoad::Folder;
std::unique_ptr<TTessaloyBinding> ImRoad::Binding;

// Returns null if the server does not start or is not linked to the router within 10 s; the caller
// must check.
std::unique_ptr<TIMDoMainServer> StartMain(int RouterPort, TempDir& IdDir) {
  auto s = std::make_unique<TIMDoMainServer>();
  s->BindIP = "127.0.0.1";
  // Two servers run side by side in this process, so each needs a free port of its own.
  s->BindPort = FreeTcpPort();
  s->DoMainRouterPort = RouterPort;
  s->PresenceServerPort = 0;
  s->IdFolder = IdDir.path();
  if (!s->Run("MainServer")) return nullptr;
  // Run can return before the router link is up, and a login sent too early could not be passed on
  // to the login service.
  if (!WaitFor([&] { return s->RouterActive() && s->DeviceReady(); }, 10000)) return nullptr;
  return s;
}

// Logs in with a hand-written packet that adds CompanyID 10, the company both users have in
// deptemp. Returns null on a time-out or on any Error other than 0.
std::unique_ptr<TImClient> LoggedIn(TIMDoMainServer& s, const std::string& User, const std::string& Password) {
  auto c = TImClient::Connect(s.ListenPort());
  if (!c) return nullptr;
  c->Peer->SendPacket("LOGIN", TJson{{"LoginDevice", 0},
                                     {"CCode", c->CCode()},
                                     {"UserName", User},
                                     {"Ticket", MD5String(MD5String(Password) + c->Challenge)},
                                     {"CompanyID", 10}});
  auto r = c->Peer->ReadPacketOf("LOGINRSP", 10000);
  if (!r || JsonInt(r->Heads, "Error", -1) != 0) return nullptr;
  // Set here because this path does not go through the client's own Login.
  c->UserId = JsonInt(r->Heads, "UserId", -1);
  return c;
}

}  // namespace

// One long scenario whose steps build on each other: alice starts on A, her second login moves her
// to B, and the steps after that use B alone.
TEST_F(ImRoad, LoginMessagesGroupsTicketsAndBadInput) {
  TRouterRig router("MainRoter");
  const int routerPort = router.Port();
  TImLoignServer login("127.0.0.1", routerPort, nullptr, *Binding);
  TempDir idA, idB;
  auto a = StartMain(routerPort, idA);
  auto b = StartMain(routerPort, idB);
  ASSERT_TRUE(a && b);
  // The login service must be on the router before the first LOGIN, or nobody would answer it.
  ASSERT_TRUE(WaitFor([&] { return login.RouterDevice()->IsReady(); }));

  {
    SCOPED_TRACE("bad client code: closed");
    auto c = TImClient::Connect(a->ListenPort());
    // The password is right, so the close is due to the client code alone.
    c->SendLogin("alice", "alice-pw", std::string(32, 'F'));
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    SCOPED_TRACE("wrong password: refused and closed");
    auto c = TImClient::Connect(a->ListenPort());
    c->SendLogin("alice", "not-the-password", c->CCode());
    // Unlike a bad client code, a wrong password is answered before the connection closes.
    auto r = c->Peer->ReadPacketOf("LOGINRSP", 10000);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "Error"), 1004);
    EXPECT_TRUE(c->Peer->WaitClosed());
  }

  auto alice = LoggedIn(*a, "alice", "alice-pw");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->UserId, 1001);
  ASSERT_EQ(alice->Register(), 0);
  auto bob = LoggedIn(*b, "bob", "bob-pw");
  ASSERT_TRUE(bob);
  ASSERT_EQ(bob->Register(), 0);

  // alice on A to bob on B, through the router.
  alice->SendMsg(TJson{{"Bodys", {"1002"}}}, "hi bob, from A");
  auto m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "1001");
  EXPECT_EQ(m->Content, "hi bob, from A");

  // alice logs in again on B: the first session is killed, the second registers after the wait.
  auto alice2 = LoggedIn(*b, "alice", "alice-pw");
  ASSERT_TRUE(alice2);
  int32_t wait = 0;
  // The kick works across servers: the session on A blocks this REG on B until it has been ended.
  EXPECT_EQ(alice2->Register(&wait), 1005);
  EXPECT_TRUE(alice->Peer->ReadPacketOf("KILL"));
  EXPECT_TRUE(alice->Peer->WaitClosed());
  bool registered = false;
  // Tries once a second, at most ten times, until the old session is gone and REG returns 0.
  for (int i = 0; i < 10 && !registered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    registered = alice2->Register() == 0;
  }
  ASSERT_TRUE(registered);

  // Group delivery.
  alice2->Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  bob->Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  ASSERT_TRUE(alice2->RoundTrip() && bob->RoundTrip());
  // Both members are now on B, so only its queues need to be finished before the send.
  b->SyncQueues();
  bob->SendMsg(TJson{{"groups", {"Team"}}}, "team news");
  m = alice2->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "team news");
  EXPECT_EQ(JsonText(m->Heads, "From"), "1002");

  // A ticket is valid once, with the user id.
  TTestDevice app(routerPort, "TestAppServer");
  ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
  // Tickets are made with MD5(password), the value stored in the employee table, which here serves
  // as the login key.
  const std::string ticket = TImClient::Ticket(MD5String("alice-pw"), 5);
  for (const char* tag : {"first", "second"})
    app.SendPacket(b->ServerName(), "TicketValidate",
                   TJson{{"Request-Session", {{"tag", tag}}}, {"UID", alice2->Challenge}, {"Ticket", ticket}, {"SN", 5}});
  ASSERT_TRUE(WaitFor([&] { return app.Received("TicketValidateResult").size() == 2; }));
  for (const auto& r : app.Received("TicketValidateResult")) {
    // Answers are matched by their tag, not by their place in the list. The first use gives 0 and
    // 1001, the second -1 for both.
    const bool first = GetRequestSessionValue(r, "tag") == "first";
    EXPECT_EQ(JsonInt(r, "result", 9), first ? 0 : -1);
    EXPECT_EQ(JsonInt(r, "UserId", 9), first ? 1001 : -1);
  }

  // Bad input closes only the connection that sent it.
  for (const std::string& bad :
       {std::string("MSG 4294967296\r\n{}\r\n"), std::string("MSG 2\r\n[1,2\r\nab"), std::string("HEAT 0\r\n{\"a\":")}) {
    // The first length, 4294967296, is 2^32 and would become 0 if cut to 32 bits. The second case
    // has an unclosed JSON array as its heads.
    auto c = TImClient::Connect(b->ListenPort());
    ASSERT_TRUE(c);
    c->Peer->Send(bad);
    // This heads line has no end, so the server would go on waiting for the rest; the client
    // closes instead.
    if (bad.rfind("HEAT", 0) == 0) {
      c->Peer->Close();  // cut off
      continue;
    }
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  // bob's connection to the same server has to survive all three cases.
  EXPECT_TRUE(bob->RoundTrip());
  alice2->SendMsg(TJson{{"Bodys", {"1002"}}}, "still here");
  m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "still here");
  // The servers stop first, while the login service and the router they are linked to are still
  // running.
  b.reset();
  a.reset();
}
