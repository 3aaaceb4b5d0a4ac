// The group chat service on an in-process router: users of a test agent send its commands
// through the router, a test device plays the message service and one the main server that
// answers ticket checks for direct clients; groups live in a temporary folder.
#include <gtest/gtest.h>

#include "LogText.h"
#include "RecordBytes.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/SuperObjectEx.h"
#include "group/IMGroupChatServer.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "records/NetParser.h"
#include "service_base/ClientLimits.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {

std::string PacketText(const std::string& Command, const TJson& Heads, const std::string& Content = {}) {
  return TextPacketBytes(Command, Heads, Content);
}

struct TGot {
  std::string Body;
  std::string Cmd;
  TJson Heads;
  std::string Content;
};

std::vector<TGot> Packets(TMessageBox& Box) {
  std::vector<TGot> out;
  for (const auto& m : Box.Got()) {
    auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
    if (!p) continue;
    p->CompressCheckWhenRead(1 << 20);
    for (const auto& b : m.ToBodys.empty() ? TStringArray{""} : m.ToBodys)
      out.push_back({b, p->Cmd(), p->HeadsObject() ? *p->HeadsObject() : TJson(),
                     p->HasContent() ? p->Content()->ToString() : std::string()});
  }
  return out;
}

class GroupChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("GroupTest", &TestEngine());
    Msg = std::make_unique<TTestDevice>(Rig->Port(), RouterNames::SystemMessageServer);
    Main = std::make_unique<TTestAgent>(Rig->Port(), "{MAIN}");
    ASSERT_TRUE(Msg->WaitReady() && Main->WaitActive());
    for (const char* u : {"1001", "1002", "1003", "1004"}) ASSERT_TRUE(Main->Register(u));
    StartServer();
  }
  void StartServer() {
    Server = std::make_unique<TIMGroupChatServer>("127.0.0.1", Rig->Port(), nullptr, Dir.path() + "/", nullptr);
    Server->SetListen("127.0.0.1", 0);
    if (Writer) Server->SetFileWriter(Writer);
    ASSERT_TRUE(Server->Start());
    ASSERT_TRUE(WaitFor([&] { return Server->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    Server.reset();
    Main.reset();
    Msg.reset();
    Rig.reset();
  }

  void Send(const std::string& User, const std::string& Cmd, const TJson& Heads) {
    Main->Send(User, PacketText(Cmd, Heads), {RouterNames::SystemGroupChatServer});
  }
  /// The packets of Cmd the users received, waiting for at least N.
  std::vector<TGot> Wait(const std::string& Cmd, size_t N) {
    std::vector<TGot> got;
    EXPECT_TRUE(WaitFor([&] {
      got.clear();
      for (auto& p : Packets(Main->Box))
        if (p.Cmd == Cmd) got.push_back(p);
      return got.size() >= N;
    })) << Cmd;
    return got;
  }
  std::string Create(const std::string& User, TJson Heads) {
    const size_t n = Wait("GroupCreateRsp", 0).size();
    Send(User, "GroupCreate", Heads);
    auto rsp = Wait("GroupCreateRsp", n + 1);
    return rsp.size() > n ? JsonText(rsp[n].Heads, "ID") : std::string();
  }
  /// Answers GetGroupInfo for User: everything User sent before has been handled.
  TJson Info(const std::string& User, const std::string& ID) {
    const size_t n = Wait("Response", 0).size();
    Send(User, "GetGroupInfo", {{"ID", ID}});
    auto rsp = Wait("Response", n + 1);
    return rsp.size() > n ? ParseJson(rsp[n].Content) : TJson();
  }
  std::vector<TGot> MsgSvrSends() {
    std::vector<TGot> out;
    for (auto& p : Packets(Msg->Box))
      if (p.Cmd == "MsgSvrSend") out.push_back(p);
    return out;
  }

  TempDir Dir;
  TGroupFileWriter Writer;
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TTestDevice> Msg;
  std::unique_ptr<TTestAgent> Main;
  std::unique_ptr<TIMGroupChatServer> Server;
};

TEST_F(GroupChatTest, CreateNotifyAndPersistentMessages) {
  const std::string id =
      Create("1001", {{"Name", "Team"},
                      {"Owner", "1003"},
                      {"Affiche", "周五发布"},
                      {"Members", {"1001", "1002", "1003", "1002", "SystemLoginServer", "9999999999", "2147483648"}},
                      {"Managers", {"1002"}}});
  ASSERT_FALSE(id.empty());
  auto added = Wait("GrpAddYouNty", 3);
  std::set<std::string> to;
  for (const auto& a : added) to.insert(a.Body);
  EXPECT_EQ(to, (std::set<std::string>{"1001", "1002", "1003"}));
  Server->Sync();
  const TIMGroup* g = Server->FindGroup(id);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->FGroupOwner, "1001");  // the caller, not the "Owner" it named
  EXPECT_EQ(g->FGroupMembers, (TStringList{"1001", "1002", "1003"}));
  EXPECT_EQ(Server->GroupList(), TStringList{id});
  EXPECT_EQ(LoadFileBytes(Server->GroupIndexFileName()).value_or(""), id + "\r\n");
  const TJson file = ParseJson(LoadFileBytes(Server->GroupFileName(id)).value_or(""));
  EXPECT_EQ(JsonText(file, "Affiche"), "周五发布");
  EXPECT_NE(LoadFileBytes(Server->GroupFileName(id)).value_or("").find("\\u5468"), std::string::npos);

  // A member's message goes to the message service for the two others; the sender is the caller.
  Send("1002", "GroupChatMessage", {{"ID", id}, {"_MSGSND", "1001"}, {"_MSGID", "{M1}"}});
  // A non-member's changes nothing.
  Send("1004", "GroupChatMessage", {{"ID", id}, {"_MSGSND", "1004"}, {"_MSGID", "{M2}"}});
  Send("1003", "GroupChatMessage", {{"ID", id}, {"_MSGID", "{M3}"}});
  ASSERT_TRUE(WaitFor([&] { return MsgSvrSends().size() >= 2; }));
  Info("1001", id);
  auto sends = MsgSvrSends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(JsonText(sends[0].Heads, "_MSGSND"), "1002");
  EXPECT_EQ(JsonText(sends[0].Heads, "_MSGID"), "{M1}");
  auto c = TRef<TSharedMemory>::Adopt(NewSharedMemory(sends[0].Content));
  EXPECT_EQ(ReadStreamString(*c), "1001\r\n1003\r\n");
  auto inner = TRef<TIMPacket>::Adopt(StringToPacket(ReadStreamString(*c)));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Cmd(), "GroupChatMessage");
  EXPECT_EQ(JsonText(*inner->HeadsObject(), "_MSGSND"), "1002");
  EXPECT_EQ(JsonText(sends[1].Heads, "_MSGID"), "{M3}");

  // "GroupApplyNty" goes to the owner, from the caller.
  Send("1004", "GroupApplyNty", {{"ID", id}, {"UserID", "1002"}, {"_MSGID", "{A1}"}});
  ASSERT_TRUE(WaitFor([&] { return MsgSvrSends().size() == 3; }));
  c = TRef<TSharedMemory>::Adopt(NewSharedMemory(MsgSvrSends()[2].Content));
  EXPECT_EQ(ReadStreamString(*c), "1001\r\n");
  EXPECT_EQ(JsonText(MsgSvrSends()[2].Heads, "_MSGSND"), "1004");

  // "GetGroupInfo": 200 with the information, 304 without content for its MD5.
  const TJson info = Info("1004", id);
  EXPECT_EQ(JsonText(info, "Name"), "Team");
  EXPECT_FALSE(info.contains("Members"));
  const std::string text = JsonToAscii(info);
  Send("1004", "GetGroupInfo", {{"ID", id}, {"CttMd5", MD5String(text)}});
  auto rsp = Wait("Response", 3);
  ASSERT_EQ(rsp.size(), 3u);
  EXPECT_EQ(JsonInt(rsp[1].Heads, "ResponseNo"), 200);
  EXPECT_EQ(JsonInt(rsp[2].Heads, "ResponseNo"), 304);
  EXPECT_EQ(rsp[2].Content, "");
  // No provider: "GetGrpMembers" answers 500.
  Send("1004", "GetGrpMembers", {{"ID", id}});
  rsp = Wait("Response", 4);
  EXPECT_EQ(JsonInt(rsp.back().Heads, "ResponseNo"), 500);
  // "UserGrpSearch" answers the caller's groups.
  Send("1003", "UserGrpSearch", {{"UserID", "1004"}});
  auto search = Wait("UserGrpSearchRsp", 1);
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].Body, "1003");
  EXPECT_EQ(JsonText(ParseJson(search[0].Content)[0], "ID"), id);
}

