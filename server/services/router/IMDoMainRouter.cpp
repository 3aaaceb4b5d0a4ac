#include "router/IMDoMainRouter.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "base/Digest.h"
#include "base/Identifiers.h"
#include "base/KeyStore.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "link/IMRouterAgent.h"
#include "link/RouterCommands.h"
#include "link/RouterKey.h"
#include "link/RouterPacket.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SocketGate.h"
#include "net/SvrCompletionPortEngine.h"
#include "router/IMDoMainRouterDevice.h"
#include "router/SuperRouterKeys.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"

namespace {

// The domain of a body name: a user id carries it in its top byte, other names after "@".
int32_t DomainOfBody(const std::string& Name) {
  if (IsDecimalText(Name)) {
    if (Name.size() > 10) return -1;
    const uint64_t id = std::stoull(Name);
    if (id > 0xFFFFFFFFull) return -1;
    return static_cast<int32_t>(DomainOfID(static_cast<uint32_t>(id)));
  }
  return DomainOfName(Name);
}

}  // namespace

TIMDomainRouter::TIMDomainRouter(TSvrCompletionPortEngine* AEventEngine)
    : FEventEngine(AEventEngine), FGate(TOwnerGate<TIMDomainRouter>::Create(*this)) {
  if (!FEventEngine) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FEventEngine = FOwnEngine.get();
  }
  LoadEnvironment();
  FDistributed = IsDistributed();
  FDomainID = GetDomainID();
  FRouterMap = std::make_unique<TIMRouterMap>(kRouterMapSize);
  FIOMap = std::make_unique<TIMIOMap>();
  FGroupMap = std::make_unique<TIMGroupManager>();
  FGroupMap->SetOnGroupEvent(
      [this](TIMGroupManager*, const std::string& GroupName, TGroupEvent Event) { OnGroupEvent(GroupName, Event); });
  FRouterMapUpdateQueue =
      std::make_unique<TTaskQueue<TRouterMapMsg, TParam>>([this](TRouterMapMsg m, TParam* p) { ONRouterMapChangeEvent(m, p); });
  FIOMapUpdateQueue =
      std::make_unique<TTaskQueue<TIOMapMsg, TParam>>([this](TIOMapMsg m, TParam* p) { OnIOMapChangeEvent(m, p); });
  FRouterMap->SetWriterQueue(&FRouterMapUpdateQueue->SysQueue());
  FIOMap->SetWriterQueue(&FIOMapUpdateQueue->SysQueue());
  Commands();  // a repeated command raises here
}

const TIMDomainRouter::TLinkCommands& TIMDomainRouter::Commands() {
  using S = TIMDomainRouter;
  static const TLinkCommands table({{RouterCmd::CMDBodyRegister, &S::OnBodyRegister},
                                    {RouterCmd::CMDBodyUnRegister, &S::OnBodyUnRegister},
                                    {RouterCmd::CMDGroupRegister, &S::OnGroupRegister},
                                    {RouterCmd::CMDGroupUnRegister, &S::OnGroupUnRegister},
                                    {RouterCmd::CMDKeepAlive, &S::OnKeepAlive},
                                    {RouterCmd::CMDRouterInit, &S::OnRouterInit},
                                    {RouterCmd::CMDRouterMessage, &S::OnClientRouterMessage}});
  return table;
}

TIMDomainRouter::~TIMDomainRouter() {
  FGate->Shut();
  FAcceptor.Stop();
  StopTimer();
  // A connection accepted just now is still on its way to the map: once there it is closed below.
  FIOMapUpdateQueue->Sync();
  FRouterMapUpdateQueue.reset();
  FIOMapUpdateQueue.reset();
  FDevice.reset();
  FSuperRouterAgent.reset();
  for (const auto& io : FIOMap->Read_AllIO()) io->Close();
  FGroupMap.reset();
  FRouterMap.reset();
  FIOMap.reset();
  if (FOwnEngine) FOwnEngine->Close();
}

