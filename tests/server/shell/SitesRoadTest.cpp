// Two sites and a super router on three hosts (network namespaces on one switch): host 0 runs
// `server router` as the super router, hosts 1 and 2 each a whole `server` of its own domain
// with its own private MariaDB. Users of both domains talk across the super router; then host
// 0's cable is pulled and plugged back in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ConsoleClient.h"
#include "ImClient.h"
#include "NetLab.h"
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
#include "base/TextUtils.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "presence_agent/IMPresence.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSuperHost = 0;
// Default ports: every host has its own.
constexpr int kImPort = 9901, kAdminPort = 9212, kDataPort = 9301;

/// The last lines of a log, for a failure's report.
void PrintTail(const std::string& Name, const std::string& Log) {
  size_t at = Log.size();
  for (int lines = 0; lines < 150 && at > 0; ++lines)
    at = Log.rfind('\n', at - 1) == std::string::npos ? 0 : Log.rfind('\n', at - 1);
  std::fprintf(stderr, "---- %s, last lines ----\n%s\n", Name.c_str(), Log.substr(at).c_str());
}

double SecondsSince(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

std::optional<TTextPacket> ParsePacket(const std::string& Bytes) {
  auto p = TRef<TIMPacket>::Adopt(StringToPacket(Bytes));
  if (!p) return std::nullopt;
  p->CompressCheckWhenRead(1 << 20);
  return TTextPacket{p->Cmd(), p->HeadsObject() ? *p->HeadsObject() : TJson(),
                     p->HasContent() ? p->Content()->ToString() : std::string()};
}

std::string Presence(uint8_t State, const std::string& Text) {
  TIMPresence p;
  p.Name = "anyone";
  p.StateStd = State;
  p.StateEx = Text;
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

/// The content of a "MsgSvrSend": receivers one a line, the message's wire text, offline-only.
std::string SendContent(const std::string& Receivers, const std::string& Wire) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, Receivers);
  WriteStreamString(*s, Wire);
  WriteStreamBool(*s, false);
  return s->ToString();
}

/// One user at one site: the client's connection lives in the site's network.
struct TUser {
  explicit TUser(std::string AName) : Name(std::move(AName)) {}
  std::string Name;
  int Site = 0;
  int32_t Id = 0;
  std::unique_ptr<TImClient> Im;
  int Sn = 0;
  std::string Uid() const { return std::to_string(Id); }

  /// The next "MSG" within Ms from From (any sender when empty) whose content satisfies Want.
  std::optional<TTextPacket> Next(const std::string& From, int Ms, const std::function<bool(const TTextPacket&)>& Want) {
    const auto end = Clock::now() + std::chrono::milliseconds(Ms);
    while (Clock::now() < end) {
      auto m = Im->Peer->ReadPacketOf("MSG", 200);
      if (!m || (!From.empty() && JsonText(m->Heads, "From") != From)) continue;
      if (Want(*m)) return m;
    }
    return std::nullopt;
  }
  /// The next "MSG" from From whose content is Text.
  bool Got(const std::string& From, const std::string& Text, int Ms = 5000) {
    return Next(From, Ms, [&](const TTextPacket& m) { return m.Content == Text; }).has_value();
  }
  /// The next packet a service sent inside a "MSG" whose command is Cmd.
  std::optional<TTextPacket> FromService(const std::string& Service, const std::string& Cmd, int Ms = 5000) {
    std::optional<TTextPacket> inner;
    Next(Service, Ms, [&](const TTextPacket& m) {
      inner = ParsePacket(m.Content);
      return inner && inner->Cmd == Cmd;
    });
    return inner && inner->Cmd == Cmd ? inner : std::nullopt;
  }
  void Say(const TUser& To, const std::string& Text) { Im->SendMsg(TJson{{"Bodys", {To.Uid()}}}, Text); }
  void ToService(const std::string& Service, const std::string& Cmd, const TJson& Heads, const std::string& Content = {}) {
    Im->SendMsg(TJson{{"Bodys", {Service}}}, TextPacketBytes(Cmd, Heads, Content));
  }
};