TEST_F(GroupChatTest, RightsOfOwnerManagersAndMembers) {
  const std::string id = Create("1001", {{"Name", "Team"}, {"Members", {"1001", "1002", "1003"}}});
  ASSERT_FALSE(id.empty());
  // Refused: a non-owner removes the group or adds a manager; a member removes another; a
  // non-member adds members or changes the information.
  Send("1002", "GroupRemove", {{"ID", id}});
  Send("1002", "GroupAddManager", {{"ID", id}, {"Managers", {"1002"}}});
  Send("1003", "GroupRmvMember", {{"ID", id}, {"Members", {"1002"}}});
  Send("1004", "GroupAddMember", {{"ID", id}, {"Members", {"1004"}}});
  Send("1004", "GroupInfoChange", {{"ID", id}, {"Name", "Mine"}});
  EXPECT_EQ(JsonText(Info("1001", id), "Name"), "Team");
  Server->Sync();
  EXPECT_EQ(Server->FindGroup(id)->FGroupMembers, (TStringList{"1001", "1002", "1003"}));
  EXPECT_TRUE(Server->FindGroup(id)->FGroupManagers.empty());
  EXPECT_TRUE(Wait("GrpMemberRmvNty", 0).empty());

  // The owner adds a manager (a non-member is named to the members but not added); the
  // manager removes a member, who is told too; a member leaves by itself.
  Send("1001", "GroupAddManager", {{"ID", id}, {"Managers", {"1002", "1004"}}});
  EXPECT_EQ(Wait("GrpAddManagerNty", 3).size(), 3u);
  Send("1002", "GroupRmvMember", {{"ID", id}, {"Members", {"1003"}}});
  auto rmv = Wait("GrpMemberRmvNty", 3);
  EXPECT_EQ(rmv.back().Heads["Members"], TJson({"1003"}));
  Send("1002", "GroupAddMember", {{"ID", id}, {"Members", {"1004", "admin"}}});
  auto change = Wait("GrpMemberChangeNty", 3);
  EXPECT_EQ(change.back().Heads["Members"], TJson({"1004"}));
  Send("1004", "GroupRmvMember", {{"ID", id}, {"Members", {"1004"}}});
  Wait("GrpMemberRmvNty", 6);
  Info("1001", id);
  Server->Sync();
  EXPECT_EQ(Server->FindGroup(id)->FGroupMembers, (TStringList{"1001", "1002"}));
  EXPECT_EQ(Server->FindGroup(id)->FGroupManagers, TStringList{"1002"});

  // The owner removes the group: file and index entry go, members are told.
  Send("1001", "GroupRemove", {{"ID", id}});
  EXPECT_EQ(Wait("GrpRmvNty", 2).size(), 2u);
  Server->Sync();
  EXPECT_EQ(Server->FindGroup(id), nullptr);
  EXPECT_FALSE(LoadFileBytes(Server->GroupFileName(id)));
  EXPECT_EQ(LoadFileBytes(Server->GroupIndexFileName()).value_or("x"), "");
}