TIMDomainRouter::TIMDomainRouter(const TServiceContext& Context) : TIMDomainRouter(Context.Engine) {
  FBindIP = ServiceAddresses::RouterIP.Read(Context.Config);
  FBindPort = ServiceAddresses::RouterPort.Read(Context.Config);
  FRootRouterHost = SuperRouterKeys::RootRouterHost.Read(Context.Config);
  FRootRouterPort = SuperRouterKeys::RootRouterPort.Read(Context.Config);
  FisRootRouter = SuperRouterKeys::IsRootRouter.Read(Context.Config);
}

bool TIMDomainRouter::Start() { return Run("MainRoter"); }

bool TIMDomainRouter::Run(const std::string& Context) {
  FContext = Context;
  // Made before anything can read it; it connects only once the listener is open. Without the
  // super router's host there is nothing to link to: other domains stay out of reach.
  const bool linked = !FisRootRouter && FDistributed && FDomainID > 0;
  if (linked && FRootRouterHost.empty())
    SysLog().LogByTime(
        fmt::format("[{}] domain {}: no [router] RootRouterHost, so no link to the super router", Context, FDomainID));
  if (linked && !FRootRouterHost.empty()) {
    FSuperRouterAgent = std::make_unique<TIMRouterAgent>(*FEventEngine);
    FSuperRouterAgent->SetAgentName(std::to_string(FDomainID));
    FSuperRouterAgent->SetRouterHost(FRootRouterHost);
    FSuperRouterAgent->SetRouterPort(FRootRouterPort);
    FSuperRouterAgent->SetSilenceTimeOut(kSuperRouterSilence);
    FSuperRouterAgent->OnPacket = [this](int32_t SysFlag, const std::string& From, const TStringArray&, const TStringArray&,
                                         TSharedMemory* Content,
                                         int32_t MessageType) { OnSuperRouterPacket(SysFlag, From, Content, MessageType); };
  }
  const bool ok = FAcceptor.Run(
      FBindIP, FBindPort, GateSocket(FGate, [](TIMDomainRouter& r, int S, const std::string&) { r.OnSocketAccept(S); }), Context);
  if (!ok) {
    SysLog().LogByTime(fmt::format("[{}] 路由服务器监听失败 {}:{}", Context, FBindIP, FBindPort));
    FSuperRouterAgent.reset();
    return false;
  }
  FBindPort = FAcceptor.Port();
  if (FisRootRouter)
    SysLog().LogByTime(fmt::format("[{}] super router: the domains' routers link to {}:{}", Context, FBindIP, FBindPort));
  else if (FSuperRouterAgent)
    SysLog().LogByTime(fmt::format("[{}] domain {}: linking to the super router at {}:{}", Context, FDomainID, FRootRouterHost,
                                   FRootRouterPort));
  StartTimer();
  // The own device reaches the listener on loopback unless it listens on one address only.
  const bool any = FBindIP.empty() || FBindIP == "." || FBindIP == "0.0.0.0";
  FDevice = std::make_unique<TIMDomainRouterDevice>(*this, "DomainRouter", any ? "127.0.0.1" : FBindIP);
  if (FSuperRouterAgent) FSuperRouterAgent->Run();
  return true;
}

void TIMDomainRouter::StartTimer() {
  FTimer.Start(kTimerInterval, [this] {
    FIOMapUpdateQueue->Post(TIOMapMsg::CleanMem);
    FRouterMapUpdateQueue->Post(TRouterMapMsg::CleanMem);
  });
}

void TIMDomainRouter::StopTimer() { FTimer.Stop(); }

// ---- connections ----

void TIMDomainRouter::OnSocketAccept(int S) {
  SetRouterSocketNoDelay(S);
  auto* io = NewAcceptedConnection<TIMRouterIO>(*FEventEngine, S, FContext, FContext);
  if (!io) return;
  UnboundServerLink(*io);
  io->OnClose = FGate->Bind([](TIMDomainRouter& r, TSvrNetIoHandler* s) { r.OnIOClose(static_cast<TIMRouterIO*>(s)); });
  io->OnIMBinaryPacket = FGate->Bind(
      [](TIMDomainRouter& r, TSvrNetIoHandler* s, TIMBinaryPacket* p) { r.OnBinaryPacket(static_cast<TIMRouterIO*>(s), p); });
  PostIOMap(TIOMapMsg::Add, io);
}

