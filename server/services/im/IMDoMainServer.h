#pragma once
// TIMDoMainServer: the server IM clients log in to. Greets each connection, has the login
// checked by the login service through the router, registers logged-in users at the router,
// keeps their login keys for tickets, delivers messages locally and through the router,
// keeps group memberships and publishes presence.
//
// Threads: client packets and router messages run on the engine's one worker; the IO map
// changes on FIOMapUpdateQueue, the user map and group memberships on FRouterMapUpdateQueue.
// A connection's state (TIMSession) is read and changed under its user lock (TUserLock).
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "im/IMDoMainServerTypes.h"
#include "im/IMReceiverFilter.h"
#include "link/IMRouterAgent.h"
#include "link/IMRouterDevice.h"
#include "login/IMLoginKeyMap.h"
#include "maps/IMIoMap.h"
#include "maps/IMSvrGroupMap.h"
#include "maps/IMSvrRouterMap.h"
#include "net/SvrNetAcceptor.h"
#include "packet/IMServerPacketDisptachor.h"
#include "packet/IMServerPacketIO.h"
#include "presence_agent/IMPresenceAgent.h"
#include "sys/OwnerGate.h"
#include "sys/TaskQueue.h"

class TSvrCompletionPortEngine;
class TSharedMemory;
class TPubConfiger;
struct TServiceContext;

class TIMDoMainServer {
 public:
  static constexpr int32_t kClientTimeOut = 180000;
  static constexpr int32_t kLoggedInMaxLength = 4194304;
  static constexpr size_t kMaxPublishBodys = 10000;
  static constexpr size_t kMaxPublishGroups = 1000;
  /// Groups one connection may join through "GRP".
  static constexpr size_t kMaxClientGroups = 1000;
  /// Longer group and publish-list names are ignored.
  static constexpr size_t kMaxListNameLength = 256;

  /// On AEventEngine, or on an engine of its own when nil. Reads the greetings from the
  /// process's config.ini; the settings below are set by the owner.
  explicit TIMDoMainServer(TSvrCompletionPortEngine* AEventEngine = nullptr);
  /// The main server of the process: on the context's engine, listening on [imserver] ip
  /// and port, with the loopback router at [router] port and the loopback presence server at
  /// [PresenceServer] port, DoMainServer.ID in the context's folder.
  explicit TIMDoMainServer(const TServiceContext& Context);
  TIMDoMainServer(const TIMDoMainServer&) = delete;
  TIMDoMainServer& operator=(const TIMDoMainServer&) = delete;
  /// Stops listening, the links, the timer and the queues, and closes every client. Not from its threads.
  ~TIMDoMainServer();

  // Settings: set before Run.
  std::string BindIP = ".";
  int32_t BindPort = 9901;
  std::string DoMainRouterHost = "127.0.0.1";
  int32_t DoMainRouterPort = 9000;
  std::string PresenceServerHost = "127.0.0.1";
  int32_t PresenceServerPort = 9101;
  /// How long a login may wait for the login service before the connection is closed.
  int64_t LoginPendingMs = 15000;
  /// How long a connection may stay greeted without a login before it is closed.
  int64_t LoginDeadlineMs = 60000;
  /// Where DoMainServer.ID lives (the program's folder when empty).
  std::string IdFolder;
  /// Listen with SO_REUSEPORT, so that several main servers share one client port ([imserver] ReusePort).
  bool ReusePort = false;
  /// How long Start waits for the router and presence links: a link still refused then fails the start.
  int64_t LinkCheckMs = 8000;