TEST_F(GroupChatTest, RestartKeepsPersistentGroupsAndFailedSavesKeepTheFile) {
  const std::string keep = Create("1001", {{"Name", "Keep"}, {"Affiche", "notice"}, {"Members", {"1001", "1002"}}});
  const std::string temp = Create("1001", {{"Name", "Temp"}, {"IsTemporary", true}, {"Members", {"1001", "1002"}}});
  ASSERT_FALSE(keep.empty() || temp.empty());
  // A temporary group's message goes to the router group of its id.
  TTestDevice members(Rig->Port(), "{GROUP-MEMBERS}", {temp});
  ASSERT_TRUE(members.WaitReady());
  Send("1002", "GroupChatMessage", {{"ID", temp}, {"_MSGID", "{T1}"}});
  ASSERT_TRUE(WaitFor([&] { return members.Received("GroupChatMessage").size() == 1; }));
  EXPECT_EQ(JsonText(members.Received("GroupChatMessage")[0], "_MSGSND"), "1002");

  // Saves made to fail leave the previous file whole; a persistent group that cannot be
  // saved is not created.
  Server->Sync();
  const std::string before = LoadFileBytes(Server->GroupFileName(keep)).value_or("");
  Server.reset();
  Writer = [](const std::string&, std::string_view) { return false; };
  StartServer();
  Send("1001", "GroupInfoChange", {{"ID", keep}, {"Name", "Keep"}, {"Affiche", "changed"}});
  EXPECT_EQ(Wait("GroupInfoChangeRsp", 1).size(), 1u);
  EXPECT_EQ(Create("1001", {{"Name", "Lost"}, {"Members", {"1001"}}}), "");
  Server->Sync();
  EXPECT_EQ(JsonText(Info("1001", keep), "Affiche"), "changed");
  EXPECT_EQ(LoadFileBytes(Server->GroupFileName(keep)).value_or(""), before);
  EXPECT_EQ(Server->GroupCount(), 1u);

  // A restart keeps the persistent group with its notice and drops the temporary one.
  Server.reset();
  Writer = nullptr;
  StartServer();
  EXPECT_EQ(JsonText(Info("1002", keep), "Affiche"), "notice");
  Server->Sync();
  EXPECT_EQ(Server->FindGroup(temp), nullptr);
  EXPECT_EQ(Server->FindGroup(keep)->FGroupMembers, (TStringList{"1001", "1002"}));
}

