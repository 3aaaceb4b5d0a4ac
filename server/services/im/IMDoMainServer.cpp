/*
 * Accepts chat clients, greets them and runs their commands from a table, while links to the
 * router and the presence server tie it to the rest of the system. The connection map and the user
 * map each have a queue, and changes to them are posted there so that one worker writes each map.
 * Router packets meant for this server go to a second command table, the others to DeliverMessage.
 * Callbacks of connections and links pass through a gate, which the destructor shuts before it
 * takes anything apart. Start opens the listener, the links and a timer, then waits a limited time
 * for the links.
 */
#include "im/IMDoMainServer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/NetWinsock2.h"
#include "base/TextUtils.h"
#include "config/PubConfiger.h"
#include "im/IMServerConfig.h"
#include "im/IMWire.h"
#include "link/RouterCommands.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SocketGate.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "packet/PacketText.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"

TIMDoMainServer::TIMDoMainServer(TSvrCompletionPortEngine* AEventEngine) : TIMDoMainServer(AEventEngine, PubConfiger()) {}

// The delegated constructor runs first and these settings are stored after it. That is early
// enough, because the addresses and the id folder are not used before Run. The router and the
// presence server are expected on the local host here.
TIMDoMainServer::TIMDoMainServer(const TServiceContext& Context) : TIMDoMainServer(Context.Engine, Context.Config) {
  BindIP = ServiceAddresses::IMServerIP.Read(Context.Config);
  BindPort = ServiceAddresses::IMServerPort.Read(Context.Config);
  DoMainRouterHost = "127.0.0.1";
  DoMainRouterPort = ServiceAddresses::RouterPort.Read(Context.Config);
  PresenceServerHost = "127.0.0.1";
  PresenceServerPort = ServiceAddresses::PresencePort.Read(Context.Config);
  IdFolder = Context.Folder;
  ReusePort = ServiceAddresses::IMServerReusePort.Read(Context.Config);
}

TIMDoMainServer::TIMDoMainServer(TSvrCompletionPortEngine* AEventEngine, TPubConfiger& Config)
    : FEventEngine(AEventEngine), FGate(TOwnerGate<TIMDoMainServer>::Create(*this)) {
  // Without an engine from the caller the server makes one and owns it; the destructor closes that
  // one, never a caller's.
  if (!FEventEngine) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FEventEngine = FOwnEngine.get();
  }
  FIOMapUpdateQueue =
      std::make_unique<TTaskQueue<TIOQueueMsg, TMainTask>>([this](TIOQueueMsg m, TMainTask* t) { OnIOMapChangeEvent(m, t); });
  // The map is told which queue is its writer's. The destructor takes this pointer back before it
  // deletes the queue.
  FIOMap.SetWriterQueue(&FIOMapUpdateQueue->SysQueue());
  FRouterMapUpdateQueue =
      std::make_unique<TTaskQueue<TUserMapMsg, TMainTask>>([this](TUserMapMsg m, TMainTask* t) { OnRouterMapChangeEvent(m, t); });
  FRouterMap.SetWriterQueue(&FRouterMapUpdateQueue->SysQueue());
  ClientCommands();  // a table's repeated command raises here
  RouterCommands();

  FRouterDevice = std::make_unique<TIMRouterDevice>(*FEventEngine);
  FRouterDevice->OnPacket =
      FGate->Bind([](TIMDoMainServer& s, int32_t SysFlag, const std::string& From, const TStringArray&, const TStringArray&,
                     TSharedMemory* Content, int32_t ContentType) { s.OnDevicePacket(SysFlag, From, Content, ContentType); });
  FRouterAgent = std::make_unique<TIMRouterAgent>(*FEventEngine);
  FRouterAgent->OnAgentBodyOverdue =
      FGate->Bind([](TIMDoMainServer& s, TIMRouterAgent*, const TStringArray& Bodys) { s.OnAgentBodyOverdue(Bodys); });
  FRouterAgent->OnAgentBodyRegister =
      FGate->Bind([](TIMDoMainServer& s, TIMRouterAgent*, const std::string& Name, const std::string& Guid, bool Ok,
                     int32_t Wait) { s.OnAgentBodyRegister(Name, Guid, Ok, Wait); });
  FRouterAgent->OnAgentBodyForceOffLine = FGate->Bind([](TIMDoMainServer& s, TIMRouterAgent*, const std::string& Body,
                                                         const std::string& Ip) { s.OnAgentBodyForceOffLine(Body, Ip); });
  FRouterAgent->OnPacket =
      FGate->Bind([](TIMDoMainServer& s, int32_t SysFlag, const std::string& From, const TStringArray& ToBodys,
                     const TStringArray& ToGroups, TSharedMemory* Content,
                     int32_t ContentType) { s.OnAgentPacket(SysFlag, From, ToBodys, ToGroups, Content, ContentType); });
  FRouterAgent->SetContext("路由代理Client");
  // The group map is part of the server itself, so its callback holds this directly and does not
  // go through the gate.
  FGroupMap.SetOnGroupEvent(
      [this](TIMGroupManager*, const std::string& GroupName, TGroupEvent Event) { OnGroupEvent(GroupName, Event); });
  FPresenceAgent = std::make_unique<TIMPresenceAgent>(*FEventEngine);

  // These packets are built once as finished bytes; OnSocketAccept writes the same config packet
  // to each new connection.
  FKeepAlivePacket = TRef<TSharedMemory>::Adopt(NewSharedMemory(FormatPacketHead("HEATRSP", nullptr, 0)));
  TJson config = BuildServerConfigHeads(Config);
  FServerConfigPacket = TRef<TSharedMemory>::Adopt(NewSharedMemory(FormatPacketHead("IMConfig", &config, 0)));
  FVersionHeads = BuildClientVersionHeads(Config);
  LoadEnvironment();
  FDistributed = IsDistributed();
}

