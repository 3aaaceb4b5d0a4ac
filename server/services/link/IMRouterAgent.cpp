#include "link/IMRouterAgent.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "link/RouterCommands.h"
#include "link/RouterKey.h"
#include "link/RouterLinkOpen.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "records/IMRouterProtocol.h"

TIMRouterAgent::TIMRouterAgent(TSvrCompletionPortEngine& ANetEventEngine)
    : FNetEventEngine(ANetEventEngine), FGate(TGate::Create(*this)) {
  auto reg = [this](int32_t cmd, void (TIMRouterAgent::*h)(TSvrNetIoHandler*, TIMBinaryPacket*)) {
    FPacketDispatchor.RegisterProcess(cmd, [this, h](TSvrNetIoHandler* s, TIMBinaryPacket* p) { (this->*h)(s, p); });
  };
  reg(RouterCmd::CMDS2SKeyQuery, &TIMRouterAgent::OnS2SKeyQuery);
  reg(RouterCmd::CMDRouterInitReply, &TIMRouterAgent::OnRouterInitReply);
  reg(RouterCmd::CMDBodyRegisterReply, &TIMRouterAgent::OnBodyRegisterReply);
  reg(RouterCmd::CMDBodyForceOffLine, &TIMRouterAgent::OnBodyForceOffLine);
  reg(RouterCmd::CMDRouterMessage, &TIMRouterAgent::OnRouterMessage);
  reg(RouterCmd::CMDS2SLoginResult, &TIMRouterAgent::OnS2SLoginResult);
}

TIMRouterAgent::~TIMRouterAgent() {
  FGate->Shut();
  FConnector.Stop();
  TRef<TIMBinaryPacketIO> io;
  {
    std::lock_guard g(Flock);
    io = std::move(FMainRouterConnection);
  }
  if (io) io->Close();
}

void TIMRouterAgent::Run() {
  FActiveRefCount.store(0);
  Connect();
}

void TIMRouterAgent::Connect() { ConnectRouterLink(FConnector, FRouterHost, FRouterPort, FGate, FContext, kRetryTime); }

std::string TIMRouterAgent::RegisterAgentName() const {
  std::lock_guard g(Flock);
  return FRegisterAgentName;
}

TStringArray TIMRouterAgent::BodyNames() const {
  std::lock_guard g(Flock);
  TStringArray out;
  for (const auto& info : FBodys.ToRouterInfoArray()) out.push_back(info.Name);
  return out;
}

TStringArray TIMRouterAgent::GroupNames() const {
  std::lock_guard g(Flock);
  return FGroups;
}

TRef<TIMBinaryPacketIO> TIMRouterAgent::CurrentConnection() {
  std::lock_guard g(Flock);
  return FMainRouterConnection;
}

void TIMRouterAgent::OnRouterConnected(int S, const std::string& Context) {
  if (S < 0) return;
  FReloginRefCount.store(0);
  FActiveRefCount.store(0);
  TIMBinaryPacketIO* io = OpenRouterLink(FNetEventEngine, S, Context, FGate, kKeepAliveTime, "[" + FContext + "] TIMRouterAgent");
  if (!io) {
    Connect();
    return;
  }
  {
    std::lock_guard g(Flock);
    FMainRouterConnection = TRef<TIMBinaryPacketIO>::Share(io);
  }
  SysLog().LogByTime(fmt::format("[{}] Agent Router Socket:{},链接成功", FContext, S));
  io->ReadPacket();
}

void TIMRouterAgent::OnIMBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  if (!IO->isClosing()) IO->ReadPacket();
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  try {
    FPacketDispatchor.PacketDispatch(IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMRouterAgent.OnIMBinaryPacket Cmd:{} Error: {}", FContext, Packet->Cmd(), e.what()));
  }
}

void TIMRouterAgent::SendKeyReply(TIMBinaryPacketIO* IO) {
  TCMDS2SKeyQueryReply reply;
  {
    std::lock_guard g(Flock);
    reply.KeyTicket = FLoginKey;
  }
  reply.ClientType = "Agent";
  reply.ClientName = FAgentName;
  SendRouterPacket(IO, RouterCmd::CMDS2SKeyQueryReply, [&](TSharedMemory& s) { WriteCMDS2SKeyQueryReply(reply, s); });
}

void TIMRouterAgent::OnS2SKeyQuery(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  auto* io = static_cast<TIMBinaryPacketIO*>(Sender);
  TCMDS2SKeyQuery query;
  ReadCMDS2SKeyQuery(*Packet->Head(), query);
  {
    std::lock_guard g(Flock);
    FLoginKey = RouterKeyTicket(query.Key);
  }
  SendKeyReply(io);
  io->SetKeepAlive(true);
}

void TIMRouterAgent::OnS2SLoginResult(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  auto* io = static_cast<TIMBinaryPacketIO*>(Sender);
  TCMDS2SLoginResult result;
  ReadCMDS2SLoginResult(*Packet->Head(), result);
  if (!result.ret) {
    FReloginRefCount.fetch_add(1);
    SysLog().LogByTime(fmt::format("[{}] socket:{},CMDS2SLoginResult 登录失败！", FContext, io->LogSocket()));
    return;
  }
  SysLog().LogByTime(fmt::format("[{}] socket:{},CMDS2SLoginResult 登录成功！", FContext, io->LogSocket()));
  std::lock_guard g(Flock);
  FRegisterAgentName = result.ClientName;
  TCMDRouterInit init;
  init.Bodys = FBodys.ToRouterInfoArray();
  init.Groups = FGroups;
  SendRouterPacket(io, RouterCmd::CMDRouterInit, [&](TSharedMemory& s) { WriteCMDRouterInit(init, s); });
}

