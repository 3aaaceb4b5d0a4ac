// The group chat service as the real `server group` process on a router of this test: a
// direct client whose ticket a stand-in main server passes. Saves are made to fail by a
// file-size limit set on the running process, so the program's own writer fails part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FreePort.h"
#include "RouterRig.h"
#include "ServerProgram.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "base/SuperObjectEx.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kTicketer = "{GROUP-ROAD-MAIN}";

/// A packet's content, inflated when it came "ZIP".
std::string ContentOf(const TTextPacket& P) {
  auto p = TRef<TIMPacket>::Adopt(StringToPacket(TextPacketBytes(P.Cmd, P.Heads, P.Content)));
  if (!p || !p->CompressCheckWhenRead(1 << 20) || !p->HasContent()) return {};
  return p->Content()->ToString();
}

class GroupRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Keys = InstallTestKeys(KeysDir.path());
    Rig = std::make_unique<TRouterRig>("GroupRoad");
    // Passes every ticket check as user 1001.
    Ticketer = std::make_unique<TTestDevice>(Rig->Port(), kTicketer, [](TTestDevice& Self, TIMPacket* P) {
      if (P->Cmd() != "TicketValidate") return;
      Self.SendPacket(P->From(), "TicketValidateResult",
                      {{"Request-Session", (*P->HeadsObject())["Request-Session"]}, {"result", 0}, {"UserId", 1001}});
    });
    ASSERT_TRUE(Ticketer->WaitReady());
    Server = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, Keys);
    Port = FreeTcpPort();
    Server->WriteFile("config.ini", "[router]\nport=" + std::to_string(Rig->Port()) +
                                        "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(Port) + "\n");
  }
  void TearDown() override {
    Client.reset();
    if (Server) Server->Stop();
    Server.reset();
    Ticketer.reset();
    Rig.reset();
  }

  /// Starts the process and connects a client that has passed the ticket check.
  void StartAndConnect() {
    Client.reset();
    Server->Start("group");
    ASSERT_TRUE(Server->WaitStarted()) << Server->Log();
    ASSERT_TRUE(WaitFor(
        [&] {
          // The service joins the router after its start line; ask until it answers.
          if (!Client) Client = TTextPacketClient::Connect(Port);
          if (!Client) return false;
          Client->SendPacket("UserGrpSearch",
                             {{"UserID", "1001"}, {"Ticket_Promulgator", kTicketer}, {"Ticket_ID", "x"}, {"Ticket_Psw", "y"}});
          if (Client->ReadPacketOf("UserGrpSearchRsp", 3000)) return true;
          Client.reset();
          return false;
        },
        60000));
  }
  std::string Create(const std::string& Name, const std::string& Affiche) {
    Client->SendPacket("GroupCreate", {{"Name", Name}, {"Affiche", Affiche}, {"Members", {"1001", "1002"}}});
    auto rsp = Client->ReadPacketOf("GroupCreateRsp", 15000);
    return rsp ? JsonText(rsp->Heads, "ID") : std::string();
  }
  TJson Info(const std::string& ID) {
    Client->SendPacket("GetGroupInfo", {{"ID", ID}});
    auto rsp = Client->ReadPacketOf("Response", 15000);
    return rsp ? ParseJson(ContentOf(*rsp)) : TJson();
  }
  TJson Search() {
    Client->SendPacket("UserGrpSearch", {{"UserID", "1001"}});
    auto rsp = Client->ReadPacketOf("UserGrpSearchRsp", 15000);
    return rsp ? ParseJson(ContentOf(*rsp)) : TJson();
  }
  std::string Groups(const std::string& Name) const { return Server->File("data/groups/" + Name); }

  TempDir KeysDir;
  std::string Keys;
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TTestDevice> Ticketer;
  std::unique_ptr<TServerProgram> Server;
  std::unique_ptr<TTextPacketClient> Client;
  int Port = 0;
};

TEST_F(GroupRoad, FailedSavesLeaveTheGroupFileAndTheIndexWhole) {
  StartAndConnect();
  const std::string keep = Create("Keep", "notice");
  ASSERT_FALSE(keep.empty());
  // Enough groups for the index to outgrow a small group's file.
  for (int i = 0; i < 11; ++i) ASSERT_FALSE(Create("G" + std::to_string(i), "").empty());
  const std::string file = LoadFileBytes(Groups(keep + ".txt")).value_or("");
  const std::string index = LoadFileBytes(Groups("groups.txt")).value_or("");
  ASSERT_NE(file.find("notice"), std::string::npos);
  ASSERT_EQ(index.size(), 12 * (keep.size() + 2));

  // Under a limit of the index's size, a longer notice and a longer index cannot be written;
  // a new small group's own file can.
  ASSERT_TRUE(Server->SetFileSizeLimit(static_cast<long long>(index.size())));
  Client->SendPacket("GroupInfoChange", {{"ID", keep}, {"Name", "Keep"}, {"Affiche", std::string(2000, 'n')}});
  ASSERT_TRUE(Client->ReadPacketOf("GroupInfoChangeRsp", 15000));
  const std::string late = Create("Late", "");
  ASSERT_FALSE(late.empty());
  EXPECT_TRUE(JsonText(Info(keep), "Affiche") == std::string(2000, 'n')) << "the change stands in memory";
  ASSERT_TRUE(Server->SetFileSizeLimit(0));

  EXPECT_EQ(LoadFileBytes(Groups(keep + ".txt")).value_or(""), file);
  EXPECT_EQ(LoadFileBytes(Groups("groups.txt")).value_or(""), index);
  EXPECT_TRUE(fs::exists(Groups(late + ".txt")));
  for (const auto& e : fs::directory_iterator(Server->File("data/groups")))
    EXPECT_EQ(e.path().extension(), ".txt") << "a temporary file was left: " << e.path();

  // Restarted, the service reads the whole previous files: every indexed group, the old notice.
  Client.reset();
  EXPECT_EQ(Server->Stop(), 0);
  StartAndConnect();
  EXPECT_EQ(JsonText(Info(keep), "Affiche"), "notice");
  const TJson groups = Search();
  ASSERT_TRUE(groups.is_array());
  EXPECT_EQ(groups.size(), 12u);
  for (const auto& g : groups) EXPECT_NE(JsonText(g, "ID"), late);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
