#pragma once
// TIMDomainRouter: the meeting point of the servers of a process. Devices and agents log
// in over the router link; the router keeps which name lives on which connection and
// which connections are in which group, and forwards router messages to names, groups
// or all agents, and in distributed mode on to a super router.
#include <cstdint>
#include <memory>
#include <string>

#include "maps/IMIoMap.h"
#include "maps/IMSvrGroupMap.h"
#include "maps/IMSvrRouterMap.h"
#include "net/SvrNetAcceptor.h"
#include "packet/CommandTable.h"
#include "records/IMRouterProtocol.h"
#include "router/IMRouterIO.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMRouterAgent;
class TIMDomainRouterDevice;
class TSvrCompletionPortEngine;
struct TServiceContext;

/// A queue message's parameter: the connection and packet it came with (one reference
/// each) and, for a router init, the decoded head.
class TRouterInitParam {
 public:
  TRef<TIMRouterIO> IO;
  TRef<TIMBinaryPacket> Packet;
  std::unique_ptr<TCMDRouterInit> CB;
};

/// Router-map queue messages.
enum class TRouterMapMsg : intptr_t {
  BodyRegister = 1,
  BodyUnRegister = 2,
  IOClosed = 3,
  CleanMem = 5,
  RouterInit = 6,
  DeviceRegister = 7,
  GroupRegister = 8,
  GroupUnRegister = 9
};
/// IO-map queue messages.
enum class TIOMapMsg : intptr_t { Add = 1, Remove = 2, CleanMem = 3 };

class TIMDomainRouter {
 public:
  static constexpr int32_t kRouterMapSize = 100000;
  static constexpr int32_t kTimerInterval = 1000;
  static constexpr int32_t kRegisterWait = 3000;
  /// The super-router link gives up a super router it has not heard for this long (about
  /// three keep-alives) and connects again: a cut to another host shows no socket error.
  static constexpr int32_t kSuperRouterSilence = 10000;

  /// On AEventEngine, or on an engine of its own when nil; the properties are set by the owner.
  explicit TIMDomainRouter(TSvrCompletionPortEngine* AEventEngine = nullptr);
  /// The router of the process: on the context's engine, listening on [router] ip and port.
  explicit TIMDomainRouter(const TServiceContext& Context);
  TIMDomainRouter(const TIMDomainRouter&) = delete;
  TIMDomainRouter& operator=(const TIMDomainRouter&) = delete;
  /// Stops listening, the timer, the device and the super-router link, and closes every connection.
  ~TIMDomainRouter();

  /// Listens on BindIP:BindPort (BindPort 0: a free port, then BindPort tells it); false when
  /// that fails. Then starts the timer, the router's own device and the super-router link. Once.
  bool Run(const std::string& Context);
  /// Run with the context "MainRoter".
  bool Start();
  void StartTimer();
  void StopTimer();

  // Properties: set before Run.
  bool IsRootRouter() const { return FisRootRouter; }
  void SetIsRootRouter(bool v) { FisRootRouter = v; }
  const std::string& BindIP() const { return FBindIP; }
  void SetBindIP(const std::string& v) { FBindIP = v; }
  int32_t BindPort() const { return FBindPort; }
  void SetBindPort(int32_t v) { FBindPort = v; }
  const std::string& RootRouterHost() const { return FRootRouterHost; }
  void SetRootRouterHost(const std::string& v) { FRootRouterHost = v; }
  int32_t RootRouterPort() const { return FRootRouterPort; }
  void SetRootRouterPort(int32_t v) { FRootRouterPort = v; }
  const std::string& DoMainName() const { return FDomainName; }
  void SetDoMainName(const std::string& v) { FDomainName = v; }
  /// Distributed mode and domain id; from the environment unless set.
  bool Distributed() const { return FDistributed; }
  void SetDistributed(bool v) { FDistributed = v; }
  int32_t DomainID() const { return FDomainID; }
  void SetDomainID(int32_t v) { FDomainID = v; }

  TSvrCompletionPortEngine& EventEngine() { return *FEventEngine; }
  /// Lock-free reads from any thread.
  const TIMRouterMap& RouterMap() const { return *FRouterMap; }
  const TIMIOMap& IOMap() const { return *FIOMap; }
  TIMGroupManager& GroupMap() { return *FGroupMap; }
  TIMRouterAgent* SuperRouterAgent() { return FSuperRouterAgent.get(); }
  TIMDomainRouterDevice* Device() { return FDevice.get(); }