TEST_F(GroupChatTest, DirectClientsActAsTheirTicketsUser) {
  const std::string id = Create("1001", {{"Name", "Team"}, {"Members", {"1001", "1002"}}});
  ASSERT_FALSE(id.empty());
  // A stand-in main server passes each ticket check as user 1002.
  TTestDevice ticketer(Rig->Port(), "{MAIN-T}", [](TTestDevice& self, TIMPacket* p) {
    if (p->Cmd() != "TicketValidate") return;
    self.SendPacket(p->From(), "TicketValidateResult",
                    {{"Request-Session", (*p->HeadsObject())["Request-Session"]}, {"result", 0}, {"UserId", 1002}});
  });
  ASSERT_TRUE(ticketer.WaitReady());
  auto c = TTextPacketClient::Connect(Server->ListenPort());
  ASSERT_TRUE(c);
  c->SendPacket("GetGroupInfo", {{"ID", id}, {"Ticket_Promulgator", "{MAIN-T}"}, {"Ticket_ID", "x"}, {"Ticket_Psw", "y"}});
  auto rsp = c->ReadPacketOf("Response", 8000);
  ASSERT_TRUE(rsp);
  EXPECT_EQ(JsonInt(rsp->Heads, "ResponseNo"), 200);
  c->SendPacket("UserGrpSearch", {{"UserID", "1001"}});
  auto search = c->ReadPacketOf("UserGrpSearchRsp", 8000);
  ASSERT_TRUE(search);
  EXPECT_EQ(JsonText(ParseJson(search->Content)[0], "ID"), id);
  c->SendPacket("GroupChatMessage", {{"ID", id}, {"_MSGSND", "1001"}, {"_MSGID", "{D1}"}});
  ASSERT_TRUE(WaitFor([&] { return MsgSvrSends().size() == 1; }));
  EXPECT_EQ(JsonText(MsgSvrSends()[0].Heads, "_MSGSND"), "1002");

  // A user name as promulgator closes the connection without asking anyone.
  auto bad = TTextPacketClient::Connect(Server->ListenPort());
  ASSERT_TRUE(bad);
  bad->SendPacket("GetGroupInfo", {{"ID", id}, {"Ticket_Promulgator", "1001"}});
  EXPECT_TRUE(bad->ClosedWithoutData(8000));
}

