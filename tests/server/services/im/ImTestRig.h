#pragma once
// In-process rig for the main server tests: a real router on a free loopback port, a
// stand-in login service on it, and main servers started on it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreePort.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/SuperObjectEx.h"
#include "im/IMDoMainServer.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"

class TIMDomainRouter;

/// One user the stand-in login service knows.
struct TTestUser {
  std::string Name, Password;
  int32_t Id;
  std::string Key;
};

/// "SystemLoginServer" answering UserValidate from a table (digest checked as the library does).
inline std::unique_ptr<TTestDevice> StartTestLoginService(int RouterPort, std::vector<TTestUser> Users) {
  return std::make_unique<TTestDevice>(RouterPort, "SystemLoginServer", [Users](TTestDevice& self, TIMPacket* p) {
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
    self.SendPacket(p->From(), "UserValidateResult", a);
  });
}

/// Router, stand-in login service and one main server.
class TImRig {
  TRouterRig FRouter;  // first: the members below use it

 public:
  explicit TImRig(std::vector<TTestUser> Users)
      : RouterPort(FRouter.Port()), Router(&FRouter.Router()), Login(StartTestLoginService(RouterPort, std::move(Users))) {}
  /// A main server with its own id folder; waits until its links are up.
  std::unique_ptr<TIMDoMainServer> StartMainServer(TempDir& IdDir, int64_t LoginPendingMs = 15000,
                                                   int64_t LoginDeadlineMs = 60000) {
    auto s = std::make_unique<TIMDoMainServer>();
    s->BindIP = "127.0.0.1";
    s->BindPort = FreeTcpPort();
    s->DoMainRouterPort = RouterPort;
    s->PresenceServerPort = 0;
    s->IdFolder = IdDir.path();
    s->LoginPendingMs = LoginPendingMs;
    s->LoginDeadlineMs = LoginDeadlineMs;
    if (!s->Run("MainServer")) throw std::runtime_error("main server did not start");
    if (!WaitFor([&] { return s->RouterActive() && s->DeviceReady() && Login->Ready(); }, 10000))
      throw std::runtime_error("links did not come up");
    return s;
  }

  const int RouterPort;
  TIMDomainRouter* const Router;
  std::unique_ptr<TTestDevice> Login;
};
