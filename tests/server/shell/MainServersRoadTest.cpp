// The run command's layout of several main servers: the full `server` and two `server im` in
// folders made by tools/im-folder.sh, all on the one router and on one client port (SO_REUSEPORT).
// The kernel spreads the connections by a hash of their addresses and ports; the clients tell the
// servers apart by the "ServerName" of their "Challenge". Users of different main servers message
// each other, have tickets checked, meet in groups, see presence and take sessions over; a copy that
// keeps another's DoMainServer.ID, or holds other keys, is refused and the others keep serving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FreePort.h"
#include "ImClient.h"
#include "RecordBytes.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "presence_agent/IMPresence.h"
#include "sys/SharedMemory.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kDb = "main_servers_road";
constexpr int kUsers = 9;

std::string UserName(int i) { return "user" + std::to_string(i); }
std::string Password(int i) { return "pw-" + std::to_string(i); }
std::string UserId(int i) { return std::to_string(1000 + i); }

int Sh(const std::string& Command) { return std::system(Command.c_str()); }

/// tools/im-folder.sh with Args, as the run command calls it.
int ImFolder(const std::string& Args) { return Sh(std::string("bash ") + ORV_SOURCE_DIR + "/tools/im-folder.sh " + Args); }

std::unique_ptr<TServerProgram> Program(const std::string& Keys) {
  return std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, Keys);
}

std::string Config(int Router, int Im, int Presence) {
  return "[router]\nport=" + std::to_string(Router) + "\n[imserver]\nip=127.0.0.1\nport=" + std::to_string(Im) +
         "\n[PresenceServer]\nport=" + std::to_string(Presence) +
         "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
         "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
         "\n[DataServer]\nport=" + std::to_string(FreeTcpPort()) + "\n" + FileServicesConfig();
}

std::string Presence(uint8_t State) {
  TIMPresence p;
  p.Name = "anyone";
  p.StateStd = State;
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

/// The command of the text packet inside a "MSG" (empty when it holds none).
std::string InnerCmd(const std::string& Bytes) {
  auto p = TRef<TIMPacket>::Adopt(StringToPacket(Bytes));
  return p ? p->Cmd() : std::string();
}

/// The next "MSG" whose content is Content (other messages are skipped).
bool Got(TImClient& C, const std::string& Content) {
  for (auto m = C.Peer->ReadPacketOf("MSG"); m; m = C.Peer->ReadPacketOf("MSG"))
    if (m->Content == Content) return true;
  return false;
}

class MainServersRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Keys = InstallTestKeys(KeysDir.path());
    CreateTestDatabase(kDb);
    std::string sql = "INSERT INTO employee (userid, username, password, realname) VALUES ";
    for (int i = 1; i <= kUsers; ++i)
      sql += (i > 1 ? ", (" : "(") + UserId(i) + ", '" + UserName(i) + "', '" + MD5String(Password(i)) + "', 'U')";
    sql += "; INSERT INTO deptemp (userid, deptid, companyid) VALUES ";
    for (int i = 1; i <= kUsers; ++i) sql += (i > 1 ? ", (" : "(") + UserId(i) + ", 'd1', 1)";
    RunTestSql(kDb, sql);

    Router = FreeTcpPort();
    Port = FreeTcpPort();
    // The run command with ORV_MAINS=3: the first shares its port, then the others join.
    First = Program(Keys);
    First->WriteFile("config.ini", Config(Router, Port, FreeTcpPort()));
    WriteTestDbIni(First->File("db.ini"), kDb);
    ASSERT_EQ(ImFolder("--share-port " + First->Folder()), 0);
    First->Start();
    ASSERT_TRUE(First->WaitStarted()) << First->Log();
    for (int n = 0; n < 2; ++n) Others.push_back(Extra());
    for (auto& p : Others) ASSERT_TRUE(p->WaitStarted()) << p->Log();
  }

  /// One more main server in a folder made by tools/im-folder.sh, started as `server im`; Prepare
  /// may change the folder before the start.
  std::unique_ptr<TServerProgram> Extra(const std::function<void(TServerProgram&)>& Prepare = {}) {
    auto p = Program(Keys);
    EXPECT_EQ(ImFolder(First->Folder() + " " + p->Folder()), 0);
    EXPECT_FALSE(fs::exists(p->File("DoMainServer.ID")));
    if (Prepare) Prepare(*p);
    p->Start("im");
    return p;
  }

  /// Connects to the one port until every main server has Each greeted connections (the kernel
  /// picks the listener); by the server's name.
  std::map<std::string, std::vector<std::unique_ptr<TImClient>>> Spread(size_t Servers, size_t Each) {
    std::map<std::string, std::vector<std::unique_ptr<TImClient>>> by;
    const auto done = [&] {
      if (by.size() < Servers) return false;
      for (auto& [name, list] : by)
        if (list.size() < Each) return false;
      return true;
    };
    for (int i = 0; i < 1000 && !done(); ++i) {
      auto c = TImClient::Connect(Port);
      if (!c) continue;
      auto& list = by[c->ServerName];
      if (list.size() < Each) list.push_back(std::move(c));
    }
    return by;
  }

  TempDir KeysDir;
  std::string Keys;
  int Router = 0, Port = 0;
  std::unique_ptr<TServerProgram> First;
  std::vector<std::unique_ptr<TServerProgram>> Others;
};
}  // namespace