void TIMDomainRouter::PostIOMap(TIOMapMsg Msg, TIMRouterIO* IO) {
  auto p = std::make_unique<TParam>();
  p->IO = TRef<TIMRouterIO>::Share(IO);
  FIOMapUpdateQueue->Post(Msg, std::move(p));
}

void TIMDomainRouter::PostRouterMap(TRouterMapMsg Msg, TIMRouterIO* IO, TIMBinaryPacket* Packet,
                                    std::unique_ptr<TCMDRouterInit> Init) {
  auto p = std::make_unique<TParam>();
  p->IO = TRef<TIMRouterIO>::Share(IO);
  p->Packet = TRef<TIMBinaryPacket>::Share(Packet);
  p->CB = std::move(Init);
  FRouterMapUpdateQueue->Post(Msg, std::move(p));
}

void TIMDomainRouter::OnIOClose(TIMRouterIO* IO) {
  PostRouterMap(TRouterMapMsg::IOClosed, IO, nullptr);
  PostIOMap(TIOMapMsg::Remove, IO);
}

void TIMDomainRouter::CloseIOByID(TSvrNetIoHandler* IO) {
  // Its close event removes it from both maps.
  IO->Close();
}

void TIMDomainRouter::OnIOMapChangeEvent(TIOMapMsg Msg, TParam* p) {
  try {
    switch (Msg) {
      case TIOMapMsg::Add: {
        TIMRouterIO* io = p->IO.get();
        if (io->IsClosed()) break;
        SysLog().LogByTime(fmt::format("主路由器服务器接收路由链接Socket:{}，添加到路由列表中 ", io->LogSocket()));
        FIOMap->Write_AddIO(io);
        SendKeyQuery(io);
        io->ReadPacket();
        break;
      }
      case TIOMapMsg::Remove:
        FIOMap->Write_DelIO(p->IO.get());
        break;
      case TIOMapMsg::CleanMem:
        FIOMap->Write_ClearTimeOutTableMem();
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] OnIOMapChangeEvent Error {} {}", FContext, static_cast<int>(Msg), e.what()));
  }
}

void TIMDomainRouter::SendKeyQuery(TIMRouterIO* IO) {
  const std::string key = IO->Guid();
  SendRouterPacket(IO, RouterCmd::CMDS2SKeyQuery, [&](TSharedMemory& s) { WriteCMDS2SKeyQuery(key, s); });
  SysLog().LogByTime(
      fmt::format("[{}] 主路服务器向链接的路由(socket:{}),发起关键Key查询(CMDS2SKeyQuery) ", FContext, IO->LogSocket()));
}