TEST_F(GroupChatTest, GroupsPerOwnerAndTheirTextsAreBounded) {
  constexpr size_t kMax = ClientLimits::kMaxGroupsPerOwner, kText = ClientLimits::kMaxGroupTextLength;
  for (size_t i = 0; i < kMax; ++i)
    Send("1003", "GroupCreate", {{"Name", "g" + std::to_string(i)}, {"IsTemporary", i % 2 == 0}, {"Members", {"1003"}}});
  auto made = Wait("GroupCreateRsp", kMax);
  ASSERT_EQ(made.size(), kMax);
  for (const auto& m : made) ASSERT_FALSE(JsonText(m.Heads, "ID").empty());
  // One more, and another: refused as a failed save is, logged once.
  EXPECT_EQ(Create("1003", {{"Name", "one more"}}), "");
  EXPECT_EQ(Create("1003", {{"Name", "and another"}, {"IsTemporary", true}}), "");
  // Removing one makes room.
  Send("1003", "GroupRemove", {{"ID", JsonText(made[1].Heads, "ID")}});
  EXPECT_NE(Create("1003", {{"Name", "room again"}}), "");

  // Texts: at the bound kept, past it refused; a change past it changes nothing.
  const std::string id = Create("1004", {{"Name", "n"}, {"Affiche", std::string(kText, 'a')}, {"Members", {"1004"}}});
  ASSERT_NE(id, "");
  EXPECT_EQ(JsonText(Info("1004", id), "Affiche"), std::string(kText, 'a'));
  EXPECT_EQ(Create("1004", {{"Name", "n"}, {"Affiche", std::string(kText + 1, 'b')}}), "");
  EXPECT_EQ(Create("1004", {{"Name", std::string(kText + 1, 'n')}}), "");
  Send("1004", "GroupInfoChange", {{"ID", id}, {"Name", "n"}, {"Topic", std::string(3 << 20, 't')}, {"Affiche", "short"}});
  const TJson info = Info("1004", id);
  EXPECT_EQ(JsonText(info, "Affiche"), std::string(kText, 'a'));
  EXPECT_EQ(JsonText(info, "Topic"), "");
  EXPECT_TRUE(Wait("GroupInfoChangeRsp", 0).empty());

  const std::string log = ProcessLogText();
  const std::string full = "GroupCreate for [1003]: it owns " + std::to_string(kMax) + " groups; refused";
  EXPECT_NE(log.find(full), std::string::npos);
  EXPECT_EQ(log.find(full), log.rfind(full)) << "logged once for the sender";
}

TEST_F(GroupChatTest, MembersOfAGroupAreBoundedAsAMessagesReceivers) {
  constexpr size_t kMax = ClientLimits::kMaxGroupMembers;
  TJson members{"1001"};
  for (size_t i = 1; i < kMax; ++i) members.push_back(std::to_string(2000000 + i));
  const std::string id = Create("1001", {{"Name", "everyone"}, {"Members", members}});
  ASSERT_NE(id, "");
  members.push_back("1002");
  EXPECT_EQ(Create("1001", {{"Name", "everyone and one"}, {"Members", members}}), "");
  // One member more than the bound: refused, the group as it was.
  Send("1001", "GroupAddMember", {{"ID", id}, {"Members", {"1002"}}});
  const size_t n = Wait("UserGrpSearchRsp", 0).size();
  Send("1002", "UserGrpSearch", {});
  auto found = Wait("UserGrpSearchRsp", n + 1);
  ASSERT_GT(found.size(), n);
  EXPECT_EQ(ParseJson(found[n].Content), NewJsonArray()) << "1002 was not added";
  // Its message still goes to every other member as one acknowledged message.
  Send("1001", "GroupChatMessage", {{"ID", id}, {"_MSGID", "{ALL}"}});
  ASSERT_TRUE(WaitFor([&] { return MsgSvrSends().size() == 1; }));
}

}  // namespace
