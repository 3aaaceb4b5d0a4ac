#pragma once
// TIMRouterDevice: the router link of a service that sits on the router under a device
// name and in router groups. Logs in by the key handshake, keeps the link alive,
// reconnects for ever, and sends and receives router messages.
#include <cstdint>
#include <mutex>
#include <string>

#include "base/TextUtils.h"
#include "link/RouterLink.h"
#include "link/RouterMessage.h"
#include "packet/IMBinaryPacketIO.h"
#include "sys/RefCounted.h"

class TIMPacket;
class TSvrCompletionPortEngine;

class TIMRouterDevice : public TRouterLink {
 public:
  static constexpr int32_t kKeepAliveTime = 3000;
  static constexpr int32_t kDelayFreeTime = 3000;

  explicit TIMRouterDevice(TSvrCompletionPortEngine& ANetEventEngine);
  /// Stops connecting and closes the link. Not from a callback of the link.
  ~TIMRouterDevice() override;

  /// Before Run.
  void AddToGroup(const std::string& Grp);
  /// Starts connecting to RouterHost:RouterPort. Once.
  void Run();

  /// Sends Data (may be nil) as one router message; false, logged, when the link is not ready. Any thread.
  bool SendMessage(TSharedMemory* Data, const TStringArray& ToBodys, const TStringArray& ToGroups, int32_t Flag,
                   int32_t MessageType);
  /// To one body, Flag 0, MessageType 0. Any thread.
  bool SendMessage(TSharedMemory* Data, const std::string& Body);
  /// The text packet serialised, as a router message of type 0. Any thread.
  bool SendPacket(TIMPacket* pkt, const std::string& Body);
  bool SendPacketGroup(TIMPacket* pkt, const std::string& Group);
  bool SendPacketEx(TIMPacket* pkt, const TStringArray& Bodys, const TStringArray& Groups);

  /// The link with a reference taken when ready, else nil (logged). Any thread.
  TRef<TIMBinaryPacketIO> UseConnection();

  // Properties: set before Run.
  const std::string& DeviceName() const { return FDeviceName; }
  void SetDeviceName(const std::string& v) { FDeviceName = v; }
  /// The name the router accepted. Any thread.
  std::string RegisterDeviceName() const;
  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  /// Raised on a worker of the link's engine for each router message with a From.
  TOnRouterMessage OnPacket;

  /// The router's frames beside the link's own; others are ignored.
  using TDeviceCommands = TCommands<TIMRouterDevice, int32_t, TSvrNetIoHandler*, TIMBinaryPacket*>;
  static const TDeviceCommands& Commands();

 protected:
  void FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool Relogin) override;
  void OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) override;
  void OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) override;
  void OnLinkPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) override;

 private:
  void OnRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);

  mutable std::mutex FStateLock;  // FRegisterDeviceName
  bool FActive = false;
  std::string FDeviceName;
  std::string FRegisterDeviceName;
  TStringList FGroups;
};