void TIMDomainRouter::OnBinaryPacket(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  try {
    if (Packet->Cmd() == RouterCmd::CMDS2SKeyQueryReply) {
      // The next frame is read once the login is decided, so it is framed as trusted or not.
      PostRouterMap(TRouterMapMsg::DeviceRegister, IO, Packet);
      return;
    }
    Commands().Dispatch(*this, Packet->Cmd(), IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMDomainRouter.OnBinaryPacket Cmd:{} Error: {}", FContext, Packet->Cmd(), e.what()));
  }
  if (!IO->isClosing()) IO->ReadPacket();
}

// ---- router-map queue ----

void TIMDomainRouter::ONRouterMapChangeEvent(TRouterMapMsg Msg, TParam* p) {
  try {
    TIMRouterIO* io = p ? p->IO.get() : nullptr;
    const bool gone = io && io->IsClosed();
    switch (Msg) {
      case TRouterMapMsg::BodyRegister:
        if (!gone) DoBodyRegister(io, p->Packet.get());
        break;
      case TRouterMapMsg::BodyUnRegister:
        if (!gone) DoBodyUnRegister(io, p->Packet.get());
        break;
      case TRouterMapMsg::IOClosed:
        // One removal is enough: every writer of the router map runs on this worker, and
        // leaving the groups only tells the super router, so no entry of the connection can
        // come back in between.
        FRouterMap->Write_RemoveIO(io);
        FGroupMap->DeviceRemove(io);
        break;
      case TRouterMapMsg::CleanMem:
        FRouterMap->Write_CleanMem();
        break;
      case TRouterMapMsg::RouterInit:
        if (!gone && p->CB) DoRouterInit(io, *p->CB);
        break;
      case TRouterMapMsg::DeviceRegister:
        OnDeviceRegister(io, p->Packet.get());
        if (!io->isClosing()) io->ReadPacket();
        break;
      case TRouterMapMsg::GroupRegister:
        if (!gone) DoGroupRegister(io, p->Packet.get());
        break;
      case TRouterMapMsg::GroupUnRegister:
        if (!gone) DoGroupUnRegister(io, p->Packet.get());
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] ONRouterMapChangeEvent Error {} {}", FContext, static_cast<int>(Msg), e.what()));
  }
}

bool TIMDomainRouter::IsLoginEntry(TSvrNetIoHandler* Holder, const std::string& Name) {
  return static_cast<TIMRouterIO*>(Holder)->LoginName() == Name;
}

void TIMDomainRouter::OnDeviceRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  if (IO->IsClosed()) {
    SysLog().LogByTime(fmt::format("[{}] OnDeviceRegister Socket:{} ISClosed! ", FContext, IO->LogSocket()));
    return;
  }
  TCMDS2SKeyQueryReply reply;
  ReadCMDS2SKeyQueryReply(*Packet->Head(), reply);
  if (!SameSecret(RouterKeyTicket(IO->Guid()), reply.KeyTicket)) {
    SysLog().LogByTime(fmt::format(
        "[{}] 路由服务器Key验证失败，关闭链接 Socket:{} Host:{} Name:[{}]: error: the peer's {} is not the one in this "
        "process's keys.ini (every process on one router needs the same keys.ini)",
        FContext, IO->LogSocket(), IO->RemoteHost(), SafeLogText(reply.ClientName), Keys::RouterKeyText));
    IO->Close();
    return;
  }
  if (IO->LoginState() == kRouterIOAccepted) IO->SetLoginState(kRouterIORefused);
  TCMDS2SLoginResult result;
  const std::string& name = reply.ClientName;
  const bool agent = reply.ClientType == "Agent";
  const bool device = reply.ClientType == "Device";
  if (!agent && !device) {
    SysLog().LogByTime(fmt::format("[{}] 路由登录被拒绝: 未知的客户端类型 Socket:{}", FContext, IO->LogSocket()));
  } else if (name.empty() || (device && IsDecimalText(name))) {
    SysLog().LogByTime(fmt::format("[{}] 路由登录被拒绝: 名称无效 [{}] Socket:{}", FContext, SafeLogText(name), IO->LogSocket()));
  } else if (TRef<TSvrNetIoHandler> holder = FRouterMap->Read_UseRouter(name)) {
    // A live main server keeps its id (and its users); a device's name goes to the newcomer at
    // its next try, as a restarted service's does.
    if (agent && !holder->isClosing()) {
      SysLog().LogByTime(fmt::format(
          "[{}] 路由登录被拒绝: 主服务器 [{}] 已由在线的链接持有 (Socket:{})，新链接 Socket:{} Host:{} 被拒绝: error: two "
          "main servers share one DoMainServer.ID; give each its own",
          FContext, SafeLogText(name), holder->LogSocket(), IO->LogSocket(), IO->RemoteHost()));
    } else {
      CloseIOByID(holder.get());
    }
  } else {
    IO->SetTrusty(true);
    result.ret = true;
    result.ClientName = name;
    const int32_t state = agent ? kRouterIOAgent : kRouterIODevice;
    IO->SetLoginName(name);
    IO->SetLoginState(state);
    FRouterMap->Write_UpdateRouter(name, "", "", IO, 0, state);
    const TJson groups = ParseJson(reply.Groups);
    if (groups.is_array())
      for (const auto& g : groups)
        if (g.is_string() && !g.get<std::string>().empty()) FGroupMap->GroupAdd(g.get<std::string>(), IO);
  }
  IO->SetKeepAlive(true);
  SendRouterPacket(IO, RouterCmd::CMDS2SLoginResult, [&](TSharedMemory& s) { WriteCMDS2SLoginResult(result, s); });
  SysLog().LogByTime(
      fmt::format("[{}] 路由服务器收到客户端的Key反馈，验证通过，返回验证信息，告知客户端登录成功（Socket:{},REV "
                  "CMDS2SKeyQueryReply AND SEND  CMDS2SLoginResult)",
                  FContext, IO->LogSocket()));
}

