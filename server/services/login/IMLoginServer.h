#pragma once
// TImLoignServer: the login service. Sits on the router as "SystemLoginServer" and answers
// every "UserValidate" of a main server with "UserValidateResult", checked by the provider
// library's ValidateUserEx on a small pool of its own threads.
#include <cstdint>
#include <memory>
#include <string>

#include "packet/CommandTable.h"
#include "service_base/IMDeviceBase.h"
#include "tessaloy/LoginValidatePool.h"

class TSvrCompletionPortEngine;
class TTessaloyBinding;
struct TServiceContext;

class TImLoignServer : public TIMDeviceBase {
 public:
  static constexpr const char* kDeviceName = "SystemLoginServer";

  /// Joins the router at RouterHost:RouterPort on AEventEngine (an engine of its own when nil) at once.
  TImLoignServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                 const TTessaloyBinding& Binding);
  /// The login service of the process: on the context's engine and binding (it throws
  /// without one), joining the loopback router at [router] port once started.
  explicit TImLoignServer(const TServiceContext& Context);
  /// Joins the router. True.
  bool Start();
  /// Leaves the router, then lets the validations in hand finish.
  ~TImLoignServer() override;

  using TPacketCommands = TCommands<TImLoignServer, std::string, TSvrNetIoHandler*, TIMPacket*>;
  /// The commands of the main servers; others are ignored.
  static const TPacketCommands& Commands();

 protected:
  void DoRouterPacket(TIMPacket* packet) override;

 private:
  void OnUserValidate(TSvrNetIoHandler* Sender, TIMPacket* Packet);

  TLoginValidatePool FPool;
};
