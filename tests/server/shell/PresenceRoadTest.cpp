// Presence, subscriptions and group chat through the real `server` program (router, login,
// presence, main IM, group chat and subscription servers in one process) on the private
// MariaDB, spoken to as IM clients do.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FreePort.h"
#include "ImClient.h"
#include "RecordBytes.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/SuperObjectEx.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "presence_agent/IMPresence.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {
// Name of the database the test creates and fills; the server's db.ini is written with the same
// name, so both work on the same rows.
constexpr const char* kDb = "presence_road";

// Connects, logs in and registers, in that order, and gives up with nullptr at the first step that
// fails. The half-open client is destroyed on that return, so callers can retry inside WaitFor and
// get a fresh connection each time.
std::unique_ptr<TImClient> LoggedIn(int Port, const std::string& User, const std::string& Password) {
  auto c = TImClient::Connect(Port);
  if (!c || c->Login(User, Password) <= 0 || c->Register() != 0) return nullptr;
  return c;
}

// A presence record as stream bytes. Name is deliberately no real user: the test later reads
// "1001" out of the published stream, so the name a client writes here does not survive.
std::string Presence(uint8_t State, const std::string& Text) {
  TIMPresence p;
  p.Name = "anyone";
  p.StateStd = State;
  p.StateEx = Text;
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

/// A text packet inside a "MSG" to one service.
void ToService(TImClient& C, const std::string& Service, const std::string& Cmd, const TJson& Heads) {
  // Two layers: the outer "MSG" carries the service's name in "Bodys", and the inner packet
  // travels as its content. Nothing is awaited here, so callers follow with NextFrom or RoundTrip
  // when order matters.
  C.SendMsg(TJson{{"Bodys", {Service}}}, TextPacketBytes(Cmd, Heads));
}

// Decodes packet bytes into a copy that outlives the packet object. Bytes that form no packet give
// nullopt; missing heads become an empty TJson and missing content an empty string.
std::optional<TTextPacket> ParsePacket(const std::string& Bytes) {
  auto p = TRef<TIMPacket>::Adopt(StringToPacket(Bytes));
  if (!p) return std::nullopt;
  // Comes before the content is read, so that a compressed body is copied out unpacked; AskData
  // relies on this for its ZIP answers.
  p->CompressCheckWhenRead(1 << 20);
  return TTextPacket{p->Cmd(), p->HeadsObject() ? *p->HeadsObject() : TJson(),
                     p->HasContent() ? p->Content()->ToString() : std::string()};
}

/// The next "MSG" from From within Ms whose inner packet is Cmd: that packet, or nullopt.
std::optional<TTextPacket> NextFrom(TImClient& C, const std::string& From, const std::string& Cmd, int Ms = 3000) {
  // The deadline covers the whole search, not one read: a stream of unrelated messages cannot
  // extend it beyond the slice being read.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    // Reads in slices of 200 ms so the deadline is looked at regularly. Messages that don't match
    // are consumed and gone, so a caller expecting two packets must ask for them in their order of
    // arrival.
    auto m = C.Peer->ReadPacketOf("MSG", 200);
    if (!m || JsonText(m->Heads, "From") != From) continue;
    auto inner = ParsePacket(m->Content);
    if (inner && inner->Cmd == Cmd) return inner;
  }
  return std::nullopt;
}

/// One request to the dynamic data service on a connection validated by C's next ticket
/// (Sn counts C's tickets), and its "Response".
std::optional<TTextPacket> AskData(int Port, TImClient& C, const std::string& Password, int& Sn, const std::string& Cmd,
                                   TJson Heads) {
  auto d = TTextPacketClient::Connect(Port);
  if (!d) return std::nullopt;
  // Counts up before the ticket is made, so a counter at 0 gives ticket 1. The same number goes
  // into the hash and into "Ticket_SN", and it stays used even if no answer comes. A failed
  // connect uses none.
  ++Sn;
  Heads["Ticket_Promulgator"] = C.ServerName;
  Heads["Ticket_ID"] = C.Challenge;
  Heads["Ticket_Psw"] = TImClient::Ticket(MD5String(Password), Sn);
  Heads["Ticket_SN"] = Sn;
  d->SendPacket(Cmd, Heads);
  auto r = d->ReadPacketOf("Response", 15000);
  // This client hands over the content still compressed. The response is put back into packet form
  // so that ParsePacket can unpack it; if that fails, the raw response is returned.
  if (r && JsonText(r->Heads, "Content-Encoding") == "ZIP") {
    auto p = ParsePacket(TextPacketBytes("Response", r->Heads, r->Content));
    if (p) r = p;
  }
  return r;
}