void TIMDomainRouter::DoRouterInit(TIMRouterIO* IO, const TCMDRouterInit& Init) {
  TCMDRouterInit answer;
  for (const auto& body : Init.Bodys) {
    if (body.Name.empty()) continue;
    TRef<TSvrNetIoHandler> holder = FRouterMap->Read_UseRouter(body.Name);
    TDateTime stored = 0;
    const bool held = holder && FRouterMap->Read_RouterTime(body.Name, stored);
    if (held && (stored > body.Time || IsLoginEntry(holder.get(), body.Name))) {
      answer.Bodys.push_back(body);
    } else {
      if (held && holder.get() != IO) {
        TCMDBodyForceOffLine off{body.Name, body.IP};
        SendRouterPacket(static_cast<TIMRouterIO*>(holder.get()), RouterCmd::CMDBodyForceOffLine,
                         [&](TSharedMemory& s) { WriteCMDBodyForceOffLine(off, s); });
      }
      FRouterMap->Write_UpdateRouter(body.Name, body.IP, body.version, IO, body.Time, 1);
    }
  }
  for (const auto& g : Init.Groups)
    if (!g.empty()) FGroupMap->GroupAdd(g, IO);
  SendRouterPacket(IO, RouterCmd::CMDRouterInitReply, [&](TSharedMemory& s) { WriteCMDRouterInit(answer, s); });
}

void TIMDomainRouter::DoBodyRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  if (!IO->LoggedIn()) return;
  TCMDBodyRegister rec;
  ReadCMDBodyRegister(*Packet->Head(), rec);
  if (rec.Name.empty()) return;
  const TDateTime now = Now();
  TCMDBodyRegisterReply reply;
  reply.Name = rec.Name;
  reply.Guid = rec.Guid;
  reply.IP = rec.IP;
  reply.time = now;
  if (TRef<TSvrNetIoHandler> holder = FRouterMap->Read_UseRouter(rec.Name)) {
    reply.wait = kRegisterWait;
    reply.ok = false;
    SendRouterPacket(IO, RouterCmd::CMDBodyRegisterReply, [&](TSharedMemory& s) { WriteCMDBodyRegisterReply(reply, s); });
    if (!IsLoginEntry(holder.get(), rec.Name)) {
      TCMDBodyForceOffLine off{rec.Name, rec.IP};
      SendRouterPacket(static_cast<TIMRouterIO*>(holder.get()), RouterCmd::CMDBodyForceOffLine,
                       [&](TSharedMemory& s) { WriteCMDBodyForceOffLine(off, s); });
    }
    return;
  }
  FRouterMap->Write_UpdateRouter(rec.Name, rec.IP, rec.version, IO, now, 1);
  reply.version = rec.version;
  reply.wait = 0;
  reply.ok = true;
  SendRouterPacket(IO, RouterCmd::CMDBodyRegisterReply, [&](TSharedMemory& s) { WriteCMDBodyRegisterReply(reply, s); });
}

void TIMDomainRouter::DoBodyUnRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  if (!IO->LoggedIn()) return;
  TCMDBodyRegister rec;
  ReadCMDBodyRegister(*Packet->Head(), rec);
  if (rec.Name.empty() || rec.Name == IO->LoginName()) return;
  FRouterMap->Write_RemoveRouterItem(rec.Name, IO, true);
}

void TIMDomainRouter::DoGroupRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  if (!IO->LoggedIn()) return;
  TCMDGroupRegister rec;
  ReadCMDGroupRegister(*Packet->Head(), rec);
  if (!rec.GroupName.empty()) FGroupMap->GroupAdd(rec.GroupName, IO);
}

void TIMDomainRouter::DoGroupUnRegister(TIMRouterIO* IO, TIMBinaryPacket* Packet) {
  if (!IO->LoggedIn()) return;
  TCMDGroupRegister rec;
  ReadCMDGroupRegister(*Packet->Head(), rec);
  if (!rec.GroupName.empty()) FGroupMap->GroupRemove(rec.GroupName, IO);
}

