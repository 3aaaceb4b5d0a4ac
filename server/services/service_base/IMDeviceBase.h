#pragma once
// TIMDeviceBase: a service that sits on the router under a device name and exchanges text
// packets with other devices and with users through router messages.
//
// The router link starts with StartRouterDevice(), which the most derived class calls
// once it is fully built (TIMAppServerBaseEx::Run does it for application servers), and
// a derived destructor calls StopRouterDevice() first, so that DoRouterPacket never runs
// on a half-built or half-destroyed object.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "link/IMRouterDevice.h"
#include "sys/OwnerGate.h"

class TIMPacket;
class TSharedMemory;
class TSvrCompletionPortEngine;

class TIMDeviceBase {
 public:
  /// On AEventEngine (an engine of its own when nil). With RouterPort 0 there is no router
  /// device. An empty DeviceName becomes a new braced GUID text; each string of the JSON
  /// array GroupsArray becomes a router group.
  TIMDeviceBase(const std::string& RouterHost, int32_t RouterPort, const std::string& DeviceName, const std::string& Context,
                TSvrCompletionPortEngine* AEventEngine, const TJson& GroupsArray);
  TIMDeviceBase(const TIMDeviceBase&) = delete;
  TIMDeviceBase& operator=(const TIMDeviceBase&) = delete;
  virtual ~TIMDeviceBase();

  /// Opens the packet gate and starts the link. Once the object is fully built; idempotent.
  void StartRouterDevice();
  /// Closes the packet gate (waits for a packet being handled) and stops the link. Idempotent.
  void StopRouterDevice();

  /// The packet as a router message of type 0 to one body; false (logged) when not ready. Any thread.
  bool SendPacket(const std::string& Reciver, TIMPacket* Pkt);
  bool SendPacket(const TStringList& Recivers, TIMPacket* Pkt);
  bool SendGroupPacket(const std::string& Group, TIMPacket* Pkt);

  /// Nil when the service never joins the router.
  TIMRouterDevice* RouterDevice() const { return FDeviceRouter.get(); }
  TSvrCompletionPortEngine& DeviceEngine() const { return *FDeviceEngine; }

 protected:
  /// One text packet that arrived through the router; packet->From() is the sender's
  /// router name. On a worker of the device's engine.
  virtual void DoRouterPacket(TIMPacket* packet) = 0;

 private:
  void OnRouterPacket(int32_t SysFlag, const std::string& From, TSharedMemory* Content, int32_t ContentType);

  std::unique_ptr<TSvrCompletionPortEngine> FOwnEngine;
  TSvrCompletionPortEngine* FDeviceEngine;
  /// Router packets reach DoRouterPacket through it between Start and Stop.
  std::shared_ptr<TOwnerGate<TIMDeviceBase>> FGate;
  std::atomic<bool> FStarted{false};
  std::string FContext;
  std::unique_ptr<TIMRouterDevice> FDeviceRouter;
};