TEST_F(MainServersRoad, UsersOfThreeMainServersOnOnePortMeet) {
  // Three users on each server, and a spare connection to each for the takeovers.
  auto spread = Spread(3, 4);
  ASSERT_EQ(spread.size(), 3u);
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::unique_ptr<TImClient>>> users;
  int next = 1;
  for (auto& [name, list] : spread) {
    ASSERT_EQ(list.size(), 4u) << name;
    names.push_back(name);
    for (size_t k = 0; k < 3; ++k, ++next) {
      ASSERT_EQ(list[k]->Login(UserName(next), Password(next)), 1000 + next) << name;
      ASSERT_EQ(list[k]->Register(), 0) << name;
      users[name].push_back(std::move(list[k]));
    }
  }
  TImClient& a = *users[names[0]][0];  // user1 on A
  TImClient& b = *users[names[1]][0];  // user4 on B
  TImClient& c = *users[names[2]][0];  // user7 on C
  ASSERT_TRUE(a.RoundTrip() && b.RoundTrip() && c.RoundTrip());

  // A message from A to B, and from C back to A.
  a.SendMsg(TJson{{"Bodys", {UserId(4)}}}, "a to b");
  ASSERT_TRUE(Got(b, "a to b"));
  c.SendMsg(TJson{{"Bodys", {UserId(1)}}}, "c to a");
  ASSERT_TRUE(Got(a, "c to a"));

  // A ticket is checked by the main server that issued it: A's user's ticket holds at A, once,
  // and means nothing to B.
  TTestDevice app(Router, "TestAppServer");
  ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
  const std::string ticket = TImClient::Ticket(MD5String(Password(1)), 1);
  for (const auto& [server, tag] : {std::pair{b.ServerName, "at B"}, std::pair{a.ServerName, "at A"}})
    app.SendPacket(server, "TicketValidate",
                   TJson{{"Request-Session", {{"tag", tag}}}, {"UID", a.Challenge}, {"Ticket", ticket}, {"SN", 1}});
  ASSERT_TRUE(WaitFor([&] { return app.Received("TicketValidateResult").size() == 2; }));
  for (const auto& r : app.Received("TicketValidateResult")) {
    const bool atA = GetRequestSessionValue(r, "tag") == "at A";
    EXPECT_EQ(JsonInt(r, "result", 9), atA ? 0 : -1);
    EXPECT_EQ(JsonInt(r, "UserId", 9), atA ? 1001 : -1);
  }

  // A group with members on A and C: a message from B reaches both.
  a.Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  c.Peer->SendPacket("GRP", TJson{{"Add", {"Team"}}});
  ASSERT_TRUE(a.RoundTrip() && c.RoundTrip());
  // Each main server registers the group at the router from its queue: send until both have it.
  bool both = false;
  for (int i = 0; i < 50 && !both; ++i) {
    b.SendMsg(TJson{{"groups", {"Team"}}}, "team " + std::to_string(i));
    const auto ma = a.Peer->ReadPacketOf("MSG", 200), mc = c.Peer->ReadPacketOf("MSG", 200);
    both = ma && mc && ma->Content == mc->Content;
  }
  EXPECT_TRUE(both);

  // Presence: B's user publishes to A's user, who then asks the presence server for it.
  b.Peer->SendPacket("PublishListUpdate", TJson{{"bodys", {UserId(1)}}});
  b.Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(1));
  bool pnf = false;
  while (!pnf) {
    auto m = a.Peer->ReadPacketOf("MSG");
    if (!m) break;
    pnf = JsonText(m->Heads, "From") == UserId(4) && InnerCmd(m->Content) == "PNF";
  }
  EXPECT_TRUE(pnf);

  // B's user logs in again through A: the session on B is thrown out, the one on A takes over and
  // gets B's user's messages.
  TImClient& again = *spread[names[0]][3];
  ASSERT_EQ(again.Login(UserName(4), Password(4)), 1004);
  int32_t wait = 0;
  EXPECT_EQ(again.Register(&wait), 1005);
  EXPECT_TRUE(b.Peer->ReadPacketOf("KILL"));
  EXPECT_TRUE(b.Peer->WaitClosed());
  ASSERT_TRUE(WaitFor([&] { return again.Register() == 0; }, 15000, 500));
  c.SendMsg(TJson{{"Bodys", {UserId(4)}}}, "c to b, now on a");
  EXPECT_TRUE(Got(again, "c to b, now on a"));

  for (auto& p : Others) EXPECT_EQ(p->Stop(), 0);
  EXPECT_EQ(First->Stop(), 0);
  for (auto& p : Others) EXPECT_NE(p->Log().find("主服务器运行成功！"), std::string::npos);
}