  /// Opens the listener (false when it cannot) and starts the links and the timer. Once.
  bool Run(const std::string& Context);
  /// Run with the context "MainServer", then waits up to LinkCheckMs for the links: false (logged
  /// as 主服务器运行失败) when the listener cannot open or a link is still refused (another main
  /// server holds this id, or the keys differ); true once both are up or while they are only unreachable.
  bool Start();
  /// The id the server goes by on the router and towards clients (after Run).
  const std::string& ServerName() const { return FServerName; }
  /// The port listened on (after Run).
  int32_t ListenPort() const { return FAcceptor.Port(); }
  /// True once the router agent has logged in and its init was answered. Any thread.
  bool RouterActive() const { return FRouterAgent && FRouterAgent->Active(); }
  /// True once the group device is ready. Any thread.
  bool DeviceReady() const { return FRouterDevice && FRouterDevice->IsReady(); }
  TIMPresenceAgent& PresenceAgent() { return *FPresenceAgent; }
  /// Counts for tests and statistics. Any thread.
  int32_t ConnectionCount() const { return FIOMap.Count(); }
  size_t LoginKeyCount() const { return FLoginKeyMap.Count(); }
  /// Returns once both queues have run everything posted before. Not from a queue worker.
  void SyncQueues();

  /// The client command table (for the test that walks it).
  const TIMServerPacketDisptachor& ClientCommands() const { return FPacketDispatchor; }
  const TIMServerPacketDisptachor& RouterCommands() const { return FRouterDispatchor; }