  /// The frames of logged-in devices and agents (the key reply before them is the login
  /// itself); others are ignored.
  using TLinkCommands = TCommands<TIMDomainRouter, int32_t, TSvrNetIoHandler*, TIMBinaryPacket*>;
  static const TLinkCommands& Commands();

 private:
  using TParam = TRouterInitParam;

  void OnSocketAccept(int S);
  void OnIOClose(TIMRouterIO* IO);
  void OnBinaryPacket(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void PostRouterMap(TRouterMapMsg Msg, TIMRouterIO* IO, TIMBinaryPacket* Packet, std::unique_ptr<TCMDRouterInit> Init = {});
  void PostIOMap(TIOMapMsg Msg, TIMRouterIO* IO);
  void OnIOMapChangeEvent(TIOMapMsg Msg, TParam* Param);
  void ONRouterMapChangeEvent(TRouterMapMsg Msg, TParam* Param);
  void SendKeyQuery(TIMRouterIO* IO);
  void CloseIOByID(TSvrNetIoHandler* IO);

  // Router-map queue steps.
  void OnDeviceRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void DoRouterInit(TIMRouterIO* IO, const TCMDRouterInit& Init);
  void DoBodyRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void DoBodyUnRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void DoGroupRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void DoGroupUnRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet);
  void OnGroupEvent(const std::string& GroupName, TGroupEvent Event);
  /// Whether Name is the login name of the connection that holds it.
  static bool IsLoginEntry(TSvrNetIoHandler* Holder, const std::string& Name);

  // Network worker.
  void OnKeepAlive(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnRouterInit(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnClientRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyUnRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnGroupRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnGroupUnRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  /// Routes Packet; Sender is nil for a packet from the super router.
  void OnRouterMessage(TIMRouterIO* Sender, TIMBinaryPacket* Packet, bool FromSuper);
  bool SenderOwnsName(TIMRouterIO* Sender, const std::string& From) const;
  void BroadcastToAgents(TSharedMemory* Wire, TSvrNetIoHandler* Sender);
  void RouteToBody(TSharedMemory* Wire, const std::string& Body, TSvrNetIoHandler* Sender, TStringArray& Missing);
  void RouteToGroup(TSharedMemory* Wire, const std::string& Group, TSvrNetIoHandler* Sender);
  void RouteToBodysAndGroups(TSharedMemory* Wire, const TCMDRouterMessage& Msg, TSvrNetIoHandler* Sender, TStringArray& Missing);
  void ForwardToSuperRouter(const TCMDRouterMessage& Msg, TIMBinaryPacket* Packet, const TStringArray& Missing);
  void SendToSuperRouter(TIMBinaryPacket* Packet, const TStringArray& Bodys, const TStringArray& Groups, int32_t Flag);
  void OnSuperRouterPacket(int32_t SysFlag, const std::string& From, TSharedMemory* Content, int32_t MessageType);

  bool FisRootRouter = false;
  std::unique_ptr<TSvrCompletionPortEngine> FOwnEngine;
  TSvrCompletionPortEngine* FEventEngine;
  std::unique_ptr<TIMRouterAgent> FSuperRouterAgent;
  std::string FBindIP = "127.0.0.1";
  int32_t FBindPort = 9000;
  std::string FRootRouterHost;
  int32_t FRootRouterPort = 0;
  bool FDistributed = false;
  int32_t FDomainID = -1;
  std::unique_ptr<TIMRouterMap> FRouterMap;
  std::unique_ptr<TIMIOMap> FIOMap;
  std::unique_ptr<TIMGroupManager> FGroupMap;
  std::unique_ptr<TTaskQueue<TRouterMapMsg, TParam>> FRouterMapUpdateQueue;
  std::unique_ptr<TTaskQueue<TIOMapMsg, TParam>> FIOMapUpdateQueue;
  std::string FDomainName;
  std::string FContext;
  std::shared_ptr<TOwnerGate<TIMDomainRouter>> FGate;
  TSvrNetAcceptor FAcceptor;
  std::unique_ptr<TIMDomainRouterDevice> FDevice;
  TIntervalTimer FTimer;
};