TIMDoMainServer::~TIMDoMainServer() {
  // The gate goes first so that callbacks of connections and links stop reaching the server; the
  // acceptor and the timer follow, as both feed the queues closed below.
  FGate->Shut();
  FAcceptor.Stop();
  FTimer.Stop();
  // A connection accepted just now is still on its way to the map: once there it is closed below.
  FIOMapUpdateQueue->Sync();
  // The queue workers use the links and the maps: they go first.
  FIOMapUpdateQueue->Close();
  FRouterMapUpdateQueue->Close();
  // The maps must not keep pointers to queues that are deleted two lines further down.
  FIOMap.SetWriterQueue(nullptr);
  FRouterMap.SetWriterQueue(nullptr);
  FIOMapUpdateQueue.reset();
  FRouterMapUpdateQueue.reset();
  FRouterAgent.reset();
  FRouterDevice.reset();
  FPresenceAgent.reset();
  // The gate is shut by now, so closing these connections does not run OnIOClose, which would post
  // to the deleted queues.
  for (const auto& io : FIOMap.Read_AllIO()) io->Close();
  // The own engine is closed last, since the links and connections were made on it.
  if (FOwnEngine) FOwnEngine->Close();
}

const TIMDoMainServer::TPacketCommands& TIMDoMainServer::ClientCommands() {
  using S = TIMDoMainServer;
  static const TPacketCommands table({{"LOGIN", &S::OnLOGIN},
                                      {"REG", &S::OnREG},
                                      {"GRP", &S::OnGRP},
                                      {"MSG", &S::OnMSG},
                                      {"HEAT", &S::OnHEAT},
                                      {"PresenceRegister", &S::OnPresenceRegister},
                                      {"PublishListUpdate", &S::OnPublishListUpdate},
                                      {"States-Request", &S::OnStatesRequest},
                                      {"StateGrpUpt", &S::OnStateGrpUpt}},
                                     &S::OnUnknownCommand);
  return table;
}

const TIMDoMainServer::TPacketCommands& TIMDoMainServer::RouterCommands() {
  using S = TIMDoMainServer;
  // Unlike the client table, this one is given no handler for unknown commands.
  static const TPacketCommands table({{"UserValidateResult", &S::OnUserValidateResult},
                                      {"TicketValidate", &S::OnTicketValidate},
                                      {"SystemEmployeeTotalCountUpdate", &S::OnSystemEmployeeTotalCountUpdate},
                                      {"SystemEmployeeOnlineCountUpdate", &S::OnSystemEmployeeOnlineCountUpdate}});
  return table;
}

