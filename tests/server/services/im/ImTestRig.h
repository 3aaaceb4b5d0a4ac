#pragma once
// In-process rig for the main server tests: a real router on a free loopback port, a
// stand-in login service and application device on it, and raw-socket clients.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WirePeer.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "im/IMDoMainServer.h"
#include "link/IMRouterDevice.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMHeads.h"
#include "packet/PacketText.h"
#include "router/IMDoMainRouter.h"
#include "sys/SharedMemory.h"

/// Process-wide: keys, log and configuration in a temporary folder; the network runtime.
struct TImTestEnv : ::testing::Environment {
  TempDir Dir;
  std::unique_ptr<TNetRuntime> Net;
  void SetUp() override {
    InstallTestKeys(Dir.path());
    if (std::getenv("ORV_TEST_LOG_ECHO")) SysLog().SetEchoToStdout(true);
    Net = std::make_unique<TNetRuntime>(TNetSettings{});
  }
  void TearDown() override { Net.reset(); }
};

/// A router device of the test that records the text packets it receives and can answer.
class TTestDevice {
 public:
  using THandler = std::function<void(TTestDevice& self, TIMPacket* p)>;
  TTestDevice(const std::string& Name, int RouterPort, THandler OnPacket = {}) : FDevice(FEngine), FHandler(std::move(OnPacket)) {
    FDevice.SetDeviceName(Name);
    FDevice.SetRouterHost("127.0.0.1");
    FDevice.SetRouterPort(RouterPort);
    FDevice.SetContext(Name);
    FDevice.OnPacket = [this](int32_t, const std::string& From, const TStringArray&, const TStringArray&, TSharedMemory* Content,
                              int32_t) {
      Content->SetPosition(0);
      TIMPacket* p = StreamToPacket(*Content);
      if (!p) return;
      p->SetFrom(From);
      if (FHandler) FHandler(*this, p);
      std::lock_guard g(FLock);
      FReceived.push_back(p);
    };
    FDevice.Run();
  }
  ~TTestDevice() {
    std::lock_guard g(FLock);
    for (auto* p : FReceived) p->Release();
  }
  TIMRouterDevice& Device() { return FDevice; }
  bool Ready() const { return FDevice.IsReady(); }
  /// Sends a packet with Heads to Body.
  void Send(const std::string& Body, const std::string& Cmd, const TJson& Heads) {
    TIMPacket* p = new TIMPacket(false);
    p->SetCmd(Cmd);
    p->SetHeads(Heads);
    FDevice.SendPacket(p, Body);
    p->Release();
  }
  /// Heads of the received packets of Cmd, in arrival order.
  std::vector<TJson> Received(const std::string& Cmd) {
    std::lock_guard g(FLock);
    std::vector<TJson> out;
    for (auto* p : FReceived)
      if (p->Cmd() == Cmd) out.push_back(p->HeadsObject() ? *p->HeadsObject() : TJson());
    return out;
  }

 private:
  TSvrCompletionPortEngine FEngine;
  TIMRouterDevice FDevice;
  THandler FHandler;
  std::mutex FLock;
  std::vector<TIMPacket*> FReceived;
};

/// One user the stand-in login service knows.
struct TTestUser {
  std::string Name, Password;
  int32_t Id;
  std::string Key;
};

/// "SystemLoginServer" answering UserValidate from a table (digest checked as the library does).
inline std::unique_ptr<TTestDevice> StartTestLoginService(int RouterPort, std::vector<TTestUser> Users) {
  return std::make_unique<TTestDevice>("SystemLoginServer", RouterPort, [Users](TTestDevice& self, TIMPacket* p) {
    if (p->Cmd() != "UserValidate") return;
    const TJson& h = *p->HeadsObject();
    TJson a = NewJsonObject();
    CopyRequestSession(h, a);
    a["Result"] = -1;
    for (const auto& u : Users) {
      if (JsonText(h, "username") == u.Name &&
          JsonText(h, "password") == MD5String(MD5String(u.Password) + JsonText(h, "ChallengeCode"))) {
        a["Result"] = u.Id;
        a["UserPassword"] = u.Key;
        a["UserInfo"] = TJson{{"truename", u.Name}};
      }
    }
    self.Send(p->From(), "UserValidateResult", a);
  });
}

