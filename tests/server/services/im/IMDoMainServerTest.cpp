/*
 * Drives a running TIMDoMainServer from outside: test clients connect to its listen port, receive
 * a challenge in the greeting, log in with LOGIN, register with REG and then exchange messages,
 * group changes and presence. The MainServerTest cases share a fixture that builds a new rig and
 * server for each test, while the MainServerPair cases join two servers through one router.
 * Packets are handled asynchronously, so tests use RoundTrip on a connection, SyncQueues on a
 * server or WaitFor on a condition before checking an effect. TTestDevice plays another service on
 * the router and records what reaches it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "ImClient.h"
#include "ImTestRig.h"
#include "LogText.h"
#include "RecordBytes.h"
#include "TestEnvironment.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "log/SysLog.h"
#include "net/SvrNetIoHandler.h"
#include "packet/PacketText.h"
#include "presence_agent/IMPresence.h"
#include "router/IMDoMainRouter.h"

namespace {

// Runs during static initialisation, so the environment is in place before gtest starts the first
// test.
auto* const kEnv = InstallTestEnvironment();

// Name, password, user id, login key. The id, not the name, is what later addresses a user: bob
// gets messages sent to "1002".
const std::vector<TTestUser> kUsers = {
    {"alice", "alice-pw", 1001, "KEY-ALICE"},
    {"bob", "bob-pw", 1002, "KEY-BOB"},
    {"carol", "carol-pw", 1003, ""},  // accepted without a login key
};

// gtest creates a new fixture object for each test, so sessions, groups and login keys do not
// carry over from one to the next.
class MainServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig = std::make_unique<TImRig>(kUsers);
    // The rig has to exist first, because it starts the server and holds the router the server
    // links to.
    Server = Rig->StartMainServer(IdDir);
  }
  void TearDown() override {
    // The server goes before the rig, so it never outlives the router it is linked to.
    Server.reset();
    Rig.reset();
  }
  // A failed connect is recorded but null is still returned: the ASSERT macros cannot be used in a
  // function that returns a value.
  std::unique_ptr<TImClient> Client() {
    auto c = TImClient::Connect(Server->ListenPort());
    EXPECT_TRUE(c);
    return c;
  }

  // Declared first and so destroyed last: the server keeps its id file in this folder.
  TempDir IdDir;
  std::unique_ptr<TImRig> Rig;
  std::unique_ptr<TIMDoMainServer> Server;
};

}  // namespace

TEST_F(MainServerTest, CommandTablesAndGreeting) {
  // Checking each name and then the count pins the table to exactly this set, so adding a command
  // to the server means adding it here too.
  std::set<std::string> client = {"LOGIN",          "REG",        "GRP", "MSG", "HEAT", "PresenceRegister", "PublishListUpdate",
                                  "States-Request", "StateGrpUpt"};
  for (const auto& c : client) EXPECT_TRUE(Server->ClientCommands().IsRegistered(c)) << c;
  EXPECT_EQ(Server->ClientCommands().Count(), client.size());
  std::set<std::string> router = {"UserValidateResult", "TicketValidate", "SystemEmployeeTotalCountUpdate",
                                  "SystemEmployeeOnlineCountUpdate"};
  for (const auto& c : router) EXPECT_TRUE(Server->RouterCommands().IsRegistered(c)) << c;
  EXPECT_EQ(Server->RouterCommands().Count(), router.size());

  auto c = Client();
  ASSERT_TRUE(c);
  EXPECT_EQ(JsonInt(c->Config, "FileSvrPrt"), 9201);
  EXPECT_EQ(JsonText(c->Config, "GroupSvrIPrt"), ".:9204");
  EXPECT_EQ(c->Challenge.size(), 38u);
  // This is also the server's name on the router, by which the ticket test addresses it.
  EXPECT_EQ(c->ServerName, Server->ServerName());
  // The id survives a restart.
  EXPECT_EQ(TrimString(LoadTextFileUtf8(IdDir.file("DoMainServer.ID"))), Server->ServerName());
}

TEST_F(MainServerTest, LoginRefusals) {
  {
    SCOPED_TRACE("wrong client code: closed without an answer");
    // The password is right here, so only the client code can cause the close.
    auto c = Client();
    c->SendLogin("alice", "alice-pw", std::string(32, '0'));
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    SCOPED_TRACE("REG before LOGIN: closed");
    auto c = Client();
    c->Peer->SendPacket("REG", TJson{{"UserName", "1001"}});
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    SCOPED_TRACE("wrong password: 1004, then closed");
    auto c = Client();
    // Login gives the user id when accepted and -1 when refused, which is why other tests check
    // for a value above 0.
    EXPECT_EQ(c->Login("alice", "wrong"), -1);
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
  {
    SCOPED_TRACE("LoginDevice 1 skips the client code; REG naming another user is closed");
    auto c = Client();
    // Written by hand so that CCode can be the invalid "x". The ticket is MD5(MD5(password) +
    // challenge), so it depends on the challenge of this very connection.
    c->Peer->SendPacket(
        "LOGIN",
        TJson{
            {"LoginDevice", 1}, {"CCode", "x"}, {"UserName", "bob"}, {"Ticket", MD5String(MD5String("bob-pw") + c->Challenge)}});
    auto r = c->Peer->ReadPacketOf("LOGINRSP");
    ASSERT_TRUE(r);
    // The default of -1 keeps a missing "Error" field from passing as success.
    EXPECT_EQ(JsonInt(r->Heads, "Error", -1), 0);
    EXPECT_EQ(JsonInt(r->Heads, "UserId"), 1002);
    EXPECT_EQ(JsonText(r->Heads["UserInfo"], "truename"), "bob");
    // ReadPacket takes whatever comes next, so this also pins the order: the counts follow the
    // login answer.
    auto cnt = c->Peer->ReadPacket();
    ASSERT_TRUE(cnt);
    EXPECT_EQ(cnt->Cmd, "EMP_OTCNTUPT");
    // A second LOGIN after the accepted one is ignored: no second answer.
    c->SendLogin("bob", "bob-pw", c->CCode());
    // The session belongs to bob, id 1002, so a REG for 1001 does not match it.
    c->Peer->SendPacket("REG", TJson{{"UserName", "1001"}});
    EXPECT_TRUE(c->Peer->WaitClosed());
  }
}

TEST_F(MainServerTest, LoginNotAnsweredClosesTheConnection) {
  TempDir id;
  auto server = Rig->StartMainServer(id, 1500);  // a login waits 1.5 s for its answer
  Rig->Login.reset();                            // nobody answers "UserValidate"
  auto c = TImClient::Connect(server->ListenPort());
  ASSERT_TRUE(c);
  // Taken before the send, so the measured span covers the server's whole wait and the lower bound
  // below cannot fail through slow scheduling.
  const auto sent = std::chrono::steady_clock::now();
  c->SendLogin("alice", "alice-pw", c->CCode());
  // The 30 s are only an upper limit for slow machines; the wait itself is checked by the lower
  // bound.
  EXPECT_TRUE(c->Peer->WaitClosed(30000));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500));
}

TEST_F(MainServerTest, DeliveryOnOneServer) {
  auto alice = Client(), bob = Client();
  // Login and Register are called separately so that a message can be sent between them.
  ASSERT_TRUE(alice->Login("alice", "alice-pw") > 0);
  // "MSG" before "REG" is not delivered.
  alice->SendMsg(TJson{{"Bodys", {"1002"}}}, "too early");
  ASSERT_TRUE(alice->Register() == 0);
  ASSERT_TRUE(bob->LoginAndRegister("bob", "bob-pw"));

  // Internal receivers are removed; the rest still get it, once.
  alice->SendMsg(TJson{{"Bodys", {"1002", "SystemLoginServer", "SystemLoginServer@3", Server->ServerName(), "1002"}},
                       {"groups", {"6A6D6ED4-6D3F-46AC-A5B2-891ADDE1EB79"}}},
                 "hello bob");
  // A second copy caused by the repeated "1002" would turn up below, where bob's next MSG must be
  // the group message.
  auto m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "1001");
  EXPECT_EQ(m->Content, "hello bob");
  // The login service is a device on the same router, so a receiver that was not removed would
  // show up here.
  EXPECT_TRUE(Rig->Login->Received("MSG").empty());

  // Groups: the sender gets its own group message too.
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"G1"}}});
  bob->Peer->SendPacket("GRP", TJson{{"Add", {"G1", "G2"}}, {"DEL", {"G2"}}});
  // RoundTrip covers what each connection has sent so far; SyncQueues then lets the server finish
  // its queued work, so the group send finds both members.
  ASSERT_TRUE(alice->RoundTrip() && bob->RoundTrip());
  Server->SyncQueues();
  bob->SendMsg(TJson{{"groups", {"G1"}}}, "to the group");
  for (auto* c : {alice.get(), bob.get()}) {
    auto g = c->Peer->ReadPacketOf("MSG");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Content, "to the group");
    EXPECT_EQ(JsonText(g->Heads, "From"), "1002");
  }

  // HEAT answers the counts.
  bob->Peer->SendPacket("HEAT", NewJsonObject());
  auto h = bob->Peer->ReadPacketOf("EMP_OTCNTUPT");
  ASSERT_TRUE(h);
  // The default of -1 tells a missing field from a real count of 0.
  EXPECT_EQ(JsonInt(h->Heads, "online", -1), 0);
}

TEST_F(MainServerTest, PresenceIsPublishedUnderTheSendersName) {
  auto alice = Client(), bob = Client();
  ASSERT_TRUE(alice->LoginAndRegister("alice", "alice-pw"));
  ASSERT_TRUE(bob->LoginAndRegister("bob", "bob-pw"));
  alice->Peer->SendPacket("PublishListUpdate", TJson{{"bodys", {"1002", "1002"}}});
  // The list decides who is notified, so it must be in place before the presence is sent.
  ASSERT_TRUE(alice->RoundTrip());
  TIMPresence p;
  // A name that is not the sender's: the server must replace it with 1001 in both the heads and
  // the record.
  p.Name = "9999";
  p.StateStd = 2;
  p.Feeling = "busy";
  std::string bytes = RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
  alice->Peer->SendPacket("PresenceRegister", NewJsonObject(), bytes + "trailing bytes");
  auto m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  // The notice travels as a complete PNF packet inside the content of a MSG. The parsed packet is
  // reference counted and must be released by the test.
  TIMPacket* pnf = StringToPacket(m->Content);
  ASSERT_TRUE(pnf);
  EXPECT_EQ(pnf->Cmd(), "PNF");
  EXPECT_EQ(JsonText(*pnf->HeadsObject(), "nm"), "1001");
  bool ok = false;
  TIMPresence got;
  ReadPresenceFromStream(*pnf->Content(), ok, got);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.Name, "1001");
  EXPECT_EQ(got.Feeling, "busy");
  EXPECT_EQ(pnf->Content()->Position(), pnf->Content()->Size());  // the record replaced the whole content
  pnf->Release();

  // Closing publishes the offline notice once.
  alice->Peer->Close();
  // bob is in the publish list twice; a duplicate of the first notice would be read here in place
  // of the offline one.
  m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  pnf = StringToPacket(m->Content);
  ASSERT_TRUE(pnf);
  EXPECT_TRUE(pnf->HeadsObject()->value("ol", false));
  pnf->Release();
}

TEST_F(MainServerTest, SecondLoginKicksTheFirst) {
  auto first = Client(), second = Client();
  ASSERT_TRUE(first->LoginAndRegister("alice", "alice-pw"));
  ASSERT_GT(second->Login("alice", "alice-pw"), 0);
  int32_t wait = 0;
  // The first session still holds the user, so REG is refused with 1005 and a wait value, while
  // the connection stays open for another try.
  EXPECT_EQ(second->Register(&wait), 1005);
  EXPECT_EQ(wait, 3000);
  auto kill = first->Peer->ReadPacketOf("KILL");
  ASSERT_TRUE(kill);
  EXPECT_EQ(JsonText(kill->Heads, "IP"), "127.0.0.1");
  EXPECT_TRUE(first->Peer->WaitClosed());
  bool registered = false;
  // REG succeeds only once the first session is gone, so it is repeated once a second, at most ten
  // times, until it returns 0.
  for (int i = 0; i < 10 && !registered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    registered = second->Register() == 0;
  }
  EXPECT_TRUE(registered);
}

TEST_F(MainServerTest, TicketsAreValidOnceAndCarryTheUserId) {
  TTestDevice app(Rig->RouterPort, "TestAppServer");
  // The device must be known to the router before it asks, or the answers could not find their way
  // back to it.
  ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
  auto alice = Client(), carol = Client();
  ASSERT_GT(alice->Login("alice", "alice-pw"), 0);
  ASSERT_GT(carol->Login("carol", "carol-pw"), 0);

  // UID is the challenge of the client's connection, which is how the server finds the session.
  // The tag in Request-Session comes back in the answer and identifies the request.
  auto ask = [&](const std::string& uid, const std::string& ticket, int sn, const std::string& tag) {
    app.SendPacket(Server->ServerName(), "TicketValidate",
                   TJson{{"Request-Session", {{"tag", tag}}}, {"UID", uid}, {"Ticket", ticket}, {"SN", sn}});
  };
  ask(alice->Challenge, TImClient::Ticket("KEY-ALICE", 7), 7, "first");
  // Same ticket and same SN as the first request: using it once has spent it.
  ask(alice->Challenge, TImClient::Ticket("KEY-ALICE", 7), 7, "again");
  ask(alice->Challenge, TImClient::Ticket("WRONG", 8), 8, "wrong");
  // carol was accepted without a login key, so there is nothing to check her ticket against and it
  // is refused.
  ask(carol->Challenge, TImClient::Ticket("", 1), 1, "nokey");
  // Refused requests are answered too, so four questions must give four answers.
  ASSERT_TRUE(WaitFor([&] { return app.Received("TicketValidateResult").size() == 4; }));
  std::map<std::string, TJson> answers;
  for (const auto& a : app.Received("TicketValidateResult")) answers[GetRequestSessionValue(a, "tag")] = a;
  // The default 9 is neither 0 nor -1, so a missing field fails both kinds of check.
  EXPECT_EQ(JsonInt(answers["first"], "result", 9), 0);
  EXPECT_EQ(JsonInt(answers["first"], "UserId"), 1001);
  for (const char* t : {"again", "wrong", "nokey"}) {
    EXPECT_EQ(JsonInt(answers[t], "result", 9), -1) << t;
    EXPECT_EQ(JsonInt(answers[t], "UserId", 9), -1) << t;
  }
  // The key dies with its connection.
  alice->Peer->Close();
  // carol is still connected, but she never had a key, so closing alice alone brings the count to
  // 0.
  ASSERT_TRUE(WaitFor([&] { return Server->LoginKeyCount() == 0; }));
}

TEST_F(MainServerTest, BadInputClosesOnlyThatConnection) {
  auto bob = Client();
  ASSERT_TRUE(bob->LoginAndRegister("bob", "bob-pw"));
  const std::string cases[] = {
      "MSG 99999999999\r\n{}\r\n",     // absurd length
      "MSG 3\r\nnot json\r\nabc",      // heads not JSON
      "LOGIN 600000\r\n{}\r\n",        // over the limit before login
      std::string(600, 'A') + "\r\n",  // command line too long
  };
  for (const auto& bad : cases) {
    // Each case needs its own connection, because the server closes it; bob stays connected
    // throughout as the control.
    auto c = Client();
    c->Peer->Send(bad);
    EXPECT_TRUE(c->Peer->WaitClosed()) << bad.substr(0, 20);
  }
  {
    // The heads line is complete and announces 100 bytes, but only 9 follow before the close, so
    // the server is left with a half-received packet to drop.
    auto cut = Client();
    cut->Peer->Send("MSG 100\r\n{\"Bodys\":[\"1002\"]}\r\nonly part");
    cut->Peer->Close();
  }
  bob->Peer->SendPacket("HEAT", NewJsonObject());
  EXPECT_TRUE(bob->Peer->ReadPacketOf("EMP_OTCNTUPT"));
}

TEST_F(MainServerTest, NotLoggedInAfterTheDeadlineIsClosed) {
  // A separate server with its own id folder, because the deadline is given when the server is
  // started.
  TempDir id;
  // 5 s: the logged-in client's login and registration fit in it on a loaded machine.
  auto server = Rig->StartMainServer(id, 15000, 5000);
  auto alice = TImClient::Connect(server->ListenPort());
  ASSERT_TRUE(alice && alice->LoginAndRegister("alice", "alice-pw"));
  // Taken before either client connects, so the span measured below contains the full deadline of
  // both.
  const auto beforeGreeting = std::chrono::steady_clock::now();
  auto idle = TImClient::Connect(server->ListenPort());
  auto dribbler = TImClient::Connect(server->ListenPort());
  ASSERT_TRUE(idle && dribbler);
  // One byte of a "LOGIN" heads line every 100 ms: the idle time-out never fires.
  std::atomic<bool> stop{false};
  // About 4,000 bytes at 100 ms each take over 400 s, and the JSON is never completed, so the
  // close cannot come from a finished or malformed packet.
  std::thread drip([&] {
    const std::string login = "LOGIN 0\r\n{\"UserName\":\"" + std::string(4000, 'a');
    for (size_t i = 0; i < login.size() && !stop.load(); ++i) {
      dribbler->Peer->Send(login.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_TRUE(dribbler->Peer->WaitClosed(60000));
  EXPECT_TRUE(idle->Peer->WaitClosed(60000));
  EXPECT_GE(std::chrono::steady_clock::now() - beforeGreeting, std::chrono::milliseconds(5000));
  // Without the flag, join would wait until the whole string was sent. The thread uses locals by
  // reference, so it must end before they go out of scope.
  stop.store(true);
  drip.join();
  // The logged-in client, greeted first, is kept.
  EXPECT_TRUE(alice->RoundTrip());
  EXPECT_NE(ProcessLogText().find("not logged in 5000 ms after its greeting, closed"), std::string::npos);
}

TEST_F(MainServerTest, GroupsAreBoundedInCountAndNameLength) {
  auto alice = Client(), bob = Client();
  ASSERT_TRUE(alice->LoginAndRegister("alice", "alice-pw"));
  ASSERT_TRUE(bob->LoginAndRegister("bob", "bob-pw"));
  // 256 bytes is the longest name accepted, 257 is just over it, and the third is 1 MiB.
  const std::string n256(256, 'n'), n257(257, 'm'), huge(1 << 20, 'h');
  // A name that is too long is skipped by itself: n256 in the same packet is still added and
  // counts as the first group.
  alice->Peer->SendPacket("GRP", TJson{{"Add", {n257, n256}}});
  alice->Peer->SendPacket("GRP", TJson{{"Add", {huge}}});
  TJson many = NewJsonArray();
  for (int i = 1; i <= 999; ++i) many.push_back("g" + std::to_string(i));
  alice->Peer->SendPacket("GRP", TJson{{"Add", many}});  // 1000 groups now
  // With n256 and g1 to g999 the limit of 1000 is reached, so g1000 is refused; g1 is already a
  // member.
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"g1000", "g1"}}});
  // A second refusal, needed for the check that the limit is logged only once.
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"g1001"}}});
  ASSERT_TRUE(alice->RoundTrip());
  Server->SyncQueues();
  // Groups alice is not in get nothing to her; the first message she gets is the one to n256.
  const std::pair<std::string, std::string> sends[] = {{n257, "to 257"},           {huge, "to 1 MiB"}, {"g1000", "to the 1001st"},
                                                       {"g1001", "to the 1002nd"}, {n256, "to 256"},   {"g999", "to g999"}};
  for (const auto& [group, text] : sends) bob->SendMsg(TJson{{"groups", {group}}}, text);
  // n256 and g999 are the first and the last group to fit under the limit.
  for (const char* expected : {"to 256", "to g999"}) {
    auto m = alice->Peer->ReadPacketOf("MSG");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Content, expected);
  }
  // Leaving one makes room for one more.
  alice->Peer->SendPacket("GRP", TJson{{"DEL", {"g1"}}});
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"g1000"}}});
  ASSERT_TRUE(alice->RoundTrip());
  Server->SyncQueues();
  bob->SendMsg(TJson{{"groups", {"g1000"}}}, "now in");
  auto m = alice->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "now in");
  const std::string log = ProcessLogText();
  const std::string cap = "is in 1000 groups; further groups are ignored";
  EXPECT_NE(log.find(cap), std::string::npos);
  // Equal first and last positions mean a single occurrence, although two packets ran into the
  // limit.
  EXPECT_EQ(log.find(cap), log.rfind(cap)) << "logged more than once";
  EXPECT_NE(log.find("longer than 256 bytes; ignored"), std::string::npos);
  // A log line may quote the beginning of a long name, but not 300 bytes of it.
  EXPECT_EQ(log.find(huge.substr(0, 300)), std::string::npos);
}

TEST_F(MainServerTest, PublishListNamesAreBoundedInLength) {
  const std::string n256(256, 'n'), n257(257, 'm');
  // Both names exist as devices on the router, so a missing notice at d257 comes from the publish
  // list and not from an unknown receiver.
  TTestDevice d256(Rig->RouterPort, n256), d257(Rig->RouterPort, n257);
  ASSERT_TRUE(WaitFor([&] { return d256.Ready() && d257.Ready(); }, 10000));
  auto alice = Client();
  ASSERT_TRUE(alice->LoginAndRegister("alice", "alice-pw"));
  alice->Peer->SendPacket("PublishListUpdate", TJson{{"bodys", {n257, std::string(1 << 20, 'h'), n256}}});
  TIMPresence p;
  p.StateStd = 1;
  alice->Peer->SendPacket("PresenceRegister", NewJsonObject(),
                          RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); }));
  ASSERT_TRUE(WaitFor([&] { return !d256.Received("PNF").empty(); }, 10000));
  // A marker after the notice on the same router link: once it is in, the notice would be too.
  alice->SendMsg(TJson{{"Bodys", {n257}}}, "MARK 0\r\n{}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !d257.Received("MARK").empty(); }, 10000));
  EXPECT_TRUE(d257.Received("PNF").empty());
}

TEST_F(MainServerTest, UnknownCommandsReachTheLogMadeSafe) {
  auto alice = Client();
  ASSERT_TRUE(alice->LoginAndRegister("alice", "alice-pw"));
  // The literal is split after \x07 because the "e" that follows is a hex digit and would be read
  // as part of the escape.
  static const char raw[] =
      "\x1b[2J\x07"
      "ev\0il\r[00:00:00.000] 0\r\n{}\r\n";
  // The explicit length keeps the embedded NUL and drops only the terminating one.
  alice->Peer->Send(std::string(raw, sizeof raw - 1));
  ASSERT_TRUE(alice->RoundTrip());
  const std::string log = ProcessLogText();
  // The carriage return and the time stamp after it could pass for a new log entry; escaped, they
  // stay inside the quoted command.
  EXPECT_NE(log.find(R"(unknown command "\x1B[2J\x07ev\x00il\x0D[00:00:00.000]")"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\x07'), std::string::npos);
  EXPECT_EQ(log.find('\0'), std::string::npos);
}

TEST(MainServerPair, DeliveryThroughTheRouterToAnotherMainServer) {
  TImRig rig(kUsers);
  TempDir idA, idB;
  auto a = rig.StartMainServer(idA);
  auto b = rig.StartMainServer(idB);
  // Each server keeps its id in its own folder, and the router needs distinct names to tell them
  // apart.
  ASSERT_NE(a->ServerName(), b->ServerName());
  auto alice = TImClient::Connect(a->ListenPort());
  auto bob = TImClient::Connect(b->ListenPort());
  ASSERT_TRUE(alice && bob);
  ASSERT_TRUE(alice->LoginAndRegister("alice", "alice-pw"));
  ASSERT_TRUE(bob->LoginAndRegister("bob", "bob-pw"));
  alice->SendMsg(TJson{{"Bodys", {"1002"}}}, "across servers");
  auto m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "1001");
  EXPECT_EQ(m->Content, "across servers");

  // Groups span servers through the router.
  alice->Peer->SendPacket("GRP", TJson{{"Add", {"G9"}}});
  bob->Peer->SendPacket("GRP", TJson{{"Add", {"G9"}}});
  ASSERT_TRUE(alice->RoundTrip() && bob->RoundTrip());
  a->SyncQueues();
  b->SyncQueues();
  // Joins reach the router after the servers' own queues are done, so wait until its map holds an
  // entry from each server.
  ASSERT_TRUE(WaitFor([&] { return rig.Router->GroupMap().UseGroupDevices("G9").size() == 2; }));
  alice->SendMsg(TJson{{"groups", {"G9"}}}, "group across");
  m = bob->Peer->ReadPacketOf("MSG");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "group across");

  // A user on B addressing server A directly: its router commands are not acted on.
  TTestDevice app(rig.RouterPort, "TestAppServer");
  ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
  const std::string ticket = TImClient::Ticket("KEY-ALICE", 3);
  // The ticket is genuine: had A acted on bob's copy, it would be spent and the device's request
  // below would get -1.
  TJson forged{{"UID", alice->Challenge}, {"Ticket", ticket}, {"SN", 3}};
  bob->SendMsg(TJson{{"Bodys", {a->ServerName()}}}, FormatPacketHead("TicketValidate", &forged, 0));
  // Names alice's session by its challenge. If A accepted it, her session would change to user
  // 1002 with key "X", and the checks for 0 and 1001 would fail.
  TJson fakeLogin{{"Request-Session", {{"io", alice->Challenge}}}, {"Result", 1002}, {"UserPassword", "X"}};
  bob->SendMsg(TJson{{"Bodys", {a->ServerName()}}}, FormatPacketHead("UserValidateResult", &fakeLogin, 0));
  ASSERT_TRUE(bob->RoundTrip());
  app.SendPacket(a->ServerName(), "TicketValidate", forged);
  ASSERT_TRUE(WaitFor([&] { return app.Received("TicketValidateResult").size() == 1; }));
  EXPECT_EQ(JsonInt(app.Received("TicketValidateResult")[0], "result", 9), 0);
  EXPECT_EQ(JsonInt(app.Received("TicketValidateResult")[0], "UserId", 9), 1001);
  // Both servers stop while the router and the test device still exist.
  b.reset();
  a.reset();
}

TEST(MainServerPair, UserOverdueAtTheRouterIsLoggedOut) {
  TImRig rig(kUsers);
  TempDir idA, idB;
  auto a = rig.StartMainServer(idA);
  auto b = rig.StartMainServer(idB);
  auto alice = TImClient::Connect(a->ListenPort());
  ASSERT_TRUE(alice && alice->LoginAndRegister("alice", "alice-pw"));

  // A's router link drops; meanwhile alice registers on B.
  TRef<TSvrNetIoHandler> link = rig.Router->RouterMap().Read_UseRouter("1001");
  ASSERT_TRUE(link);
  link->Close();
  // Drops the test's own reference, so it does not keep the closed handler alive.
  link.reset();
  // If the router still had alice on A, her REG on B would meet the 1005 refusal instead of
  // succeeding at once.
  ASSERT_TRUE(WaitFor([&] { return !a->RouterActive(); }));
  auto alice2 = TImClient::Connect(b->ListenPort());
  ASSERT_TRUE(alice2 && alice2->LoginAndRegister("alice", "alice-pw"));

  // When A's link is back, the router reports alice overdue: A's session ends as a forced logout.
  auto kill = alice->Peer->ReadPacketOf("KILL", 15000);
  ASSERT_TRUE(kill);
  EXPECT_TRUE(alice->Peer->WaitClosed());
  EXPECT_TRUE(alice2->RoundTrip());
  b.reset();
  a.reset();
}
