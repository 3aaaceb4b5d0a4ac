#pragma once
// TIMPresenceServer: the presence of every registered user of the domain. The main servers'
// presence agents feed it over the presence link (its own listener); it answers presence
// queries that come through the router, tells the main servers how many users are online,
// and exchanges presence with the presence servers of other domains.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/TextUtils.h"
#include "maps/IMIoMap.h"
#include "maps/IMPresenceMap.h"
#include "maps/IMSvrRouterMap.h"
#include "maps/MapClock.h"
#include "net/SvrNetAcceptor.h"
#include "packet/CommandTable.h"
#include "presence/DomainPresenceKeepLiver.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMBinaryPacketIO;
class TIMBinaryPacket;
class TIMPacket;
class TIMRouterDevice;
class TSharedMemory;
class TSvrCompletionPortEngine;
struct TServiceContext;

/// Presence-queue messages.
enum class TPresenceMsg : intptr_t {
  AgentRegister = 1,
  AgentGone = 2,
  AgentInit = 3,
  AgentUpdate = 4,
  AgentRemove = 5,
  AgentGroups = 6,
  CleanMem = 7,
  DomainPNF = 8,
  DomainHeat = 9,
  CheckTimeout = 10
};
/// IO-queue messages.
enum class TPresenceIOMsg : intptr_t { Add = 1, Remove = 2, CleanMem = 3 };

/// A queue message's parameter: the agent connection and its frame, or a router packet.
struct TPresenceTask {
  TRef<TIMBinaryPacketIO> IO;
  TRef<TIMBinaryPacket> Packet;
  TRef<TIMPacket> Text;
};

class TIMPresenceServer {
 public:
  static constexpr int32_t kTimerInterval = 5000;
  static constexpr int32_t kAgentMapSize = 1024;
  /// "States-Response" content above this many bytes goes compressed.
  static constexpr size_t kPlainResponseMax = 1024;
  /// Presence groups kept per user; names past it are ignored.
  static constexpr size_t kMaxGroups = 1000;

  /// On AEventEngine, or on an engine of its own when nil; ticks from Clock (the maps' clock
  /// when empty). The properties are set by the owner before Run.
  explicit TIMPresenceServer(TSvrCompletionPortEngine* AEventEngine = nullptr, TMapTickSource Clock = {});
  /// The presence server of the process: [PresenceServer] ip and port, the router of [router].
  explicit TIMPresenceServer(const TServiceContext& Context);
  TIMPresenceServer(const TIMPresenceServer&) = delete;
  TIMPresenceServer& operator=(const TIMPresenceServer&) = delete;
  /// Stops listening, the timer and the router device; closes every agent connection.
  ~TIMPresenceServer();

  /// Listens on BindIP:BindPort (0: a free port, then BindPort tells it), starts the timer
  /// (unless TimerInterval is 0) and the router device; false when it cannot listen or the
  /// presence key is missing. Once.
  bool Run(const std::string& Context);
  /// Run with the context "PresenceServer".
  bool Start();

  // Properties: set before Run.
  const std::string& BindIP() const { return FBindIP; }
  void SetBindIP(const std::string& v) { FBindIP = v; }
  int32_t BindPort() const { return FBindPort; }
  void SetBindPort(int32_t v) { FBindPort = v; }
  const std::string& DomainHost() const { return FDomainHost; }
  void SetDomainHost(const std::string& v) { FDomainHost = v; }
  int32_t DomainPort() const { return FDomainPort; }
  void SetDomainPort(int32_t v) { FDomainPort = v; }
  /// Milliseconds between timer rounds; 0 runs no timer (a test calls TimerRound).
  void SetTimerInterval(int32_t ms) { FTimerInterval = ms; }

  /// One round of the timer: clean-ups, the online count, every 10th the domain heat and
  /// check, every 20th the idle removal. Any thread but the queue workers.
  void TimerRound();
  /// Returns once both queues ran everything posted before. Not from a queue worker.
  void Sync();