bool TIMDoMainServer::Start() {
  if (!Run("MainServer")) {
    SysLog().LogByTime(fmt::format("主服务器运行失败: cannot listen on {}:{}", BindIP, BindPort));
    return false;
  }
  // A false from here comes after Run has opened the listener, the links and the timer; they keep
  // running until the server is destroyed.
  return CheckLinks();
}

// Polls every 20 ms until both links are up or LinkCheckMs is over. There are three outcomes: both
// up gives true, a refusal that still stands gives false, and a link that is merely not reachable
// yet is logged and gives true, because the links go on trying.
bool TIMDoMainServer::CheckLinks() {
  const int64_t deadline = GetTickMs() + LinkCheckMs;
  // A refusal may be a restart's: the router has not yet seen the old link close. It counts
  // only when it still holds at the end, after the links' own retries.
  while (!(RouterActive() && FPresenceAgent->CanIO()) && GetTickMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asked again because the loop also ends when the time is up.
  if (RouterActive() && FPresenceAgent->CanIO()) return true;
  const auto why = [](TRouterLinkRefusal r) {
    return r == TRouterLinkRefusal::Key     ? "its key differs from this process's keys.ini"
           : r == TRouterLinkRefusal::Login ? "another live main server holds this id"
                                            : "";
  };
  const TRouterLinkRefusal router = FRouterAgent->Refusal(), presence = FPresenceAgent->Refusal();
  if (router != TRouterLinkRefusal::None || presence != TRouterLinkRefusal::None) {
    // When both links are refused, the log names the router and its port.
    const bool onRouter = router != TRouterLinkRefusal::None;
    SysLog().LogByTime(fmt::format(
        "主服务器运行失败: error: the {} at 127.0.0.1:{} refuses main server [{}] (DoMainServer.ID in {}): {}; every main "
        "server on one router needs its own DoMainServer.ID and the keys.ini of the process that runs the router",
        onRouter ? "router" : "presence server", onRouter ? DoMainRouterPort : PresenceServerPort, FServerName,
        IdFolder.empty() ? ProgramFolder() : IdFolder, why(onRouter ? router : presence)));
    return false;
  }
  SysLog().LogByTime(fmt::format("主服务器: the {} at 127.0.0.1:{} is not reachable yet; the main server keeps trying",
                                 RouterActive() ? "presence server" : "router",
                                 RouterActive() ? PresenceServerPort : DoMainRouterPort));
  return true;
}

bool TIMDoMainServer::Run(const std::string& Context) {
  WinsockStartup();
  // The id and the name made from it must be known before the listener opens: the greeting in
  // OnSocketAccept sends FServerName, and the links below register under it.
  FServerId = LoadDoMainServerId(IdFolder.empty() ? ProgramFolder() : IdFolder);
  FServerName = DomainName(FServerId);
  FLoginServerName = RouterNames::SystemLoginServer;
  FFilter = std::make_unique<TIMReceiverFilter>(FServerId, FServerName);

  FAcceptor.SetReusePort(ReusePort);
  // Listening comes before the links, so a port that cannot be opened ends Run before this server
  // shows up at the router or the presence server.
  if (!FAcceptor.Run(BindIP, BindPort,
                     GateSocket(FGate, [](TIMDoMainServer& s, int S, const std::string& Ctx) { s.OnSocketAccept(S, Ctx); }),
                     Context)) {
    SysLog().LogByTime(fmt::format("[{}] TIMDoMainServer listen on {}:{} failed", Context, BindIP, BindPort));
    return false;
  }

  FRouterAgent->SetAgentName(FServerName);
  FRouterAgent->SetRouterHost(DoMainRouterHost);
  FRouterAgent->SetRouterPort(DoMainRouterPort);
  FRouterAgent->Run();

  FPresenceAgent->PresenceServerHost = PresenceServerHost;
  FPresenceAgent->PresenceServerPort = PresenceServerPort;
  FPresenceAgent->DeviceName = FServerName;
  FPresenceAgent->Run();

  // The agent goes by the server's fixed name, but the device gets a new GUID in each Run. Packets
  // reach the device through the group it joins below, and OnDevicePacket takes them.
  FRouterDevice->SetDeviceName(NewGuidString());
  FRouterDevice->SetRouterHost(DoMainRouterHost);
  FRouterDevice->SetRouterPort(DoMainRouterPort);
  FRouterDevice->AddToGroup(RouterGroups::MainServerGroup);
  FRouterDevice->SetContext("路由设备Client");
  FRouterDevice->Run();

  FTimer.Start(1000, [this] { OnTimer(); });
  return true;
}

// Runs once a second. The maps are not cleaned here but by a message to each queue, which keeps
// their workers the only writers; pending logins have a lock of their own and are checked
// directly.
void TIMDoMainServer::OnTimer() {
  PostIO(TIOQueueMsg::Clean);
  PostRouterMap(TUserMapMsg::Clean);
  CheckPendingLogins();
}

// Late connections are collected under the lock and closed after it is released, since closing can
// lead to OnIOClose, which takes FPendingLock itself.
void TIMDoMainServer::CheckPendingLogins() {
  std::vector<std::string> late;
  {
    const int64_t now = GetTickMs();
    std::lock_guard g(FPendingLock);
    for (auto it = FPendingLogins.begin(); it != FPendingLogins.end();) {
      // The stored value is the tick at which the login is overdue: one due at 5000 stays at tick
      // 4999 and is closed from 5000 on.
      if (it->second <= now) {
        late.push_back(it->first);
        it = FPendingLogins.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& guid : late) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer login of connection {} not answered in time, closed", guid));
    FIOMap.CloseIO(guid);
  }
}

void TIMDoMainServer::SyncQueues() {
  FIOMapUpdateQueue->Sync();
  FRouterMapUpdateQueue->Sync();
}

void TIMDoMainServer::PostIO(TIOQueueMsg Msg, std::unique_ptr<TMainTask> Task) { FIOMapUpdateQueue->Post(Msg, std::move(Task)); }

void TIMDoMainServer::PostRouterMap(TUserMapMsg Msg, std::unique_ptr<TMainTask> Task) {
  FRouterMapUpdateQueue->Post(Msg, std::move(Task));
}

// ---- connections ----

void TIMDoMainServer::OnSocketAccept(int S, const std::string& Context) {
  if (S < 0) return;
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEventEngine, S, Context, Context);
  if (!io) return;
  io->OnClose = FGate->Bind([](TIMDoMainServer& m, TSvrNetIoHandler* s) { m.OnIOClose(static_cast<TIMServerPacketIO*>(s)); });
  io->OnFree = FGate->Bind([](TIMDoMainServer& m, TSvrNetIoHandler* s) { m.OnIOFree(static_cast<TIMServerPacketIO*>(s)); });
  io->OnIMPacket = FGate->Bind(
      [](TIMDoMainServer& m, TSvrNetIoHandler* s, TIMPacket* p) { m.OnIMPacket(static_cast<TIMServerPacketIO*>(s), p); });
  io->SetTimeout(kClientTimeOut);
  // Logged in within LoginDeadlineMs of the greeting (the login answer marks it validated).
  io->SetDeadlines({.CheckMs = static_cast<int32_t>(LoginDeadlineMs)});
  // The session starts at -1, below the states NeedState accepts for commands that need 0 or more.
  // OnIOClose treats 1 as logged in.
  TUserLock<TIMSession>(*io)->UTag = -1;

  if (FVersionHeads.is_object()) WriteHeadsPacket(io, "Ver", FVersionHeads);
  io->WriteMem(FServerConfigPacket.get());
  TJson challenge = NewJsonObject();
  // The connection's own Guid serves as the challenge, so each connection gets a different one.
  challenge["ChallengeCode"] = io->Guid();
  challenge["ServerName"] = FServerName;
  challenge["Gmt"] = GMTNow();
  challenge["SVer"] = 1;
  WriteHeadsPacket(io, "Challenge", challenge);
  SysLog().LogByTime("主服务器登录版本号为1");

  auto t = std::make_unique<TMainTask>();
  t->IO = TRef<TSvrNetIoHandler>::Share(io);  // released once the map holds its own
  // No read is asked for here. The worker does that after it has put the connection into the map,
  // so no client command runs for a connection the map does not know.
  PostIO(TIOQueueMsg::Add, std::move(t));
}

void TIMDoMainServer::OnIMPacket(TIMServerPacketIO* IO, TIMPacket* Packet) {
  try {
    ClientCommands().Dispatch(*this, Packet->Cmd(), IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer command {} error: {}", SafeLogText(Packet->Cmd(), 64), e.what()));
  }
  // The next packet is asked for after the handler has returned, which keeps one connection's
  // commands in order. This also happens after an exception, so a failing command does not end the
  // connection.
  if (!IO->isClosing()) IO->ReadPacketCmdAndHeads();
}

void TIMDoMainServer::OnUnknownCommand(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  // The connection stays open. The flag limits the log to one line per connection, however many
  // unknown commands it sends.
  LogOnce(Sender, &TIMSession::UnknownLogged,
          fmt::format("TIMDoMainServer unknown command \"{}\" from {} ignored", SafeLogText(Packet->Cmd(), 64),
                      Sender->RemoteHost()));
}

void TIMDoMainServer::OnIOClose(TIMServerPacketIO* IO) {
  // A copy of the state is taken first, and the presence and user-map steps below all work from
  // it, so they agree on who was logged in.
  const TSessionState st = StateOf(IO);
  {
    std::lock_guard g(FPendingLock);
    FPendingLogins.erase(IO->Guid());
  }
  FLoginKeyMap.RemoveLoginKey(IO->Guid());
  // Just a connection that reached state 1 is taken off the presence server and announced as
  // offline.
  if (st.UTag == 1) {
    FPresenceAgent->Remove(st.User);
    PublishOffline(IO, st.User);
  }
  // The two maps have separate queues, so each gets its own task with its own reference to the
  // connection. The user-map task also carries the state and name as they were at closing.
  auto t = std::make_unique<TMainTask>();
  t->IO = TRef<TSvrNetIoHandler>::Share(IO);
  t->UTag = st.UTag;
  t->Name = st.User;
  PostRouterMap(TUserMapMsg::Closed, std::move(t));
  auto r = std::make_unique<TMainTask>();
  r->IO = TRef<TSvrNetIoHandler>::Share(IO);
  PostIO(TIOQueueMsg::Remove, std::move(r));
}

// OnIOClose removes the key already; this second removal catches one added between closing and
// freeing.
void TIMDoMainServer::OnIOFree(TIMServerPacketIO* IO) { FLoginKeyMap.RemoveLoginKey(IO->Guid()); }

void TIMDoMainServer::OnIOMapChangeEvent(TIOQueueMsg Msg, TMainTask* Task) {
  try {
    switch (Msg) {
      case TIOQueueMsg::Add: {
        FIOMap.Write_AddIO(Task->IO.get());
        auto* io = static_cast<TIMServerPacketIO*>(Task->IO.get());
        // A connection may close while its Add waits in the queue; then no read is started.
        if (!io->IsClosed()) io->ReadPacketCmdAndHeads();
        break;
      }
      case TIOQueueMsg::Remove:
        FIOMap.Write_DelIO(Task->IO.get());
        break;
      case TIOQueueMsg::Clean:
        FIOMap.Write_ClearTimeOutTableMem();
        break;
    }
  } catch (const std::exception& e) {
    // The exception is caught per message, so one that fails does not stop the worker.
    SysLog().LogByTime(fmt::format("TIMDoMainServer IO queue message {} error: {}", static_cast<int>(Msg), e.what()));
  }
}

void TIMDoMainServer::OnRouterMapChangeEvent(TUserMapMsg Msg, TMainTask* Task) {
  try {
    switch (Msg) {
      case TUserMapMsg::Register:
        DoBodyRegister(*Task);
        break;
      case TUserMapMsg::Closed:
        DoConnectionClosed(*Task);
        break;
      case TUserMapMsg::Groups:
        DoGroupChange(*Task);
        break;
      case TUserMapMsg::ForceOffline:
        DoBodyForceOffline(*Task);
        break;
      case TUserMapMsg::Overdue:
        DoBodyOverdue(*Task);
        break;
      case TUserMapMsg::Leave:
        DoLeaveRegistration(*Task);
        break;
      case TUserMapMsg::Clean:
        FRouterMap.Write_CleanMem();
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer user-map queue message {} error: {}", static_cast<int>(Msg), e.what()));
  }
}

// Copies the fields under the session lock and releases it, so callers work on a snapshot that may
// be out of date by the time they use it.
TSessionState TIMDoMainServer::StateOf(TSvrNetIoHandler* IO) {
  TUserLock<TIMSession> s(*IO);
  return {s->UTag, s->User, s->UserId};
}

bool TIMDoMainServer::NeedState(TIMServerPacketIO* IO, int32_t Need, const char* Cmd) {
  // The lock is a temporary that ends with this statement, so Close below runs without it. With
  // Need 1, a tag of 0 or -1 closes the connection. A caller must stop when it gets false.
  const int32_t tag = TUserLock<TIMSession>(*IO)->UTag;
  if (tag >= Need) return true;
  SysLog().LogByTime(fmt::format("TIMDoMainServer {} from {} in state {} closed", Cmd, IO->RemoteHost(), tag));
  IO->Close();
  return false;
}

// Flag picks which session flag guards the message, so different messages are limited separately.
// Testing and setting it under one lock lets just one of several threads log, and the log itself
// is written after the lock is released.
void TIMDoMainServer::LogOnce(TSvrNetIoHandler* IO, bool TIMSession::*Flag, const std::string& Text) {
  bool first = false;
  {
    TUserLock<TIMSession> s(*IO);
    first = !((*s).*Flag);
    (*s).*Flag = true;
  }
  if (first) SysLog().LogByTime(Text);
}

// ---- router entry ----

void TIMDoMainServer::OnAgentPacket(int32_t SysFlag, const std::string& From, const TStringArray& ToBodys,
                                    const TStringArray& ToGroups, TSharedMemory* Content, int32_t ContentType) {
  // A packet is for the server itself when SysFlag is 0 and its name is the sole body. If it
  // stands beside a second body, the packet goes to DeliverMessage. One for the server with a
  // content type other than text is dropped, not delivered to users.
  if (SysFlag == 0 && ToBodys.size() == 1 && ToBodys[0] == FServerName) {
    if (ContentType == kRouterMessageText) DispatchRouterPacket(From, Content);
    return;
  }
  DeliverMessage(SysFlag, From, true, ContentType, Content, ToGroups, ToBodys);
}

void TIMDoMainServer::OnDevicePacket(int32_t, const std::string& From, TSharedMemory* Content, int32_t ContentType) {
  if (ContentType == kRouterMessageText) DispatchRouterPacket(From, Content);
}

void TIMDoMainServer::DispatchRouterPacket(const std::string& From, TSharedMemory* Content) {
  if (!Content) return;
  // The memory may have been read before, so parsing starts again at its beginning. Content that
  // gives no packet is dropped without a log line.
  Content->SetPosition(0);
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(StreamToPacket(*Content));
  if (!p) return;
  // Set before the dispatch so that a handler knows whom to answer.
  p->SetFrom(From);
  try {
    // Router handlers share the client handlers' signature, but there is no client connection
    // here: they get nil as the sender and must not use it.
    RouterCommands().Dispatch(*this, p->Cmd(), nullptr, p.get());
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer router command {} error: {}", SafeLogText(p->Cmd(), 64), e.what()));
  }
}

void TIMDoMainServer::OnGroupEvent(const std::string& GroupName, TGroupEvent Event) {
  // geAdd registers the group at the router; any other event takes it off.
  if (Event == TGroupEvent::geAdd)
    FRouterAgent->RegisterGroup(GroupName);
  else
    FRouterAgent->UnRegisterGroup(GroupName);
}

void TIMDoMainServer::SendServerPacket(TIMPacket* Packet, const std::string& Body) {
  // The stream made from the packet is held by a temporary, which lives until SendMessage has
  // returned. The message names one body and no groups, with this server as the sender.
  FRouterAgent->SendMessage(TRef<TSharedMemory>::Adopt(PacketToStream(Packet)).get(), FServerName, {Body}, {}, 0,
                            kRouterMessageText);
}