void TIMDomainRouter::OnGroupEvent(const std::string& GroupName, TGroupEvent Event) {
  if (!FSuperRouterAgent) return;
  if (Event == TGroupEvent::geAdd)
    FSuperRouterAgent->RegisterGroup(GroupName);
  else
    FSuperRouterAgent->UnRegisterGroup(GroupName);
}

// ---- network worker ----

void TIMDomainRouter::OnBodyRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  PostRouterMap(TRouterMapMsg::BodyRegister, static_cast<TIMRouterIO*>(Sender), Packet);
}

void TIMDomainRouter::OnBodyUnRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  PostRouterMap(TRouterMapMsg::BodyUnRegister, static_cast<TIMRouterIO*>(Sender), Packet);
}

void TIMDomainRouter::OnGroupRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  PostRouterMap(TRouterMapMsg::GroupRegister, static_cast<TIMRouterIO*>(Sender), Packet);
}

void TIMDomainRouter::OnGroupUnRegister(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  PostRouterMap(TRouterMapMsg::GroupUnRegister, static_cast<TIMRouterIO*>(Sender), Packet);
}

void TIMDomainRouter::OnKeepAlive(TSvrNetIoHandler* Sender, TIMBinaryPacket*) {
  auto* io = static_cast<TIMRouterIO*>(Sender);
  if (io->LoginState() == kRouterIOAccepted) {
    io->Close();
    return;
  }
  SendRouterPacket(io, RouterCmd::CMDKeepAliveReply);
}

void TIMDomainRouter::OnRouterInit(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  auto* io = static_cast<TIMRouterIO*>(Sender);
  if (!io->LoggedIn()) return;
  auto init = std::make_unique<TCMDRouterInit>();
  ReadCMDRouterInit(*Packet->Head(), *init);
  PostRouterMap(TRouterMapMsg::RouterInit, io, nullptr, std::move(init));
}

void TIMDomainRouter::OnClientRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  auto* io = static_cast<TIMRouterIO*>(Sender);
  if (!io->LoggedIn()) return;
  OnRouterMessage(io, Packet, false);
}

bool TIMDomainRouter::SenderOwnsName(TIMRouterIO* Sender, const std::string& From) const {
  if (From.empty()) return false;
  return FRouterMap->Read_UseRouter(From).get() == Sender;
}

void TIMDomainRouter::OnRouterMessage(TIMRouterIO* Sender, TIMBinaryPacket* Packet, bool FromSuper) {
  TCMDRouterMessage msg;
  Packet->Head()->SetPosition(0);
  ReadCMDRouterMessage(*Packet->Head(), msg);
  if (!FromSuper && !SenderOwnsName(Sender, msg.From)) {
    SysLog().LogByTime(fmt::format("[{}] 路由消息被丢弃: From [{}] 不属于该链接 Socket:{} ({})", FContext, SafeLogText(msg.From),
                                   Sender->LogSocket(), Sender->LoginName()));
    return;
  }
  auto wire = TRef<TSharedMemory>::Adopt(RouterPacketBytes(*Packet));
  TStringArray missing;
  if (msg.SysFlag != 0) {
    BroadcastToAgents(wire.get(), Sender);
  } else if (msg.ToBodys.size() == 1 && msg.ToGroups.empty()) {
    RouteToBody(wire.get(), msg.ToBodys[0], Sender, missing);
  } else if (msg.ToBodys.empty() && msg.ToGroups.size() == 1) {
    RouteToGroup(wire.get(), msg.ToGroups[0], Sender);
  } else {
    RouteToBodysAndGroups(wire.get(), msg, Sender, missing);
  }
  if (FSuperRouterAgent && !FromSuper) ForwardToSuperRouter(msg, Packet, missing);
}

void TIMDomainRouter::BroadcastToAgents(TSharedMemory* Wire, TSvrNetIoHandler* Sender) {
  for (const auto& io : FIOMap->Read_AllIO())
    if (io.get() != Sender && static_cast<TIMRouterIO*>(io.get())->LoginState() == kRouterIOAgent) io->WriteMem(Wire);
}