class SitesRoad : public testing::Test {
 protected:
  static std::string Service(const char* Name, int Domain) { return std::string(Name) + "@" + std::to_string(Domain); }
  std::string Password(const TUser& U) const { return U.Name + "-pw"; }

  void SetUp() override {
    const std::string why = TNetLab::Unavailable();
    ASSERT_TRUE(why.empty()) << "the sites test needs network namespaces: " << why;
    FKeys = InstallTestKeys(FKeysDir.path());
    FLab = std::make_unique<TNetLab>(3);
    for (int site = 1; site <= 2; ++site) StartSite(site);
    FSuper = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, FKeys);
    FSuper->NetNamespace = FLab->Namespace(kSuperHost);
    FSuper->WriteFile("config.ini", "[router]\nip=0.0.0.0\nport=9000\nIsRootRouter=1\n");
    FSuper->Start("router");
    ASSERT_TRUE(FSuper->WaitStarted()) << FSuper->Log();
    for (int site = 1; site <= 2; ++site) ASSERT_TRUE(FSites[site].Server->WaitStarted(60000)) << FSites[site].Server->Log();
  }

  void TearDown() override {
    for (auto& u : {&alice, &amy, &bob, &bea})
      if (u->Im) {
        TNetnsScope in(FLab->Namespace(u->Site));
        u->Im.reset();
      }
    for (int site = 1; site <= 2; ++site)
      if (FSites[site].Server) {
        if (HasFailure()) {
          PrintTail("site " + std::to_string(site), FSites[site].Server->Log());
          std::ifstream dbLog(FSites[site].Db->Info().Folder + "/error.log");
          PrintTail("site " + std::to_string(site) + "'s MariaDB",
                    std::string(std::istreambuf_iterator<char>(dbLog), std::istreambuf_iterator<char>()));
        }
        EXPECT_EQ(FSites[site].Server->Stop(), 0);
        EXPECT_EQ(FSites[site].Server->Log().find("lost"), std::string::npos);
      }
    if (FSuper) {
      if (HasFailure()) PrintTail("super router", FSuper->Log());
      EXPECT_EQ(FSuper->Stop(), 0);
    }
  }

  void StartSite(int Site) {
    auto& s = FSites[Site];
    s.Db = std::make_unique<TPrivateDb>(FDbDir.file("site" + std::to_string(Site)), FLab->Namespace(Site));
    s.Db->RunSql("orv", "INSERT INTO company (companyid, caption) VALUES (1, 'Site " + std::to_string(Site) +
                            "');"
                            "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
                            MD5String("admin-pw") + "', 0);");
    s.Server = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, FKeys);
    s.Server->NetNamespace = FLab->Namespace(Site);
    s.Server->WriteFile("config.ini", "[Environment]\nDistributed=1\nDomain=" + std::to_string(Site) +
                                          "\n[router]\nRootRouterHost=" + FLab->Address(kSuperHost) + "\nRootRouterPort=9000\n");
    s.Server->WriteFile("db.ini", s.Db->DbIni());
    s.Server->Start();
  }

  /// The site's users made as the console makes them: their ids come from the site's own counter.
  void AddUsers(int Site, std::vector<TUser*> Users) {
    TNetnsScope in(FLab->Namespace(Site));
    TConsoleClient c(kAdminPort);
    ASSERT_TRUE(c.Connected());
    TConsoleAnswer login = c.Ask("LogIn", TConsoleClient::LogInHeads("admin", "admin-pw", 0));
    ASSERT_EQ(login.ResponseNo(), 200);
    c.Token = JsonText(login.Heads, "Token");
    const std::string dept = c.Ask("DepartmentAdd", {{"eid", "1"}, {"name", "staff"}, {"superdept", ""}}).Result();
    ASSERT_TRUE(IsDecimalText(dept)) << dept;
    for (TUser* u : Users) {
      u->Site = Site;
      const std::string id = c.Ask("EmployeeAdd", {{"eid", "1"},
                                                   {"username", u->Name},
                                                   {"realname", u->Name},
                                                   {"password", MD5String(Password(*u))},
                                                   {"dept", dept}})
                                 .Result();
      ASSERT_TRUE(IsDecimalText(id)) << id;
      u->Id = static_cast<int32_t>(std::stol(id));
    }
  }

  void LogIn(TUser& U) {
    TNetnsScope in(FLab->Namespace(U.Site));
    ASSERT_TRUE(WaitFor(
        [&] {
          U.Im = TImClient::Connect(kImPort);
          return U.Im && U.Im->Login(U.Name, Password(U)) == U.Id && U.Im->Register() == 0;
        },
        20000));
    U.Sn = 0;
  }

  /// U's waiting messages at U's own site (wire texts).
  TJson PickUp(TUser& U) {
    TNetnsScope in(FLab->Namespace(U.Site));
    auto c = TTextPacketClient::Connect(kDataPort);
    if (!c) return TJson();
    ++U.Sn;
    c->SendPacket("GetOfflineMsg", TJson{{"uid", U.Id},
                                         {"Ticket_Promulgator", U.Im->ServerName},
                                         {"Ticket_ID", U.Im->Challenge},
                                         {"Ticket_Psw", TImClient::Ticket(MD5String(Password(U)), U.Sn)},
                                         {"Ticket_SN", U.Sn}});
    auto r = c->ReadPacketOf("Response", 15000);
    return r ? ParseJson(r->Content) : TJson();
  }

  /// What Watcher's own presence server answers for U, once it answers Want (or the last answer).
  std::string StateAt(TUser& Watcher, const TUser& U, const std::string& Want) {
    std::string last;
    WaitFor(
        [&] {
          Watcher.Im->Peer->SendPacket("States-Request", {{"bodys", {U.Uid()}}});
          auto states = Watcher.FromService("SystemPresenceServer", "States-Response", 1000);
          if (states) last = states->Content;
          return last == Want;
        },
        15000);
    return last;
  }

  /// Sends with Send until To gets Text from From (the super-router link may still be coming up).
  bool Crosses(TUser& From, TUser& To, const std::string& Text, int Ms) {
    return WaitFor(
        [&] {
          From.Say(To, Text);
          return To.Got(From.Uid(), Text, 1000);
        },
        Ms);
  }

  struct TSite {
    std::unique_ptr<TPrivateDb> Db;
    std::unique_ptr<TServerProgram> Server;
  };
  TempDir FKeysDir, FDbDir;
  std::string FKeys;
  std::unique_ptr<TNetLab> FLab;
  TSite FSites[3];
  std::unique_ptr<TServerProgram> FSuper;
  TUser alice{"alice"}, amy{"amy"}, bob{"bob"}, bea{"bea"};
};

