#pragma once
// TImLoignServer: the login service. Sits on the router as "SystemLoginServer" and answers
// every "UserValidate" of a main server with "UserValidateResult", checked by the provider
// library's ValidateUserEx on a small pool of its own threads.
#include <cstdint>
#include <memory>
#include <string>

#include "packet/IMServerPacketDisptachor.h"
#include "service_base/IMDeviceBase.h"
#include "tessaloy/LoginValidatePool.h"

class TSvrCompletionPortEngine;
class TTessaloyBinding;
class TPubConfiger;

class TImLoignServer : public TIMDeviceBase {
 public:
  static constexpr const char* kDeviceName = "SystemLoginServer";

  /// Joins the router at RouterHost:RouterPort on AEventEngine (an engine of its own when nil).
  TImLoignServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                 const TTessaloyBinding& Binding);
  /// Leaves the router, then lets the validations in hand finish.
  ~TImLoignServer() override;

  const TIMServerPacketDisptachor& Commands() const { return FPacketDisptachor; }

 protected:
  void DoRouterPacket(TIMPacket* packet) override;

 private:
  void OnUserValidate(TSvrNetIoHandler* Sender, TIMPacket* Packet);

  TIMServerPacketDisptachor FPacketDisptachor;
  TLoginValidatePool FPool;
};

/// The login service of the start-up: on the loopback router at [router] port (default 9000).
std::unique_ptr<TImLoignServer> StartLoginServer(TPubConfiger& Config, const TTessaloyBinding& Binding);
