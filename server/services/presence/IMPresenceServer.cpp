/*
 * Keeps the online states that main servers' presence agents report. A new connection is listed on
 * the IO queue and sent a key query; its answer is checked on the presence queue, and after login
 * its presence frames are posted there too, where stored times decide whether a change is out of
 * date. Accepted updates and removals are passed on to PublishDomainPNF. Frames are read one at a
 * time, so whichever step finishes with a frame must start the next read. A timer posts the
 * cleaning, heartbeat and timeout work.
 */
#include "presence/IMPresenceServer.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "base/Digest.h"
#include "base/Identifiers.h"
#include "base/KeyStore.h"
#include "link/IMRouterDevice.h"
#include "link/RouterCommands.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SocketGate.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMBinaryPacketIO.h"
#include "packet/IMPacket.h"
#include "presence/PresenceLink.h"
#include "presence_agent/IMPresenceAgent.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

TIMPresenceServer::TIMPresenceServer(TSvrCompletionPortEngine* AEventEngine, TMapTickSource Clock)
    : FEvent(AEventEngine),
      FClock(Clock ? std::move(Clock) : TMapTickSource(MapTickNow)),
      FServerGuid(NewGuidString()),
      FDomainServerKeep(FClock),
      FGate(TOwnerGate<TIMPresenceServer>::Create(*this)) {
  // FOwnEngine stays empty when the caller supplies an engine, and the destructor uses that to
  // close only an engine created here.
  if (!FEvent) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FEvent = FOwnEngine.get();
  }
  FPresenceMap = std::make_unique<TIMPresenceMap>(FClock);
  FIoMap = std::make_unique<TIMIOMap>(FClock);
  FAgentMap = std::make_unique<TIMRouterMap>(kAgentMapSize, FClock);
  FIOMapUpdateQueue =
      std::make_unique<TTaskQueue<TPresenceIOMsg, TTask>>([this](TPresenceIOMsg m, TTask* t) { OnIOMapEvent(m, t); });
  FPresenceMapUpdateQueue =
      std::make_unique<TTaskQueue<TPresenceMsg, TTask>>([this](TPresenceMsg m, TTask* t) { OnPresenceMapEvent(m, t); });
  FIoMap->SetWriterQueue(&FIOMapUpdateQueue->SysQueue());
  // The presence and agent maps share one writer queue, so logins, updates and departures are
  // handled in one place and can consult both maps.
  FPresenceMap->SetWriterQueue(&FPresenceMapUpdateQueue->SysQueue());
  FAgentMap->SetWriterQueue(&FPresenceMapUpdateQueue->SysQueue());
  FDomainServerKeep.onTimeOut = [this](const std::string& name) { OnDomainPresenceServerTimeout(name); };

  AgentCommands();  // a table's repeated command raises here
  RouterCommands();
}

const TIMPresenceServer::TAgentCommands& TIMPresenceServer::AgentCommands() {
  using S = TIMPresenceServer;
  // Built on the first call and then shared by all instances; the constructor makes that call, so
  // a faulty table shows at start-up and not at the first frame.
  static const TAgentCommands table({{TIMPresenceAgent::CMDKeepAlive, &S::OnKeepAlive},
                                     {TIMPresenceAgent::CMDPresenceInit, &S::OnPresenceInit},
                                     {TIMPresenceAgent::CMDPresenceUpdate, &S::OnPresenceUpdate},
                                     {TIMPresenceAgent::CMDPresenceRemove, &S::OnPresenceRemove},
                                     {TIMPresenceAgent::CMDPresenceGroupUpdate, &S::OnPresenceGroupUpdate}},
                                    &S::OnUnknownCommand);
  return table;
}

const TIMPresenceServer::TRouterCommands& TIMPresenceServer::RouterCommands() {
  using S = TIMPresenceServer;
  static const TRouterCommands table({{"States-Request", &S::OnStatesRequest},
                                      {"StatesRequestA", &S::OnStatesRequestA},
                                      {"DomainPNF", &S::OnDomainPNF},
                                      {"DomainPRSSvrHEAT", &S::OnDomainPRSSvrHEAT}},
                                     &S::OnUnknownPacket);
  return table;
}