/// The "States-Response" content bob gets for Names.
std::optional<std::string> States(TImClient& C, const TJson& Names) {
  // Two different outcomes: nullopt when no answer came in time, and an empty string when the
  // answer held no presence. The check after alice's disconnect depends on the difference.
  C.Peer->SendPacket("States-Request", {{"bodys", Names}});
  auto r = NextFrom(C, "SystemPresenceServer", "States-Response");
  if (!r) return std::nullopt;
  return r->Content;
}

}  // namespace

// One continuous scenario: later steps use the sessions, subscriptions and group ids left by
// earlier ones, so a step can't be moved or removed alone.
TEST(PresenceRoad, PresenceSubscriptionsAndGroupsThroughTheServerProgram) {
  TempDir keysDir;
  const std::string keys = InstallTestKeys(keysDir.path());
  CreateTestDatabase(kDb);
  std::string rows = "INSERT INTO employee (userid, username, password, realname) VALUES ";
  for (const auto& [id, name] : {std::pair<int, std::string>{1001, "alice"}, {1002, "bob"}, {1003, "carol"}, {1004, "dave"}})
    rows += "(" + std::to_string(id) + ", '" + name + "', '" + MD5String(name + "-pw") + "', '" + name + "'),";
  // Each row was added with a trailing comma; the last one becomes the semicolon that ends this
  // INSERT before the next statement is appended.
  rows.back() = ';';
  RunTestSql(kDb, rows +
                      "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1001, 'd1', 1), (1002, 'd1', 1), (1003, 'd1', 1), "
                      "(1004, 'd1', 1);");
  const int router = FreeTcpPort(), im = FreeTcpPort(), presence = FreeTcpPort(), group = FreeTcpPort(), manager = FreeTcpPort(),
            data = FreeTcpPort();
  auto server = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, keys);
  server->WriteFile("config.ini", "[router]\nport=" + std::to_string(router) + "\n[imserver]\nip=127.0.0.1\nport=" +
                                      std::to_string(im) + "\n[PresenceServer]\nip=127.0.0.1\nport=" + std::to_string(presence) +
                                      "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(group) +
                                      "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(manager) +
                                      "\n[DataServer]\nip=127.0.0.1\nport=" + std::to_string(data) + "\n" + FileServicesConfig());
  WriteTestDbIni(server->File("db.ini"), kDb);
  server->Start();
  ASSERT_TRUE(server->WaitStarted()) << server->Log();

  std::unique_ptr<TImClient> alice, bob, carol;
  ASSERT_TRUE(WaitFor([&] { return (alice = LoggedIn(im, "alice", "alice-pw")) != nullptr; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return (bob = LoggedIn(im, "bob", "bob-pw")) != nullptr; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return (carol = LoggedIn(im, "carol", "carol-pw")) != nullptr; }, 15000));

  // carol follows alice and gets alice's "PNF" from the subscription service.
  ToService(*carol, "SystemSubscribeServer", "Subscribe", {{"Name", "1003"}, {"Bodys", {"1001"}}});
  std::optional<TTextPacket> pnf;
  ASSERT_TRUE(WaitFor(
      [&] {
        // Published again on each try, because "Subscribe" was sent without waiting for it to take
        // effect and an early notice could pass before it. The assignment keeps the packet for the
        // checks below.
        alice->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(1, "在线"));
        return (pnf = NextFrom(*carol, "SystemSubscribeServer", "PNF", 500)).has_value();
      },
      15000));
  EXPECT_EQ(JsonText(pnf->Heads, "nm"), "1001");
  // bob's "States-Request" answers the very stream alice's main server published.
  std::optional<std::string> states;
  // Polled until the bytes are equal, since the presence server and the subscription service need
  // not have the update at the same moment.
  ASSERT_TRUE(WaitFor([&] { return (states = States(*bob, {"1001"})) && *states == pnf->Content; }, 10000));
  {
    // The test owns this object and releases it by hand after reading; p holds its own values by
    // then.
    TSharedMemory* m = NewSharedMemory(*states);
    bool ok = false;
    TIMPresence p;
    ReadPresenceFromStream(*m, ok, p);
    m->Release();
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.Name, "1001");
    EXPECT_EQ(p.StateEx, "在线");
  }

  // Through "MSG", a client's "DomainPNF" and a subscription named for another user change nothing.
  ToService(*bob, "SystemPresenceServer", "DomainPNF", {{"nm", "1001"}, {"PSvrID", "{X}"}, {"ol", true}});
  ToService(*bob, "SystemSubscribeServer", "Subscribe", {{"Name", "1003"}, {"Bodys", {"1002"}}});
  ASSERT_TRUE(bob->RoundTrip());
  // Comparing the optional with a string also fails when no answer came, so silence can't pass for
  // "unchanged".
  EXPECT_EQ(States(*bob, {"1001"}), pnf->Content);
  alice->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(2, "忙碌"));
  ASSERT_TRUE(NextFrom(*carol, "SystemSubscribeServer", "PNF"));

  // After "UnSubscribe" carol gets no more of alice's notices (bob's, which she now follows, come).
  ToService(*carol, "SystemSubscribeServer", "UnSubscribe", {{"Name", "1003"}});
  ToService(*carol, "SystemSubscribeServer", "Subscribe", {{"Name", "1003"}, {"Bodys", {"1002"}}});
  ASSERT_TRUE(carol->RoundTrip());
  std::optional<TTextPacket> next;
  ASSERT_TRUE(WaitFor(
      [&] {
        // Alice publishes first and her round trip finishes before bob publishes. Were she still
        // followed, her notice would tend to arrive first and "nm" would be 1001 instead of 1002.
        alice->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(1, "a"));
        alice->RoundTrip();
        bob->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(1, "b"));
        return (next = NextFrom(*carol, "SystemSubscribeServer", "PNF", 500)).has_value();
      },
      10000));
  EXPECT_EQ(JsonText(next->Heads, "nm"), "1002");

  // Groups through the router: create, then "GetGroupInfo" with the information's MD5 is 304.
  ToService(*alice, "SystemGroupChatServer", "GroupCreate",
            {{"Name", "Team"}, {"Affiche", "公告"}, {"Members", {"1001", "1002", "1003"}}});
  auto created = NextFrom(*alice, "SystemGroupChatServer", "GroupCreateRsp");
  ASSERT_TRUE(created);
  const std::string id = JsonText(created->Heads, "ID");
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(NextFrom(*bob, "SystemGroupChatServer", "GrpAddYouNty"));
  ToService(*alice, "SystemGroupChatServer", "GroupCreate",
            {{"Name", "Temp"}, {"IsTemporary", true}, {"Members", {"1001", "1002"}}});
  auto temp = NextFrom(*alice, "SystemGroupChatServer", "GroupCreateRsp");
  ASSERT_TRUE(temp);
  ToService(*bob, "SystemGroupChatServer", "GetGroupInfo", {{"ID", id}});
  auto info = NextFrom(*bob, "SystemGroupChatServer", "Response");
  ASSERT_TRUE(info);
  EXPECT_EQ(JsonInt(info->Heads, "ResponseNo"), 200);
  // The hash is taken over the content as NextFrom returned it, after any unpacking.
  ToService(*bob, "SystemGroupChatServer", "GetGroupInfo", {{"ID", id}, {"CttMd5", MD5String(info->Content)}});
  auto again = NextFrom(*bob, "SystemGroupChatServer", "Response");
  ASSERT_TRUE(again);
  EXPECT_EQ(JsonInt(again->Heads, "ResponseNo"), 304);
  EXPECT_TRUE(again->Content.empty());

  // "GetGrpMembers": the members' details from the provider library, out of the database.
  ToService(*bob, "SystemGroupChatServer", "GetGrpMembers", {{"ID", id}});
  auto members = NextFrom(*bob, "SystemGroupChatServer", "Response");
  ASSERT_TRUE(members);
  EXPECT_EQ(JsonInt(members->Heads, "ResponseNo"), 200);
  {
    const TJson detail = ParseJson(members->Content);
    std::vector<std::pair<int64_t, std::string>> got;
    // Without an "employee" list, got stays empty and the comparison below fails, printing the
    // content.
    if (detail.contains("employee"))
      for (const auto& e : detail["employee"]) got.emplace_back(e.value("id", int64_t{0}), e.value("nm", std::string()));
    // Checks order and completeness as well: dave (1004) is in the same department but not in the
    // group, so a fourth entry would fail.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, std::string>>{{1001, "alice"}, {1002, "bob"}, {1003, "carol"}}))
        << members->Content;
  }

  // A persistent group message with carol logged out: bob gets it live from the message
  // service and confirms; carol's copy is stored and waits for her. dave, no member, sends
  // his first: nobody gets it.
  std::unique_ptr<TImClient> dave;
  ASSERT_TRUE(WaitFor([&] { return (dave = LoggedIn(im, "dave", "dave-pw")) != nullptr; }, 15000));
  // Must precede g1, so that carol has no session to receive it live.
  carol.reset();
  ToService(*dave, "SystemGroupChatServer", "GroupChatMessage", {{"ID", id}, {"_MSGID", "g0"}, {"_MSGSND", "1004"}});
  // Makes dave's g0 go ahead of alice's g1. If g0 were delivered, bob would read it first and the
  // "_MSGID" check would show it.
  ASSERT_TRUE(dave->RoundTrip());
  const std::string groupMessage = TextPacketBytes("GroupChatMessage", {{"ID", id}, {"_MSGID", "g1"}, {"_MSGSND", "1001"}});
  alice->SendMsg(TJson{{"Bodys", {"SystemGroupChatServer"}}}, groupMessage);
  std::optional<TTextPacket> live;
  // Reads the "MSG" directly instead of through NextFrom, because the undecoded content is needed
  // for the byte comparison with carol's stored copy. Twenty reads of 1000 ms allow about 20 s.
  for (int i = 0; i < 20 && !live; ++i) {
    auto m = bob->Peer->ReadPacketOf("MSG", 1000);
    if (m && JsonText(m->Heads, "From") == "SystemMessageServer") live = m;
  }
  ASSERT_TRUE(live);
  auto inner = ParsePacket(live->Content);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Cmd, "GroupChatMessage");
  EXPECT_EQ(JsonText(inner->Heads, "_MSGID"), "g1") << "dave's message went nowhere";
  ToService(*bob, "SystemMessageServer", "MsgConfirm", {{"USR", "1002"}, {"_MSGID", "g1"}});
  ASSERT_TRUE(WaitFor([&] { return (carol = LoggedIn(im, "carol", "carol-pw")) != nullptr; }, 15000));
  // Ticket counters belong to a login: carol has just logged in anew and bob has used no ticket
  // yet, so both start at 0.
  int carolSn = 0, bobSn = 0;
  TJson waiting;
  ASSERT_TRUE(WaitFor(
      [&] {
        // Each try opens a new connection with the next ticket: 1, then 2, and so on. The copy
        // appears only once the service has stopped waiting for carol's confirmation, hence the
        // long limit.
        auto r = AskData(data, *carol, "carol-pw", carolSn, "GetOfflineMsg", {{"uid", 1003}});
        if (r) waiting = ParseJson(r->Content);
        if (waiting.is_array() && !waiting.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
      },
      60000));
  EXPECT_EQ(waiting, TJson::array({live->Content})) << "what bob got live, byte for byte";
  // Asked after carol's copy has turned up, when unconfirmed copies of g1 have been stored; an
  // empty list asked for earlier would prove little.
  auto bobs = AskData(data, *bob, "bob-pw", bobSn, "GetOfflineMsg", {{"uid", 1002}});
  ASSERT_TRUE(bobs);
  EXPECT_EQ(ParseJson(bobs->Content), TJson::array()) << "bob confirmed";

  // alice's connection drops: her presence is gone.
  alice.reset();
  // Only an answer with empty content ends the wait; a missing answer is nullopt, which differs
  // from an empty string.
  ASSERT_TRUE(WaitFor([&] { return States(*bob, {"1001"}) == std::string(); }, 10000));

  // A restart keeps the persistent group with its notice and drops the temporary one.
  bob.reset();
  carol.reset();
  EXPECT_EQ(server->Stop(), 0);
  // Starts the same program object again, with the same folder, ports and database, so what the
  // group service returns now was kept across the stop.
  server->Start();
  ASSERT_TRUE(server->WaitStarted()) << server->Log();
  ASSERT_TRUE(WaitFor([&] { return (bob = LoggedIn(im, "bob", "bob-pw")) != nullptr; }, 15000));
  std::optional<TTextPacket> kept;
  ASSERT_TRUE(WaitFor(
      [&] {
        ToService(*bob, "SystemGroupChatServer", "GetGroupInfo", {{"ID", id}});
        return (kept = NextFrom(*bob, "SystemGroupChatServer", "Response", 500)).has_value();
      },
      15000));
  EXPECT_EQ(JsonText(ParseJson(kept->Content), "Affiche"), "公告");
  // The temporary group is asked for first and the kept one second. If the first request were
  // answered, its "Response" would be read first and its "ID" would not match id.
  ToService(*bob, "SystemGroupChatServer", "GetGroupInfo", {{"ID", JsonText(temp->Heads, "ID")}});
  ToService(*bob, "SystemGroupChatServer", "GetGroupInfo", {{"ID", id}});
  auto after = NextFrom(*bob, "SystemGroupChatServer", "Response");
  ASSERT_TRUE(after);
  EXPECT_EQ(JsonText(ParseJson(after->Content), "ID"), id);  // the temporary group answered nothing
  EXPECT_EQ(server->Stop(), 0);
  const std::string log = server->Log();
  for (const char* line : {"状态服务器运行成功！", "群服务器运行成功！", "订阅服务器运行成功！"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
