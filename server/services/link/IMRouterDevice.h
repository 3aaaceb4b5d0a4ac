#pragma once
// TIMRouterDevice: the router link of a service that sits on the router under a device
// name and in router groups. Logs in by the key handshake, keeps the link alive,
// reconnects for ever, and sends and receives router messages.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/TextUtils.h"
#include "link/RouterMessage.h"
#include "net/SvrNetConnector.h"
#include "packet/BinaryPacketDisptachor.h"
#include "packet/IMBinaryPacketIO.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"

class TIMPacket;
class TSvrCompletionPortEngine;

class TIMRouterDevice {
 public:
  static constexpr int32_t kKeepAliveTime = 3000;
  static constexpr int32_t kRetryTime = 1000;
  static constexpr int32_t kDelayFreeTime = 3000;

  explicit TIMRouterDevice(TSvrCompletionPortEngine& ANetEventEngine);
  TIMRouterDevice(const TIMRouterDevice&) = delete;
  TIMRouterDevice& operator=(const TIMRouterDevice&) = delete;
  /// Stops connecting and closes the link. Not from a callback of the link.
  ~TIMRouterDevice();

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

  /// Logged in and ready. Any thread.
  bool IsReady() const { return FActiveRefCount.load() == 1; }
  /// The link with a reference taken when ready, else nil (logged). Any thread.
  TRef<TIMBinaryPacketIO> UseConnection();

  // Properties: set before Run.
  const std::string& DeviceName() const { return FDeviceName; }
  void SetDeviceName(const std::string& v) { FDeviceName = v; }
  /// The name the router accepted. Any thread.
  std::string RegisterDeviceName() const;
  const std::string& RouterHost() const { return FRouterHost; }
  void SetRouterHost(const std::string& v) { FRouterHost = v; }
  int32_t RouterPort() const { return FrouterPort; }
  void SetRouterPort(int32_t v) { FrouterPort = v; }
  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  const std::string& Context() const { return FContext; }
  void SetContext(const std::string& v) { FContext = v; }
  /// Raised on a worker of the link's engine for each router message with a From.
  TOnRouterMessage OnPacket;
  int32_t ActiveRefCount() const { return FActiveRefCount.load(); }

 private:
  template <class TOwner>
  friend void ConnectRouterLink(TSvrNetConnector&, const std::string&, int32_t, const std::shared_ptr<TOwnerGate<TOwner>>&,
                                const std::string&, int32_t);
  template <class TOwner>
  friend TIMBinaryPacketIO* OpenRouterLink(TSvrCompletionPortEngine&, int, const std::string&,
                                           const std::shared_ptr<TOwnerGate<TOwner>>&, int32_t, const std::string&);
  using TGate = TOwnerGate<TIMRouterDevice>;
  void Connect();
  void OnRouterConnected(int S, const std::string& Context);
  void OnIMBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnS2SKeyQuery(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnS2SLoginResult(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnClose(TIMBinaryPacketIO* IO);
  void OnFree(TIMBinaryPacketIO* IO);
  void OnKeepAlive(TIMBinaryPacketIO* IO);
  void SendKeyReply(TIMBinaryPacketIO* IO, bool WithGroups);

  mutable std::mutex FStateLock;  // FLoginKey, FRegisterDeviceName, FRouterConnection
  std::string FLoginKey;
  bool FActive = false;
  std::string FDeviceName;
  std::string FRegisterDeviceName;
  std::string FRouterHost;
  int32_t FrouterPort = 0;
  TRef<TIMBinaryPacketIO> FRouterConnection;
  TSvrCompletionPortEngine& FNetEventEngine;
  TBinaryPacketDisptachor FPacketDispatchor;
  std::atomic<int32_t> FActiveRefCount{0};
  std::atomic<int32_t> FReloginRefCount{0};
  TStringList FGroups;
  std::string FContext;
  std::shared_ptr<TGate> FGate;
  TSvrNetConnector FConnector;
};
