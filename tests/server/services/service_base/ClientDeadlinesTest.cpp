// The client ports of the group chat, dynamic data, file, picture file, update and relay
// services hold their connections to the client deadlines: a writer that sends a byte now and
// then (never idle long enough for the idle time-out) is closed when it has not passed its
// check in time, or when a packet is not whole in time after it has; a validated connection
// that sends nothing, and an upload that streams slowly, are kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogText.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "dynamic_data/IMDynamicDataServer.h"
#include "file/IMFileServer.h"
#include "file/IMFileServerA.h"
#include "group/IMGroupChatServer.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "relay/IMRelayServer.h"
#include "tessaloy/TessaloyBinding.h"
#include "update/ImUpdateServer.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {
constexpr TClientDeadlines kShort{1500, 1500};
constexpr const char* kUpdateKey = "update-key-text-of-this-test";
const TJson kTicket = {{"Ticket_Promulgator", "{MAIN-T}"}, {"Ticket_ID", "x"}, {"Ticket_Psw", "y"}, {"Ticket_SN", 1}};

TJson WithTicket(TJson Heads) {
  for (auto& [k, v] : kTicket.items()) Heads[k] = v;
  return Heads;
}

/// Sends Bytes one byte every 200 ms from a thread of its own until stopped or sent.
class TDripper {
 public:
  TDripper(TTextPacketClient& C, std::string Bytes)
      : FThread([this, &C, b = std::move(Bytes)] {
          for (size_t i = 0; i < b.size() && !FStop.load(); ++i) {
            if (!C.Send(b.substr(i, 1))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~TDripper() {
    FStop = true;
    Join();
  }
  /// Returns once every byte went out.
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

/// One client port: how a client passes its check and sees that it did.
struct TPort {
  std::string Name;
  int Port = 0;
  /// Passes the check on C; true when the service showed it.
  std::function<bool(TTextPacketClient& C)> Pass;
};

class ClientDeadlines : public testing::Test {
 protected:
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("DeadlineTest", &TestEngine());
    Ticketer = std::make_unique<TTestDevice>(Rig->Port(), "{MAIN-T}", [](TTestDevice& self, TIMPacket* p) {
      if (p->Cmd() != "TicketValidate") return;
      self.SendPacket(p->From(), "TicketValidateResult",
                      {{"Request-Session", (*p->HeadsObject())["Request-Session"]}, {"result", 0}, {"UserId", 1002}});
    });
    ASSERT_TRUE(Ticketer->WaitReady());
    Binding.Load(ORV_STUB_FOLDER);
    const std::string folder = Dir.path() + "/";
    Group = std::make_unique<TIMGroupChatServer>("127.0.0.1", Rig->Port(), nullptr, folder, nullptr);
    Data = std::make_unique<TIMDynamicDataServer>("127.0.0.1", Rig->Port(), nullptr, Binding, folder);
    Files = std::make_unique<TIMFileServer>("127.0.0.1", Rig->Port(), nullptr, folder);
    Pictures = std::make_unique<TIMFileServerA>("127.0.0.1", Rig->Port(), nullptr, folder);
    Update = std::make_unique<TIMUpdateServer>("127.0.0.1", 0, nullptr, folder, kUpdateKey);
    Relay = std::make_unique<TRelayServer>("127.0.0.1", Rig->Port(), nullptr, "relay-key");
    for (TIMAppServerBaseEx* s : std::initializer_list<TIMAppServerBaseEx*>{Group.get(), Data.get(), Files.get(), Pictures.get(),
                                                                            Update.get(), Relay.get()})
      s->SetClientDeadlines(kShort);
    Group->SetListen("127.0.0.1", 0);
    Files->SetListen("127.0.0.1", 0);
    Pictures->SetListen("127.0.0.1", 0);
    Update->SetListen("127.0.0.1", 0);
    Relay->SetListen("127.0.0.1", 0, 0);
    ASSERT_TRUE(Group->Start() && Data->Run("127.0.0.1", 0) && Files->Start() && Pictures->Start() && Update->Start() &&
                Relay->Start());
    ASSERT_TRUE(WaitFor([&] {
      return Group->RouterDevice()->IsReady() && Data->RouterDevice()->IsReady() && Files->RouterDevice()->IsReady() &&
             Pictures->RouterDevice()->IsReady();
    }));
  }
  void TearDown() override {
    Relay.reset();
    Update.reset();
    Pictures.reset();
    Files.reset();
    Data.reset();
    Group.reset();
    Binding.Unload();
    Ticketer.reset();
    Rig.reset();
  }

  /// The ticketed and challenged ports, each with a request that shows its check passed.
  std::vector<TPort> PacketPorts() {
    auto ticketed = [](std::string Cmd, TJson Heads, std::string Answer) {
      return
          [=](TTextPacketClient& C) { return C.SendPacket(Cmd, WithTicket(Heads)) && C.ReadPacketOf(Answer, 8000).has_value(); };
    };
    return {
        {"group", Group->ListenPort(), ticketed("UserGrpSearch", {}, "UserGrpSearchRsp")},
        {"data", Data->ListenPort(), ticketed("GrpFrdGet", {{"UID", "1002"}}, "Response")},
        {"file", Files->ListenPort(), ticketed("DirList", {{"Dir", "0123456789AB\\x"}}, "DirListRsp")},
        {"picture", Pictures->ListenPort(), ticketed("FileLoad", {{"FileName", "none-such.png"}}, "FileLoadRsp")},
        {"update", Update->ListenPort(),
         [](TTextPacketClient& C) {
           auto key = C.ReadPacketOf("ChallengeKey", 8000);
           return key &&
                  C.SendPacket("ChanllengeRevert",
                               {{"Code", TIMUpdateServer::ChallengeAnswer(JsonText(key->Heads, "Code"), kUpdateKey)}}) &&
                  C.ReadPacketOf("BeginWork", 8000).has_value();
         }},
    };
  }

  TempDir Dir;
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TTestDevice> Ticketer;
  TTessaloyBinding Binding;
  std::unique_ptr<TIMGroupChatServer> Group;
  std::unique_ptr<TIMDynamicDataServer> Data;
  std::unique_ptr<TIMFileServer> Files;
  std::unique_ptr<TIMFileServerA> Pictures;
  std::unique_ptr<TIMUpdateServer> Update;
  std::unique_ptr<TRelayServer> Relay;
};

const std::string kEndlessHeads = "GetGroupInfo 0\r\n{\"ID\":\"" + std::string(4000, 'a');

TEST_F(ClientDeadlines, SlowWritersAreClosedOnEveryPort) {
  std::vector<TPort> ports = PacketPorts();
  ports.push_back({"relay", Relay->ListenPort(), {}});
  struct TClients {
    std::string Name;
    std::unique_ptr<TTextPacketClient> Unchecked, Checked, Idle;
  };
  std::vector<TClients> clients;
  std::vector<std::unique_ptr<TDripper>> drips;
  for (const auto& p : ports) {
    SCOPED_TRACE(p.Name);
    TClients c{p.Name, TTextPacketClient::Connect(p.Port), nullptr, nullptr};
    ASSERT_TRUE(c.Unchecked);
    // Before the check: an endless first packet, or an endless relay line.
    drips.push_back(std::make_unique<TDripper>(
        *c.Unchecked, p.Name == "relay" ? "{\"cmd\":\"bind\",\"x\":\"" + std::string(1000, 'a') : kEndlessHeads));
    if (p.Pass) {
      // After the check: an endless packet; and a checked connection that stays silent.
      c.Checked = TTextPacketClient::Connect(p.Port);
      c.Idle = TTextPacketClient::Connect(p.Port);
      ASSERT_TRUE(c.Checked && c.Idle && p.Pass(*c.Checked) && p.Pass(*c.Idle));
      drips.push_back(std::make_unique<TDripper>(*c.Checked, kEndlessHeads));
    }
    clients.push_back(std::move(c));
  }
  for (auto& c : clients) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(c.Unchecked->WaitClosed(15000));
    if (c.Checked) {
      EXPECT_TRUE(c.Checked->WaitClosed(15000));
    }
  }
  drips.clear();
  // Silent since its check, for longer than both deadlines: kept.
  for (auto& c : clients) {
    if (c.Idle) {
      EXPECT_FALSE(c.Idle->WaitClosed(0)) << c.Name;
    }
  }
  const std::string log = ProcessLogText();
  EXPECT_NE(log.find("has not passed its check within 1500 ms of connecting; closed"), std::string::npos);
  EXPECT_NE(log.find("ms after its first byte; closed"), std::string::npos);
}

TEST_F(ClientDeadlines, AnUploadStreamsLongerThanThePacketDeadline) {
  auto c = TTextPacketClient::Connect(Files->ListenPort());
  ASSERT_TRUE(c);
  c->SendPacket("FileUpLoadBegin", WithTicket({{"FGuid", "0123456789ABCDEF"}, {"Uid", "1002"}, {"FSZ", 16}}));
  ASSERT_TRUE(c->ReadPacketOf("FileUpLoadBeginRsp", 8000));
  const std::string content(16, 'u');
  const std::string packet = TextPacketBytes("FileUpLoad", {{"FNM", "0123456789ABCDEF\\slow.bin"}, {"dr", false}}, content);
  c->Send(packet.substr(0, packet.size() - content.size()));
  TDripper(*c, content).Join();  // 3.2 s for the content
  c->SendPacket("FileUpLoadEnd", {});
  EXPECT_TRUE(c->ReadPacketOf("FileUpLoadEndRsp", 8000).has_value());
  EXPECT_EQ(LoadFileBytes(Files->BagRoot() + "/0123/45/67/89ABCDEF/slow.bin"), content);
}
}  // namespace