TEST_F(MainServersRoad, ACopyWithTheSameIdOrOtherKeysIsRefused) {
  auto spread = Spread(3, 1);
  ASSERT_EQ(spread.size(), 3u);
  std::vector<TImClient*> users;
  int next = 1;
  for (auto& [name, list] : spread) {
    ASSERT_EQ(list[0]->Login(UserName(next), Password(next)), 1000 + next);
    ASSERT_EQ(list[0]->Register(), 0);
    users.push_back(list[0].get());
    ++next;
  }
  {
    SCOPED_TRACE("the second server's folder copied whole, its DoMainServer.ID too");
    auto twin = Extra([&](TServerProgram& p) { p.CopyIn(Others[0]->File("DoMainServer.ID"), "DoMainServer.ID"); });
    EXPECT_EQ(twin->WaitExit(60000), 1);
    const std::string log = twin->Log();
    EXPECT_NE(log.find("another live main server holds this id"), std::string::npos) << log;
    EXPECT_EQ(log.find("全部服务成功运行完毕！"), std::string::npos);
  }
  {
    SCOPED_TRACE("keys.ini of its own");
    auto stranger = Extra([&](TServerProgram& p) {
      fs::remove(p.File("keys.ini"));
      ASSERT_EQ(Sh(std::string(ORV_KEYS_PROGRAM) + " " + p.File("keys.ini") + " > /dev/null"), 0);
    });
    EXPECT_EQ(stranger->WaitExit(60000), 1);
    const std::string log = stranger->Log();
    EXPECT_NE(log.find("keys.ini"), std::string::npos) << log;
    EXPECT_NE(log.find("主服务器运行失败"), std::string::npos) << log;
    EXPECT_EQ(log.find("全部服务成功运行完毕！"), std::string::npos);
  }
  // Every server kept its users.
  for (size_t i = 0; i < users.size(); ++i) {
    const std::string text = "still here " + std::to_string(i);
    users[(i + 1) % users.size()]->SendMsg(TJson{{"Bodys", {UserId(static_cast<int>(i) + 1)}}}, text);
    EXPECT_TRUE(Got(*users[i], text)) << i;
  }
  const std::string log = First->Log();
  EXPECT_NE(log.find("two main servers share one DoMainServer.ID"), std::string::npos);
  EXPECT_NE(log.find("keys.ini"), std::string::npos);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