 private:
  // Connections (IMDoMainServer.cpp).
  void OnSocketAccept(int S, const std::string& Context);
  void OnIMPacket(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnIOClose(TIMServerPacketIO* IO);
  void OnIOFree(TIMServerPacketIO* IO);
  TIMDoMainServer(TSvrCompletionPortEngine* AEventEngine, TPubConfiger& Config);
  void OnIOMapChangeEvent(TIOQueueMsg Msg, TMainTask* Task);
  void OnRouterMapChangeEvent(TUserMapMsg Msg, TMainTask* Task);
  void PostIO(TIOQueueMsg Msg, std::unique_ptr<TMainTask> Task = {});
  void PostRouterMap(TUserMapMsg Msg, std::unique_ptr<TMainTask> Task = {});
  void RegisterCommands();
  void TimerLoop(std::stop_token Stop);
  /// Start's wait for the links; false when one is still refused at the end.
  bool CheckLinks();
  void CheckPendingLogins();
  /// Closes the connections greeted LoginDeadlineMs ago and not logged in. IO queue only.
  void CloseUnloggedConnections();
  /// State -1/0/1 under the user lock; closes IO and returns false below Need.
  bool NeedState(TIMServerPacketIO* IO, int32_t Need, const char* Cmd);
  TSessionState StateOf(TSvrNetIoHandler* IO);
  /// Logs Text once per connection under the session's flag Flag.
  void LogOnce(TSvrNetIoHandler* IO, bool TIMSession::*Flag, const std::string& Text);

  // Router entry (IMDoMainServer.cpp).
  void OnAgentPacket(int32_t SysFlag, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                     TSharedMemory* Content, int32_t ContentType);
  void OnDevicePacket(int32_t SysFlag, const std::string& From, TSharedMemory* Content, int32_t ContentType);
  void DispatchRouterPacket(const std::string& From, TSharedMemory* Content);
  void OnGroupEvent(const std::string& GroupName, TGroupEvent Event);
  /// One router message with the server's id as From.
  void SendServerPacket(TIMPacket* Packet, const std::string& Body);

  // Login, registration, tickets (IMDoMainServerLogin.cpp).
  void OnLOGIN(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnUserValidateResult(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnREG(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnTicketValidate(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnAgentBodyRegister(const std::string& Name, const std::string& Guid, bool Ok, int32_t Wait);
  void OnAgentBodyForceOffLine(const std::string& Body, const std::string& Ip);
  void OnAgentBodyOverdue(const TStringArray& Bodys);
  void DoBodyRegister(TMainTask& Task);
  void DoBodyForceOffline(TMainTask& Task);
  void DoBodyOverdue(TMainTask& Task);
  void DoConnectionClosed(TMainTask& Task);

  // Delivery, groups, presence (IMDoMainServerDelivery.cpp).
  void OnMSG(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGRP(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void DoGroupChange(TMainTask& Task);
  void OnHEAT(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnPresenceRegister(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnPublishListUpdate(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnStatesRequest(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnStateGrpUpt(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnSystemEmployeeTotalCountUpdate(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnSystemEmployeeOnlineCountUpdate(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  // FromLine: the sender's "MSG" heads line when the caller has it (empty: built from From).
  void DeliverMessage(int32_t Flag, const std::string& From, bool FromRouter, int32_t MessageType, TSharedMemory* Content,
                      const TStringArray& Groups, const TStringArray& Bodys, std::string_view FromLine = {});
  void Broadcast(int32_t Flag, const std::string& From, bool FromRouter, TSharedMemory* Content, std::string_view FromLine = {});
  void SendToBody(const std::string& From, bool FromRouter, int32_t MessageType, TSharedMemory* Content, const std::string& Body,
                  std::string_view FromLine = {});
  void SendToGroup(const std::string& From, bool FromRouter, TSharedMemory* Content, const std::string& Group,
                   std::string_view FromLine = {});
  void SendToBodysAndGroups(const std::string& From, bool FromRouter, int32_t MessageType, TSharedMemory* Content,
                            const TStringArray& Groups, const TStringArray& Bodys, std::string_view FromLine = {});
  void PublishPresence(TSvrNetIoHandler* IO, const std::string& User, TSharedMemory* Presence, bool Offline);
  void PublishOffline(TSvrNetIoHandler* IO, const std::string& User);
  void SendEmployeeCount(TSvrNetIoHandler* IO);
  /// Removes the names a client may not reach from a JSON array head; logs once per connection.
  TStringArray ClientReceivers(TSvrNetIoHandler* IO, const TJson* Heads, const char* Head);
  /// Drops names longer than kMaxListNameLength; logs once per connection.
  void DropLongNames(TSvrNetIoHandler* IO, TStringArray& Names);
  void LogLongNames(TSvrNetIoHandler* IO);

  std::unique_ptr<TSvrCompletionPortEngine> FOwnEngine;
  TSvrCompletionPortEngine* FEventEngine;
  std::shared_ptr<TOwnerGate<TIMDoMainServer>> FGate;
  TIMIOMap FIOMap;
  std::unique_ptr<TTaskQueue<TIOQueueMsg, TMainTask>> FIOMapUpdateQueue;
  TIMRouterMap FRouterMap{100000};
  std::unique_ptr<TTaskQueue<TUserMapMsg, TMainTask>> FRouterMapUpdateQueue;
  TIMServerPacketDisptachor FPacketDispatchor;
  TIMServerPacketDisptachor FRouterDispatchor;
  std::unique_ptr<TIMRouterAgent> FRouterAgent;
  TIMGroupManager FGroupMap;
  std::unique_ptr<TIMPresenceAgent> FPresenceAgent;
  TIMLoginKeyMap FLoginKeyMap;
  TRef<TSharedMemory> FKeepAlivePacket;
  TRef<TSharedMemory> FServerConfigPacket;
  TJson FVersionHeads;
  std::unique_ptr<TIMRouterDevice> FRouterDevice;
  TSvrNetAcceptor FAcceptor;
  std::jthread FTimerThread;
  std::atomic<int32_t> FSystemEmployeeTotalCount{0};
  std::atomic<int32_t> FSystemEmployeeTotalOnlineCount{0};
  std::string FServerId, FServerName, FLoginServerName;
  std::unique_ptr<TIMReceiverFilter> FFilter;
  bool FDistributed = false;
  std::mutex FPendingLock;
  /// Connection GUID to the tick by which its login must have been answered.
  std::map<std::string, int64_t> FPendingLogins;
  /// (tick by which it must be logged in, GUID) of each greeted connection, in greeting order.
  std::deque<std::pair<int64_t, std::string>> FLoginDeadlines;
};