  /// This server's PSvrID.
  const std::string& ServerGuid() const { return FServerGuid; }
  /// Lock-free reads from any thread.
  const TIMPresenceMap& PresenceMap() const { return *FPresenceMap; }
  TIMRouterDevice* RouterDevice() const { return FRouterDevice.get(); }
  TSvrCompletionPortEngine& EventEngine() const { return *FEvent; }

  /// The frames of logged-in agents (the key reply before them is the login itself).
  using TAgentCommands = TCommands<TIMPresenceServer, int32_t, TIMBinaryPacketIO*, TIMBinaryPacket*>;
  static const TAgentCommands& AgentCommands();
  /// The text commands that come through the router.
  using TRouterCommands = TCommands<TIMPresenceServer, std::string, TIMPacket*>;
  static const TRouterCommands& RouterCommands();

 private:
  using TTask = TPresenceTask;

  // Agent connections (network worker).
  void OnSocketAccept(int S);
  void OnIOClose(TIMBinaryPacketIO* IO);
  void OnBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnKeepAlive(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnPresenceInit(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnPresenceUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnPresenceRemove(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnPresenceGroupUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnUnknownCommand(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void PostPresence(TPresenceMsg Msg, TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void PostIO(TPresenceIOMsg Msg, TIMBinaryPacketIO* IO);
  void SendKeyQuery(TIMBinaryPacketIO* IO);

  // Queue workers.
  void OnIOMapEvent(TPresenceIOMsg Msg, TTask* Task);
  void OnPresenceMapEvent(TPresenceMsg Msg, TTask* Task);
  void DoAgentRegister(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void DoAgentGone(TIMBinaryPacketIO* IO);
  void DoAgentPresenceInit(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void DoAgentPresenceUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void DoAgentPresenceRemove(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void DoAgentGroupUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void DoDomainPNF(TIMPacket* Packet);
  void SendDomainHeat();
  void OnDomainPresenceServerTimeout(const std::string& name);
  /// Stores Bytes as name's presence. Presence worker.
  void StorePresence(const std::string& name, std::string_view Bytes, const std::string& Device, TDateTime Time);

  // Router packets (device worker).
  void OnDevicePacket(const std::string& From, TSharedMemory* Content, int32_t MessageType);
  void OnStatesRequest(TIMPacket* Packet);
  void OnStatesRequestA(TIMPacket* Packet);
  void OnDomainPNF(TIMPacket* Packet);
  void OnDomainPRSSvrHEAT(TIMPacket* Packet);
  void OnUnknownPacket(TIMPacket* Packet);
  void SendStatesResponse(const std::string& requester, const TStringList& names, TIMPacket* Request, bool CopySession);
  void PublishDomainPNF(const std::string& name, bool offline, std::string_view Stream, TDateTime Time);
  void SendOnlineCount();

  std::unique_ptr<TSvrCompletionPortEngine> FOwnEngine;
  TSvrCompletionPortEngine* FEvent;
  TMapTickSource FClock;
  std::unique_ptr<TIMPresenceMap> FPresenceMap;
  std::unique_ptr<TIMIOMap> FIoMap;
  std::unique_ptr<TIMRouterMap> FAgentMap;
  std::unique_ptr<TIMRouterDevice> FRouterDevice;
  std::string FBindIP = ".";
  int32_t FBindPort = 9101;
  std::string FDomainHost = "127.0.0.1";
  int32_t FDomainPort = 9000;
  int32_t FTimerInterval = kTimerInterval;
  std::unique_ptr<TTaskQueue<TPresenceIOMsg, TTask>> FIOMapUpdateQueue;
  std::unique_ptr<TTaskQueue<TPresenceMsg, TTask>> FPresenceMapUpdateQueue;
  std::string FServerGuid;
  TDomainPresenceKeepLiver FDomainServerKeep;
  std::string FContext;
  std::string FKeyText;
  std::mutex FRoundLock;
  int64_t FCycle = 0;
  TIntervalTimer FTimer;
  std::shared_ptr<TOwnerGate<TIMPresenceServer>> FGate;
  TSvrNetAcceptor FAcceptor;
};