/// A raw IM client.
class TImClient {
 public:
  static std::unique_ptr<TImClient> Connect(int Port) {
    auto c = std::make_unique<TImClient>();
    c->Peer = TWirePeer::Connect(Port);
    if (!c->Peer) return nullptr;
    auto cfg = c->Peer->ReadPacket();
    if (!cfg || cfg->Cmd != "IMConfig") return nullptr;
    c->Config = cfg->Heads;
    auto ch = c->Peer->ReadPacket();
    if (!ch || ch->Cmd != "Challenge") return nullptr;
    c->Challenge = JsonText(ch->Heads, "ChallengeCode");
    c->ServerName = JsonText(ch->Heads, "ServerName");
    return c;
  }
  std::string CCode() const { return MD5String(EncryptString(Challenge, KeyStore().Require(Keys::ClientKeyText))); }
  void SendLogin(const std::string& User, const std::string& Password, const std::string& CCodeText) {
    Peer->SendPacket("LOGIN", TJson{{"LoginDevice", 0},
                                    {"CCode", CCodeText},
                                    {"UserName", User},
                                    {"Ticket", MD5String(MD5String(Password) + Challenge)},
                                    {"CompanyID", 1}});
  }
  /// LOGIN and its answer; the user id or -1.
  int32_t Login(const std::string& User, const std::string& Password) {
    SendLogin(User, Password, CCode());
    auto r = Peer->ReadPacketOf("LOGINRSP");
    if (!r) return -2;
    if (JsonInt(r->Heads, "Error", -1) != 0) return -1;
    UserId = JsonInt(r->Heads, "UserId", -1);
    return UserId;
  }
  /// REG and its answer: the "Error" value (and Wait).
  int32_t Register(int32_t* Wait = nullptr) {
    Peer->SendPacket("REG", TJson{{"UserName", std::to_string(UserId)}, {"Version", "1.0"}});
    auto r = Peer->ReadPacketOf("REGRSP");
    if (!r) return -2;
    if (Wait) *Wait = JsonInt(r->Heads, "Wait", 0);
    return JsonInt(r->Heads, "Error", -1);
  }
  bool LoginAndRegister(const std::string& User, const std::string& Password) {
    return Login(User, Password) > 0 && Register() == 0;
  }
  /// A HEAT round trip: everything sent before has been handled by the server.
  bool RoundTrip() {
    Peer->SendPacket("HEAT", NewJsonObject());
    return Peer->ReadPacketOf("EMP_OTCNTUPT").has_value();
  }
  void SendMsg(const TJson& Heads, const std::string& Content) { Peer->SendPacket("MSG", Heads, Content); }
  /// Ticket for sequence number Sn from the login key.
  static std::string Ticket(const std::string& Key, int Sn) { return MD5String(Key + std::to_string(Sn)); }

  std::unique_ptr<TWirePeer> Peer;
  TJson Config;
  std::string Challenge, ServerName;
  int32_t UserId = -1;
};

/// Router, stand-in login service and one main server.
class TImRig {
 public:
  explicit TImRig(std::vector<TTestUser> Users) {
    RouterPort = FreeTcpPort();
    Router = std::make_unique<TIMDomainRouter>();
    Router->SetBindIP("127.0.0.1");
    Router->SetBindPort(RouterPort);
    if (!Router->Run("TestRouter")) throw std::runtime_error("router did not start");
    Login = StartTestLoginService(RouterPort, std::move(Users));
  }
  /// A main server with its own id folder; waits until its links are up.
  std::unique_ptr<TIMDoMainServer> StartMainServer(TempDir& IdDir, int64_t LoginPendingMs = 15000) {
    auto s = std::make_unique<TIMDoMainServer>();
    s->BindIP = "127.0.0.1";
    s->BindPort = FreeTcpPort();
    s->DoMainRouterPort = RouterPort;
    s->PresenceServerPort = 0;
    s->IdFolder = IdDir.path();
    s->LoginPendingMs = LoginPendingMs;
    if (!s->Run("MainServer")) throw std::runtime_error("main server did not start");
    if (!WaitFor([&] { return s->RouterActive() && s->DeviceReady() && Login->Ready(); }, 10000))
      throw std::runtime_error("links did not come up");
    return s;
  }
  int RouterPort = 0;
  std::unique_ptr<TIMDomainRouter> Router;
  std::unique_ptr<TTestDevice> Login;
};