void TIMRouterAgent::OnRouterInitReply(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterInit reply;
  ReadCMDRouterInit(*Packet->Head(), reply);
  TStringArray overdue;
  {
    std::lock_guard g(Flock);
    int32_t expected = 0;
    FActiveRefCount.compare_exchange_strong(expected, 1);
    for (const auto& b : reply.Bodys) {
      FBodys.Remove(b.Name);
      overdue.push_back(b.Name);
    }
  }
  if (!overdue.empty() && OnAgentBodyOverdue) OnAgentBodyOverdue(this, overdue);
}

void TIMRouterAgent::OnBodyRegisterReply(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDBodyRegisterReply reply;
  ReadCMDBodyRegisterReply(*Packet->Head(), reply);
  if (reply.ok) {
    auto body = std::make_unique<TBody>();
    body->Name = reply.Name;
    body->ip = reply.IP;
    body->version = reply.version;
    body->time = reply.time;
    std::lock_guard g(Flock);
    FBodys.Add(std::move(body));
  }
  if (OnAgentBodyRegister) OnAgentBodyRegister(this, reply.Name, reply.Guid, reply.ok, reply.wait);
}

void TIMRouterAgent::OnBodyForceOffLine(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDBodyForceOffLine rec;
  ReadCMDBodyForceOffLine(*Packet->Head(), rec);
  if (OnAgentBodyForceOffLine) OnAgentBodyForceOffLine(this, rec.Name, rec.ForceLoginBodyIP);
}

void TIMRouterAgent::OnRouterMessage(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterMessage msg;
  ReadCMDRouterMessage(*Packet->Head(), msg);
  if (OnPacket) OnPacket(msg.SysFlag, msg.From, msg.ToBodys, msg.ToGroups, Packet->Content(), msg.MessageType);
}

void TIMRouterAgent::OnClose(TIMBinaryPacketIO* IO) {
  TRef<TIMBinaryPacketIO> old;
  int32_t n;
  {
    std::lock_guard g(Flock);
    n = FActiveRefCount.fetch_sub(1) - 1;
    if (FMainRouterConnection.get() == IO) old = std::move(FMainRouterConnection);
  }
  SysLog().LogByTime(
      fmt::format("[{}]  socket:{},设备客户端链接关闭，AND Decrement FActiveRefCount={}", FContext, IO->LogSocket(), n));
  IO->DelayFree(kDelayFreeTime);
}

void TIMRouterAgent::OnFree(TIMBinaryPacketIO* IO) {
  SysLog().LogByTime(fmt::format("[{}] socket:{},设备客户端释放，现在设备客户端重新链接路由服务器[IP:{},Port:{}]", FContext,
                                 IO->LogSocket(), FRouterHost, FRouterPort));
  Connect();
}

void TIMRouterAgent::OnKeepAlive(TIMBinaryPacketIO* IO) {
  if (FReloginRefCount.load() > 0) {
    FReloginRefCount.fetch_sub(1);
    SendKeyReply(IO);
  }
  SendRouterPacket(IO, RouterCmd::CMDKeepAlive);
}

TRef<TIMBinaryPacketIO> TIMRouterAgent::UseConnection() {
  if (FActiveRefCount.load() != 1) return {};
  return CurrentConnection();
}

void TIMRouterAgent::RegisterBody(const std::string& Name, const std::string& Guid, const std::string& ip,
                                  const std::string& version) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  TCMDBodyRegister rec{Name, Guid, ip, version};
  SendRouterPacket(io.get(), RouterCmd::CMDBodyRegister, [&](TSharedMemory& s) { WriteCMDBodyRegister(rec, s); });
}

void TIMRouterAgent::UnRegisterBody(const std::string& Name) {
  {
    std::lock_guard g(Flock);
    FBodys.Remove(Name);
  }
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  TCMDBodyRegister rec{Name, {}, {}, {}};
  SendRouterPacket(io.get(), RouterCmd::CMDBodyUnRegister, [&](TSharedMemory& s) { WriteCMDBodyRegister(rec, s); });
}

void TIMRouterAgent::RegisterGroup(const std::string& GroupName) {
  {
    std::lock_guard g(Flock);
    if (std::find(FGroups.begin(), FGroups.end(), GroupName) == FGroups.end()) FGroups.push_back(GroupName);
  }
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  SendRouterPacket(io.get(), RouterCmd::CMDGroupRegister, [&](TSharedMemory& s) { WriteCMDGroupRegister(GroupName, s); });
}

void TIMRouterAgent::UnRegisterGroup(const std::string& GroupName) {
  {
    std::lock_guard g(Flock);
    RemoveAllStrings(FGroups, GroupName);
  }
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  SendRouterPacket(io.get(), RouterCmd::CMDGroupUnRegister, [&](TSharedMemory& s) { WriteCMDGroupRegister(GroupName, s); });
}

bool TIMRouterAgent::SendMessage(TSharedMemory* Data, const std::string& From, const TStringArray& ToBodys,
                                 const TStringArray& ToGroups, int32_t Flag, int32_t MessageType) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) {
    SysLog().LogByTime(
        fmt::format("TIMRouterAgent.SendMessage failed: Connection is not active. FActiveRefCount={}", FActiveRefCount.load()));
    return false;
  }
  TCMDRouterMessage msg;
  msg.SysFlag = Flag;
  msg.From = From;
  msg.MessageType = MessageType;
  msg.ToBodys = ToBodys;
  msg.ToGroups = ToGroups;
  auto p = NewRouterPacket(RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(msg, s); });
  if (Data) p->SetContent(Data->AddRef());
  return io->WritePacket(p.get());
}