TIMPresenceServer::TIMPresenceServer(const TServiceContext& Context) : TIMPresenceServer(Context.Engine) {
  // The delegated constructor has already set everything up but opened no port, so the configured
  // addresses are in place before Start uses them.
  FBindIP = ServiceAddresses::PresenceIP.Read(Context.Config);
  FBindPort = ServiceAddresses::PresencePort.Read(Context.Config);
  FDomainPort = ServiceAddresses::RouterPort.Read(Context.Config);
}

TIMPresenceServer::~TIMPresenceServer() {
  // The accept, connection and router callbacks are bound through this gate, so it is shut before
  // the objects they use are taken down.
  FGate->Shut();
  FAcceptor.Stop();
  FTimer.Stop();
  // A connection accepted just now is still on its way to the map: once there it is closed below.
  FIOMapUpdateQueue->Sync();
  FRouterDevice.reset();
  // The queues go before the maps because their handlers write to the maps.
  FPresenceMapUpdateQueue.reset();
  FIOMapUpdateQueue.reset();
  // Both queues are gone by now and OnIOClose would post to them, so this step depends on the gate
  // having been shut.
  for (const auto& io : FIoMap->Read_AllIO()) io->Close();
  FAgentMap.reset();
  FIoMap.reset();
  FPresenceMap.reset();
  if (FOwnEngine) FOwnEngine->Close();
}

bool TIMPresenceServer::Start() { return Run("PresenceServer"); }

bool TIMPresenceServer::Run(const std::string& Context) {
  FContext = Context;
  try {
    // Loaded before the port opens, since DoAgentRegister needs it for the first login. Without
    // the key the server does not start.
    FKeyText = KeyStore().Require(Keys::PresenceKeyText);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] 状态服务器启动失败: {}", FContext, e.what()));
    return false;
  }
  const bool ok =
      FAcceptor.Run(FBindIP, FBindPort,
                    GateSocket(FGate, [](TIMPresenceServer& p, int S, const std::string&) { p.OnSocketAccept(S); }), Context);
  if (!ok) {
    SysLog().LogByTime(fmt::format("[{}] 状态服务器监听失败 {}:{}", FContext, FBindIP, FBindPort));
    return false;
  }
  FBindPort = FAcceptor.Port();
  // An interval of 0 or less leaves the timer off, and then nothing here starts the rounds.
  if (FTimerInterval > 0) FTimer.Start(FTimerInterval, [this] { TimerRound(); });
  FRouterDevice = std::make_unique<TIMRouterDevice>(*FEvent);
  FRouterDevice->SetDeviceName(RouterNames::SystemPresenceServer);
  FRouterDevice->SetRouterHost(FDomainHost);
  FRouterDevice->SetRouterPort(FDomainPort);
  FRouterDevice->AddToGroup(RouterGroups::PresenceServerGroup);
  FRouterDevice->SetContext("状态服务器路由设备Client");
  // Set, like the name, address and group, before Run starts the link, so that no packet arrives
  // without a handler.
  FRouterDevice->OnPacket =
      FGate->Bind([](TIMPresenceServer& p, int32_t, const std::string& From, const TStringArray&, const TStringArray&,
                     TSharedMemory* Content, int32_t MessageType) { p.OnDevicePacket(From, Content, MessageType); });
  FRouterDevice->Run();
  return true;
}

// ---- timer ----

void TIMPresenceServer::TimerRound() {
  // Keeps rounds from overlapping, as FCycle is read and changed several times below.
  std::lock_guard g(FRoundLock);
  FIOMapUpdateQueue->Post(TPresenceIOMsg::CleanMem);
  FPresenceMapUpdateQueue->Post(TPresenceMsg::CleanMem);
  SendOnlineCount();
  FCycle += 1000;
  // FCycle grows by 1000 a round whatever the timer interval is, so these tests count rounds: the
  // heartbeat is posted on every 10th and the timeout check on every 20th. Round 20 reaches 20000
  // and posts both.
  if (FCycle % 10000 == 0) FPresenceMapUpdateQueue->Post(TPresenceMsg::DomainHeat);
  if (FCycle % 20000 == 0) FPresenceMapUpdateQueue->Post(TPresenceMsg::CheckTimeout);
}

