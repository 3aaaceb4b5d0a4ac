#pragma once
// TIMRouterAgent: the router link of a main IM server (or of a router towards its super
// router). Registers the users logged in there (bodies) and the groups they joined, and
// receives the messages addressed to them. Reconnects for ever and sends everything it
// still holds again in the router init after each login.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/TextUtils.h"
#include "link/RouterBodys.h"
#include "link/RouterMessage.h"
#include "net/SvrNetConnector.h"
#include "packet/BinaryPacketDisptachor.h"
#include "packet/IMBinaryPacketIO.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"

class TSvrCompletionPortEngine;
class TIMRouterAgent;

using TOnAgentBodyOverdue = std::function<void(TIMRouterAgent* sender, const TStringArray& OverdueBodys)>;
using TOnAgentBodyRegister =
    std::function<void(TIMRouterAgent* sender, const std::string& Name, const std::string& Guid, bool Ok, int32_t Wait)>;
using TOnAgentBodyForceOffLine = std::function<void(TIMRouterAgent* sender, const std::string& body, const std::string& ip)>;

class TIMRouterAgent {
 public:
  static constexpr int32_t kKeepAliveTime = 3000;
  static constexpr int32_t kRetryTime = 1000;
  static constexpr int32_t kDelayFreeTime = 3000;

  explicit TIMRouterAgent(TSvrCompletionPortEngine& ANetEventEngine);
  TIMRouterAgent(const TIMRouterAgent&) = delete;
  TIMRouterAgent& operator=(const TIMRouterAgent&) = delete;
  /// Stops connecting and closes the link. Not from a callback of the link.
  ~TIMRouterAgent();

  /// Starts connecting to RouterHost:RouterPort. Once.
  void Run();
  /// Logged in and the router init answered. Any thread.
  bool Active() const { return FActiveRefCount.load() == 1; }

  /// When active, asks the router for Name (the body is kept once the router says ok). Any thread.
  void RegisterBody(const std::string& Name, const std::string& Guid, const std::string& ip, const std::string& version);
  /// Forgets Name; tells the router when active. Any thread.
  void UnRegisterBody(const std::string& Name);
  void RegisterGroup(const std::string& GroupName);
  void UnRegisterGroup(const std::string& GroupName);
  /// One router message from From; false, logged, when not active. Any thread.
  bool SendMessage(TSharedMemory* Data, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                   int32_t Flag, int32_t MessageType);
  /// The link with a reference taken when active, else nil. Any thread.
  TRef<TIMBinaryPacketIO> UseConnection();

  // Properties: set before Run.
  const std::string& AgentName() const { return FAgentName; }
  void SetAgentName(const std::string& v) { FAgentName = v; }
  /// Any thread.
  std::string RegisterAgentName() const;
  const std::string& RouterHost() const { return FRouterHost; }
  void SetRouterHost(const std::string& v) { FRouterHost = v; }
  int32_t RouterPort() const { return FRouterPort; }
  void SetRouterPort(int32_t v) { FRouterPort = v; }
  const std::string& Context() const { return FContext; }
  void SetContext(const std::string& v) { FContext = v; }
  /// Names of the bodies and groups held now. Any thread.
  TStringArray BodyNames() const;
  TStringArray GroupNames() const;

  // Events: set before Run; raised on a worker of the link's engine.
  TOnAgentBodyOverdue OnAgentBodyOverdue;
  TOnAgentBodyRegister OnAgentBodyRegister;
  TOnAgentBodyForceOffLine OnAgentBodyForceOffLine;
  TOnRouterMessage OnPacket;

 private:
  template <class TOwner>
  friend void ConnectRouterLink(TSvrNetConnector&, const std::string&, int32_t, const std::shared_ptr<TOwnerGate<TOwner>>&,
                                const std::string&, int32_t);
  template <class TOwner>
  friend TIMBinaryPacketIO* OpenRouterLink(TSvrCompletionPortEngine&, int, const std::string&,
                                           const std::shared_ptr<TOwnerGate<TOwner>>&, int32_t, const std::string&);
  using TGate = TOwnerGate<TIMRouterAgent>;
  void Connect();
  void OnRouterConnected(int S, const std::string& Context);
  void OnIMBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnS2SKeyQuery(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnS2SLoginResult(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnRouterInitReply(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyRegisterReply(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyForceOffLine(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnClose(TIMBinaryPacketIO* IO);
  void OnFree(TIMBinaryPacketIO* IO);
  void OnKeepAlive(TIMBinaryPacketIO* IO);
  void SendKeyReply(TIMBinaryPacketIO* IO);
  TRef<TIMBinaryPacketIO> CurrentConnection();

  std::string FLoginKey;
  std::string FAgentName;
  std::string FRegisterAgentName;
  std::string FRouterHost;
  int32_t FRouterPort = 0;
  std::atomic<int32_t> FActiveRefCount{0};
  std::atomic<int32_t> FReloginRefCount{0};
  TBodys FBodys;
  TStringList FGroups;
  TSvrCompletionPortEngine& FNetEventEngine;
  TRef<TIMBinaryPacketIO> FMainRouterConnection;
  TBinaryPacketDisptachor FPacketDispatchor;
  /// Guards FBodys, FGroups, the activation and the fields above that change while running.
  mutable std::recursive_mutex Flock;
  std::string FContext = "路由代理客户端";
  std::shared_ptr<TGate> FGate;
  TSvrNetConnector FConnector;
};