TEST_F(SitesRoad, TwoDomainsAcrossTheSuperRouterAndThroughACut) {
  const auto start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(AddUsers(1, {&alice, &amy}));
  ASSERT_NO_FATAL_FAILURE(AddUsers(2, {&bob, &bea}));
  // Each site numbers from its own counter, its domain in the top byte.
  EXPECT_EQ(alice.Id, 0x01000000);
  EXPECT_EQ(amy.Id, 0x01000001);
  EXPECT_EQ(bob.Id, 0x02000000);
  EXPECT_EQ(bea.Id, 0x02000001);
  for (TUser* u : {&alice, &amy, &bob}) ASSERT_NO_FATAL_FAILURE(LogIn(*u));
  // A distributed server answers a heartbeat with "HEATRSP", not with the employee counts.
  alice.Im->Peer->SendPacket("HEAT", TJson::object());
  EXPECT_TRUE(alice.Im->Peer->ReadPacketOf("HEATRSP", 5000));

  // "MSG" both ways across the super router.
  ASSERT_TRUE(Crosses(alice, bob, "hello bob", 30000));
  bob.Say(alice, "hello alice");
  EXPECT_TRUE(alice.Got(bob.Uid(), "hello alice"));
  const double linked = SecondsSince(start);

  // A broadcast with Flag 1 stays in its domain; Flag 2 reaches every domain.
  alice.Im->SendMsg(TJson{{"Flag", 1}}, "site one only");
  alice.Im->SendMsg(TJson{{"Flag", 2}}, "every site");
  EXPECT_TRUE(amy.Got(alice.Uid(), "site one only"));
  EXPECT_TRUE(amy.Got(alice.Uid(), "every site"));
  auto first =
      bob.Next(alice.Uid(), 5000, [](const TTextPacket& m) { return m.Content == "site one only" || m.Content == "every site"; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Content, "every site") << "Flag 1 left its domain";

  // A persistent group of site 1 with a member at site 2: its messages reach both sites
  // through each site's message service.
  const std::string groups1 = Service("SystemGroupChatServer", 1);
  alice.ToService(groups1, "GroupCreate", {{"Name", "Both sites"}, {"Members", {alice.Uid(), amy.Uid(), bob.Uid()}}});
  auto created = alice.FromService(groups1, "GroupCreateRsp");
  ASSERT_TRUE(created);
  const std::string group = JsonText(created->Heads, "ID");
  EXPECT_EQ(group.substr(group.size() - 2), "@1");
  EXPECT_TRUE(bob.FromService(groups1, "GrpAddYouNty"));
  alice.ToService(groups1, "GroupChatMessage", {{"ID", group}, {"_MSGID", "g1"}});
  auto atAmy = amy.FromService(Service("SystemMessageServer", 1), "GroupChatMessage");
  auto atBob = bob.FromService(Service("SystemMessageServer", 2), "GroupChatMessage");
  ASSERT_TRUE(atAmy && atBob);
  EXPECT_EQ(JsonText(atAmy->Heads, "_MSGID"), "g1");
  EXPECT_EQ(JsonText(atBob->Heads, "_MSGID"), "g1");
  EXPECT_EQ(JsonText(atBob->Heads, "_MSGSND"), alice.Uid());
  amy.ToService(Service("SystemMessageServer", 1), "MsgConfirm", {{"USR", amy.Uid()}, {"_MSGID", "g1"}});
  bob.ToService(Service("SystemMessageServer", 2), "MsgConfirm", {{"USR", bob.Uid()}, {"_MSGID", "g1"}});
  // The member at site 2 writes to the group of site 1.
  bob.ToService(groups1, "GroupChatMessage", {{"ID", group}, {"_MSGID", "g2"}});
  auto fromBob = alice.FromService(Service("SystemMessageServer", 1), "GroupChatMessage");
  ASSERT_TRUE(fromBob);
  EXPECT_EQ(JsonText(fromBob->Heads, "_MSGSND"), bob.Uid());
  alice.ToService(Service("SystemMessageServer", 1), "MsgConfirm", {{"USR", alice.Uid()}, {"_MSGID", "g2"}});
  amy.ToService(Service("SystemMessageServer", 1), "MsgConfirm", {{"USR", amy.Uid()}, {"_MSGID", "g2"}});

  // Presence of a site-1 user at site 2: the presence servers exchange it ("DomainPNF"), so
  // bob's query at his own site answers it; amy's publish list carries her notice to bob.
  amy.Im->Peer->SendPacket("PublishListUpdate", {{"bodys", {bob.Uid()}}});
  amy.Im->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(1, "在线 site 1"));
  auto pnf = bob.FromService(amy.Uid(), "PNF");
  ASSERT_TRUE(pnf);
  EXPECT_EQ(JsonText(pnf->Heads, "nm"), amy.Uid());
  EXPECT_EQ(StateAt(bob, amy, pnf->Content), pnf->Content) << "the stream amy's site published";

  // Acknowledged delivery to bea, offline at site 2: site 1's message service hands the
  // receiver to site 2's, which holds it for its confirmation time and acknowledges it.
  const std::string wire = TextPacketBytes("MSG", TJson{{"n", "\xe4\xbd\xa0"}}, "while you were away");
  alice.ToService(Service("SystemMessageServer", 1), "MsgSvrSend",
                  {{"_MSGID", "m1"}, {"Transaction-Id", "T1"}, {"Transaction-Type", "Request"}},
                  SendContent(bea.Uid() + "\r\n", wire));
  auto ack = alice.FromService(Service("SystemMessageServer", 2), "MsgAck");
  ASSERT_TRUE(ack);
  EXPECT_EQ(JsonText(ack->Heads, "_MSGID"), "m1");
  EXPECT_EQ(JsonText(ack->Heads, "Transaction-Id"), "T1");

  // Host 0's cable pulled: each site goes on serving its own users.
  const auto cut = Clock::now();
  ASSERT_TRUE(FLab->SetLink(kSuperHost, false));
  alice.Say(amy, "local at site 1");
  EXPECT_TRUE(amy.Got(alice.Uid(), "local at site 1"));
  ASSERT_NO_FATAL_FAILURE(LogIn(bea));
  bob.Say(bea, "local at site 2");
  EXPECT_TRUE(bea.Got(bob.Uid(), "local at site 2"));
  // m1 is stored at site 2, and collected there.
  TJson waiting;
  ASSERT_TRUE(WaitFor(
      [&] {
        waiting = PickUp(bea);
        if (waiting.is_array() && !waiting.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
      },
      60000));
  EXPECT_EQ(waiting, TJson::array({wire}));
  EXPECT_EQ(FSites[2].Db->QuerySql("orv", "SELECT COUNT(*) FROM offlinemessage_relation WHERE msgid = 'm1'"), "1");
  EXPECT_EQ(FSites[1].Db->QuerySql("orv", "SELECT COUNT(*) FROM offlinemessage_relation"), "0");
  // Long enough for the super router to give the silent links up.
  const auto dropped = [&] {
    const std::string log = FSuper->Log();
    size_t n = 0;
    for (size_t at = log.find("IsTimeOut"); at != std::string::npos; at = log.find("IsTimeOut", at + 1)) ++n;
    return n >= 2;
  };
  EXPECT_TRUE(WaitFor(dropped, 60000, 200));
  alice.Say(amy, "still local at site 1");
  EXPECT_TRUE(amy.Got(alice.Uid(), "still local at site 1"));
  const double cutFor = SecondsSince(cut);

  // Plugged back in: delivery across sites resumes with nothing restarted.
  const auto back = Clock::now();
  ASSERT_TRUE(FLab->SetLink(kSuperHost, true));
  ASSERT_TRUE(Crosses(alice, bob, "after the cut", 120000));
  const double resumed = SecondsSince(back);
  ASSERT_TRUE(Crosses(bea, alice, "after the cut too", 30000));
  alice.ToService(groups1, "GroupChatMessage", {{"ID", group}, {"_MSGID", "g3"}});
  EXPECT_TRUE(bob.FromService(Service("SystemMessageServer", 2), "GroupChatMessage"));
  // The super router learnt the presence servers' group again: a new presence crosses.
  amy.Im->Peer->SendPacket("PresenceRegister", NewJsonObject(), Presence(2, "back at site 1"));
  auto again = bob.FromService(amy.Uid(), "PNF");
  ASSERT_TRUE(again);
  EXPECT_EQ(StateAt(bob, amy, again->Content), again->Content);
  for (int site = 1; site <= 2; ++site) EXPECT_TRUE(FSites[site].Server->Running());
  EXPECT_TRUE(FSuper->Running());
  std::printf("sites: linked after %.1f s, cut for %.1f s, resumed %.1f s after the cable, %.1f s in all\n", linked, cutFor,
              resumed, SecondsSince(start));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