void TIMDomainRouter::RouteToBody(TSharedMemory* Wire, const std::string& Body, TSvrNetIoHandler* Sender, TStringArray& Missing) {
  TRef<TSvrNetIoHandler> io = FRouterMap->Read_UseRouter(Body);
  if (!io) {
    if (FSuperRouterAgent) Missing.push_back(Body);
    return;
  }
  if (io.get() != Sender) io->WriteMem(Wire);
}

void TIMDomainRouter::RouteToGroup(TSharedMemory* Wire, const std::string& Group, TSvrNetIoHandler* Sender) {
  for (const auto& io : FGroupMap->UseGroupDevices(Group))
    if (io.get() != Sender) io->WriteMem(Wire);
}

void TIMDomainRouter::RouteToBodysAndGroups(TSharedMemory* Wire, const TCMDRouterMessage& Msg, TSvrNetIoHandler* Sender,
                                            TStringArray& Missing) {
  std::vector<TRef<TSvrNetIoHandler>> targets;
  std::unordered_set<TSvrNetIoHandler*> seen;
  auto take = [&](TRef<TSvrNetIoHandler> io) {
    if (seen.insert(io.get()).second) targets.push_back(std::move(io));
  };
  for (const auto& body : Msg.ToBodys) {
    if (TRef<TSvrNetIoHandler> io = FRouterMap->Read_UseRouter(body))
      take(std::move(io));
    else if (FSuperRouterAgent)
      Missing.push_back(body);
  }
  for (const auto& group : Msg.ToGroups)
    for (auto& io : FGroupMap->UseGroupDevices(group)) take(std::move(io));
  for (const auto& io : targets)
    if (io.get() != Sender) io->WriteMem(Wire);
}

void TIMDomainRouter::ForwardToSuperRouter(const TCMDRouterMessage& Msg, TIMBinaryPacket* Packet, const TStringArray& Missing) {
  if (Msg.SysFlag == 1) return;
  if (Msg.SysFlag == 2) {
    SendToSuperRouter(Packet, {}, {}, 1);
    return;
  }
  if (Msg.SysFlag != 0) return;
  if (Missing.empty() && Msg.ToGroups.empty()) return;
  if (Msg.ToBodys.empty()) {
    SendToSuperRouter(Packet, {}, Msg.ToGroups, 0);
    return;
  }
  TStringArray kept, domains;
  for (const auto& body : Missing) {
    const int32_t d = DomainOfBody(body);
    if (d < 0 || d == FDomainID) continue;
    kept.push_back(body);
    const std::string text = std::to_string(d);
    if (std::find(domains.begin(), domains.end(), text) == domains.end()) domains.push_back(text);
  }
  if (domains.empty() && Msg.ToGroups.empty()) return;
  TCMDRouterMessage next = Msg;
  next.ToBodys = kept;
  auto p = NewRouterPacket(RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(next, s); });
  p->SetContent(Packet->Content()->AddRef());
  SendToSuperRouter(p.get(), domains, Msg.ToGroups, 0);
}

void TIMDomainRouter::SendToSuperRouter(TIMBinaryPacket* Packet, const TStringArray& Bodys, const TStringArray& Groups,
                                        int32_t Flag) {
  auto wire = TRef<TSharedMemory>::Adopt(RouterPacketBytes(*Packet));
  FSuperRouterAgent->SendMessage(wire.get(), std::to_string(FDomainID), Bodys, Groups, Flag, kRouterMessageBinary);
}

void TIMDomainRouter::OnSuperRouterPacket(int32_t, const std::string&, TSharedMemory* Content, int32_t MessageType) {
  if (MessageType != kRouterMessageBinary || !Content) return;
  Content->SetPosition(0);
  auto inner = TRef<TIMBinaryPacket>::Adopt(ParseBinaryPacket(*Content));
  if (!inner || inner->Cmd() != RouterCmd::CMDRouterMessage) return;
  inner->Head()->SetPosition(0);
  inner->Content()->SetPosition(0);
  OnRouterMessage(nullptr, inner.get(), true);
}