void TIMPresenceServer::Sync() {
  FIOMapUpdateQueue->Sync();
  FPresenceMapUpdateQueue->Sync();
}

// ---- agent connections ----

void TIMPresenceServer::OnSocketAccept(int S) {
  const int one = 1;
  ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto* io = NewAcceptedIO<TIMBinaryPacketIO>(S, FContext, *FEvent, S, false, FContext);
  if (!io) return;
  // A main server's whole presence copy may be queued at once: no send-queue bound here.
  io->SetMaxSendQueueBytes(0);
  io->OnClose = FGate->Bind([](TIMPresenceServer& p, TSvrNetIoHandler* s) { p.OnIOClose(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnIMBinaryPacket = FGate->Bind([](TIMPresenceServer& p, TSvrNetIoHandler* s, TIMBinaryPacket* pk) {
    p.OnBinaryPacket(static_cast<TIMBinaryPacketIO*>(s), pk);
  });
  // Posted last because the Add step starts the first read; both callbacks have to be in place by
  // then.
  PostIO(TPresenceIOMsg::Add, io);
}

void TIMPresenceServer::PostIO(TPresenceIOMsg Msg, TIMBinaryPacketIO* IO) {
  auto t = std::make_unique<TTask>();
  // The task holds its own reference, so the connection outlives the callback that posted it.
  t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
  FIOMapUpdateQueue->Post(Msg, std::move(t));
}

void TIMPresenceServer::PostPresence(TPresenceMsg Msg, TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  auto t = std::make_unique<TTask>();
  t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
  t->Packet = TRef<TIMBinaryPacket>::Share(Packet);
  FPresenceMapUpdateQueue->Post(Msg, std::move(t));
}

void TIMPresenceServer::OnIOClose(TIMBinaryPacketIO* IO) {
  // Two queues each clean up their own maps. They run independently, so neither step may assume
  // that the other is done.
  PostPresence(TPresenceMsg::AgentGone, IO, nullptr);
  PostIO(TPresenceIOMsg::Remove, IO);
}

void TIMPresenceServer::SendKeyQuery(TIMBinaryPacketIO* IO) {
  const std::string key = IO->Guid();
  // The connection's own GUID is the challenge. DoAgentRegister computes the expected ticket from
  // the same GUID, so an answer fits only this connection.
  WritePresenceFrame(*IO, TIMPresenceAgent::CMDS2SKeyQuery, [&](TSharedMemory& h) { WriteCMDS2SKeyQuery(key, h); });
}

void TIMPresenceServer::OnBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  // Both parts are rewound so that the handlers read from the start.
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  const int32_t cmd = Packet->Cmd();
  try {
    if (cmd == TIMPresenceAgent::CMDS2SKeyQueryReply) {
      // The next frame is read once the login is decided, so it is framed as trusted or not.
      if (IO->Trusty()) {
        SysLog().LogByTime(fmt::format("[{}] 状态代理重复登录，关闭链接 Socket:{}", FContext, IO->LogSocket()));
        IO->Close();
        return;
      }
      // Returns without starting a read; DoAgentRegister does that once the login is decided.
      PostPresence(TPresenceMsg::AgentRegister, IO, Packet);
      return;
    }
    // A keep-alive is the one command besides the login answer that is accepted before login;
    // anything else closes the connection.
    if (cmd != TIMPresenceAgent::CMDKeepAlive && !IO->Trusty()) {
      SysLog().LogByTime(fmt::format("[{}] 未登录的状态代理发送命令 {}，关闭链接 Socket:{} Host:{}", FContext, cmd,
                                     IO->LogSocket(), IO->RemoteHost()));
      IO->Close();
      return;
    }
    AgentCommands().Dispatch(*this, cmd, IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMPresenceServer.OnBinaryPacket Cmd:{} Error: {}", FContext, cmd, e.what()));
  }
  // Reached after a handler's exception as well, so one bad frame is logged and the connection
  // carries on. Without this call no further frame would be read.
  if (!IO->isClosing()) IO->ReadPacket();
}

void TIMPresenceServer::OnKeepAlive(TIMBinaryPacketIO* IO, TIMBinaryPacket*) {
  WritePresenceFrame(*IO, TIMPresenceAgent::CMDKeepAliveReply, {});
}

void TIMPresenceServer::OnPresenceInit(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  // Only posts, like the other presence commands: the packet is decoded later on the presence
  // queue, while the connection already reads its next frame.
  PostPresence(TPresenceMsg::AgentInit, IO, Packet);
}

void TIMPresenceServer::OnPresenceUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  PostPresence(TPresenceMsg::AgentUpdate, IO, Packet);
}

void TIMPresenceServer::OnPresenceRemove(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  PostPresence(TPresenceMsg::AgentRemove, IO, Packet);
}

void TIMPresenceServer::OnPresenceGroupUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  PostPresence(TPresenceMsg::AgentGroups, IO, Packet);
}

void TIMPresenceServer::OnUnknownCommand(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  // Logged only. OnBinaryPacket reads on, so an unknown command does not cost the agent its
  // connection.
  SysLog().LogByTime(fmt::format("[{}] 状态代理未知命令 {} Socket:{}", FContext, Packet->Cmd(), IO->LogSocket()));
}

// ---- IO queue ----

void TIMPresenceServer::OnIOMapEvent(TPresenceIOMsg Msg, TTask* t) {
  try {
    switch (Msg) {
      case TPresenceIOMsg::Add:
        // A connection that closed while waiting for its turn is not listed, queried or read.
        if (t->IO->IsClosed()) break;
        FIoMap->Write_AddIO(t->IO.get());
        // The query goes out before reading starts, since the agent needs the GUID in it to
        // answer.
        SendKeyQuery(t->IO.get());
        t->IO->ReadPacket();
        break;
      case TPresenceIOMsg::Remove:
        FIoMap->Write_DelIO(t->IO.get());
        break;
      case TPresenceIOMsg::CleanMem:
        FIoMap->Write_ClearTimeOutTableMem();
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] OnIOMapEvent Error {} {}", FContext, static_cast<int>(Msg), e.what()));
  }
}

// ---- presence queue ----

void TIMPresenceServer::OnPresenceMapEvent(TPresenceMsg Msg, TTask* t) {
  try {
    // Timer messages are posted without a task, so both pointers may be null; the cases that use
    // them come from posts that carry a connection.
    TIMBinaryPacketIO* io = t ? t->IO.get() : nullptr;
    TIMBinaryPacket* packet = t ? t->Packet.get() : nullptr;
    // Work for a closed connection is mostly skipped: an init or update stored after DoAgentGone
    // would leave presences under a GUID that no later departure clears.
    const bool gone = io && io->IsClosed();
    switch (Msg) {
      case TPresenceMsg::AgentRegister:
        if (!gone) DoAgentRegister(io, packet);
        break;
      case TPresenceMsg::AgentGone:
        DoAgentGone(io);
        break;
      case TPresenceMsg::AgentInit:
        if (!gone) DoAgentPresenceInit(io, packet);
        break;
      case TPresenceMsg::AgentUpdate:
        if (gone)
          SysLog().LogByTime("TIMPresenceServer.OnPresenceMapEvent  TIMBinaryPacket(ParamB).IO.IsClosed!");
        else
          DoAgentPresenceUpdate(io, packet);
        break;
      case TPresenceMsg::AgentRemove:
        // Runs for a closed connection too; the method itself checks that the presence still
        // belongs to that connection.
        DoAgentPresenceRemove(io, packet);
        break;
      case TPresenceMsg::AgentGroups:
        if (!gone) DoAgentGroupUpdate(io, packet);
        break;
      case TPresenceMsg::CleanMem:
        FPresenceMap->Write_CleanMem();
        FAgentMap->Write_CleanMem();
        break;
      case TPresenceMsg::DomainPNF:
        DoDomainPNF(t->Text.get());
        break;
      case TPresenceMsg::DomainHeat:
        SendDomainHeat();
        break;
      case TPresenceMsg::CheckTimeout:
        FPresenceMap->Write_CheckTimeout();
        break;
    }
  } catch (const std::exception& e) {
    // An exception ends this message only; the queue goes on with the next one.
    SysLog().LogByTime(fmt::format("[{}] OnPresenceMapEvent Error {} {}", FContext, static_cast<int>(Msg), e.what()));
  }
}

void TIMPresenceServer::DoAgentRegister(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TCMDS2SKeyQueryReply reply;
  ReadCMDS2SKeyQueryReply(*Packet->Head(), reply);
  // The expected ticket is the MD5 of the GUID followed by the key text, so the key text itself is
  // not part of the reply.
  if (!SameSecret(MD5String(IO->Guid() + FKeyText), reply.KeyTicket)) {
    SysLog().LogByTime(
        fmt::format("[{}] 状态代理Key验证失败，关闭链接 Socket:{} Host:{}: error: the peer's {} is not the one in this "
                    "process's keys.ini",
                    FContext, IO->LogSocket(), IO->RemoteHost(), Keys::PresenceKeyText));
    IO->Close();
    return;
  }
  TCMDS2SLoginResult result;
  result.ClientName = reply.ClientName;
  result.ServerTime = Now();
  if (reply.ClientName.empty()) {
    SysLog().LogByTime(fmt::format("[{}] 状态代理登录被拒绝: 名称为空 Socket:{}", FContext, IO->LogSocket()));
  } else if (TRef<TSvrNetIoHandler> older = FAgentMap->Read_UseRouter(reply.ClientName)) {
    // A live main server keeps its presences; a connection already closing gives the name up.
    if (!older->isClosing()) {
      SysLog().LogByTime(fmt::format(
          "[{}] 状态代理 [{}] 已由在线的链接持有 (Socket:{})，拒绝新链接 Socket:{}: error: two main servers share one "
          "DoMainServer.ID",
          FContext, SafeLogText(reply.ClientName), older->LogSocket(), IO->LogSocket()));
    } else {
      SysLog().LogByTime(fmt::format("[{}] 状态代理 [{}] 已登录，关闭旧链接并拒绝 Socket:{}", FContext,
                                     SafeLogText(reply.ClientName), IO->LogSocket()));
      // The new connection is refused in this case too. The name becomes free when the older
      // connection's AgentGone task removes it from the agent map, so the agent has to log in
      // again.
      older->Close();
    }
  } else {
    // Has to come before the read at the end of this method, because the next frame is framed
    // according to this flag.
    IO->SetTrusty(true);
    FAgentMap->Write_UpdateRouter(reply.ClientName, "", "", IO, 0, 1);
    result.ret = true;
  }
  // Past the ticket check, refused logins get a result as well. ret is set on the accepted path
  // alone.
  WritePresenceFrame(*IO, TIMPresenceAgent::CMDS2SLoginResult, [&](TSharedMemory& h) { WriteCMDS2SLoginResult(result, h); });
  // Resumes the reading that OnBinaryPacket left off. A refused agent stays connected but
  // untrusted, so it may send another login answer here.
  if (!IO->isClosing()) IO->ReadPacket();
}

void TIMPresenceServer::DoAgentGone(TIMBinaryPacketIO* IO) {
  // Presences are stored under the GUID of the connection that last reported them, so a user since
  // reported by another main server is not removed here.
  FPresenceMap->Write_RemoveDevice(IO->Guid());
  FAgentMap->Write_RemoveIO(IO);
}

void TIMPresenceServer::StorePresence(const std::string& name, std::string_view Bytes, const std::string& Device,
                                      TDateTime Time) {
  uint8_t* buf = TSharedBuffer::GetSharedBuffer(static_cast<int32_t>(Bytes.size()));
  // Skipped for an empty state, whose data pointer may be null; memcpy must not be given one even
  // for 0 bytes.
  if (!Bytes.empty()) std::memcpy(buf, Bytes.data(), Bytes.size());
  FPresenceMap->Write_UpdatePresence(name, buf, Device, Time);
  SharedBufferRelease(buf);
}

void TIMPresenceServer::DoAgentPresenceInit(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TSharedMemory& h = *Packet->Head();
  const int32_t count = ReadStreamInt(h);
  TStringArray newer;
  // Bounded by the count and by the data: a count larger than the frame holds ends with the data,
  // and a negative one stores nothing.
  for (int32_t i = 0; i < count && h.Remaining() > 0; ++i) {
    TPresenceEntry e;
    if (!ReadPresenceEntry(h, e)) break;
    TDateTime stored = 0;
    // Only a strictly newer stored time wins. With 10.5 stored, an entry of 10.5 replaces it,
    // while one of 10.4 is left out and its name reported back.
    if (FPresenceMap->Read_GetTime(e.Name, stored) && stored > e.Time) {
      newer.push_back(e.Name);
      continue;
    }
    StorePresence(e.Name, e.Stream, IO->Guid(), e.Time);
  }
  WritePresenceFrame(*IO, TIMPresenceAgent::CMDPresenceInitReply, [&](TSharedMemory& out) {
    // The reply is sent even with nothing to report, as a count of 0.
    WriteStreamInt(out, static_cast<int32_t>(newer.size()));
    for (const auto& n : newer) WriteStreamString(out, n);
  });
}

void TIMPresenceServer::DoAgentPresenceUpdate(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TPresenceEntry e;
  if (!ReadPresenceEntry(*Packet->Head(), e)) return;
  TDateTime stored = 0;
  // Same rule as in the init: equal times are accepted. An outdated update is neither stored nor
  // published, so other domains do not see the state go backwards.
  if (FPresenceMap->Read_GetTime(e.Name, stored) && stored > e.Time) {
    SysLog().LogByTime("DoAgentPresenceUpdate  Exit !");
    return;
  }
  StorePresence(e.Name, e.Stream, IO->Guid(), e.Time);
  PublishDomainPNF(e.Name, false, e.Stream, e.Time);
}

void TIMPresenceServer::DoAgentPresenceRemove(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TSharedMemory& h = *Packet->Head();
  const std::string name = ReadStreamString(h);
  const TDateTime time = ReadStreamDouble(h);
  TDateTime stored = 0;
  if (name.empty() || !FPresenceMap->Read_GetTime(name, stored)) return;
  // A removal counts only if it is not older than the stored state and comes from the connection
  // that holds it. When a user has moved to another main server, the old server's late removal
  // therefore leaves the new presence alone.
  if (stored > time || FPresenceMap->Read_GetDevice(name) != IO->Guid()) return;
  PublishDomainPNF(name, true, {}, time);
  FPresenceMap->Write_RemovePresence(name);
}

void TIMPresenceServer::DoAgentGroupUpdate(TIMBinaryPacketIO*, TIMBinaryPacket* Packet) {
  TSharedMemory& h = *Packet->Head();
  const std::string name = ReadStreamString(h);
  TStringArray raw;
  ReadStreamStringArray(h, raw);
  TStringList groups;
  for (const auto& g : raw) {
    // Blank names are not counted towards kMaxGroups; once that many real names are collected, the
    // rest of the list is ignored.
    if (groups.size() >= kMaxGroups) break;
    std::string t = TrimString(g);
    if (!t.empty()) groups.push_back(std::move(t));
  }
  // An empty group list is still passed on; only an empty user name is ignored.
  if (!name.empty()) FPresenceMap->Write_UserUpdateGroup(name, groups);
}

void TIMPresenceServer::OnDomainPresenceServerTimeout(const std::string& name) {
  SysLog().LogByTime(fmt::format("[{}] 域状态服务器 {} 超时，移除其用户状态", FContext, name));
  // The domain's name takes the place that a connection's GUID has in DoAgentGone, so one call
  // drops whatever is stored under that domain.
  FPresenceMap->Write_RemoveDevice(name);
}
