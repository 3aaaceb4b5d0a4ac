#include "link/IMRouterDevice.h"

#include <fmt/format.h>

#include <exception>

#include "base/SuperObjectEx.h"
#include "link/RouterCommands.h"
#include "link/RouterKey.h"
#include "link/RouterLinkOpen.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMPacket.h"
#include "records/IMRouterProtocol.h"

TIMRouterDevice::TIMRouterDevice(TSvrCompletionPortEngine& ANetEventEngine)
    : FNetEventEngine(ANetEventEngine), FGate(TGate::Create(*this)) {
  FPacketDispatchor.RegisterProcess(RouterCmd::CMDS2SKeyQuery,
                                    [this](TSvrNetIoHandler* s, TIMBinaryPacket* p) { OnS2SKeyQuery(s, p); });
  FPacketDispatchor.RegisterProcess(RouterCmd::CMDRouterMessage,
                                    [this](TSvrNetIoHandler* s, TIMBinaryPacket* p) { OnRouterMessage(s, p); });
  FPacketDispatchor.RegisterProcess(RouterCmd::CMDS2SLoginResult,
                                    [this](TSvrNetIoHandler* s, TIMBinaryPacket* p) { OnS2SLoginResult(s, p); });
}

TIMRouterDevice::~TIMRouterDevice() {
  SysLog().LogByTime("TIMRouterDevice Object  not need Destroy ，严重错误 ");
  FGate->Shut();
  FConnector.Stop();
  TRef<TIMBinaryPacketIO> io;
  {
    std::lock_guard g(FStateLock);
    io = std::move(FRouterConnection);
  }
  if (io) io->Close();
}

void TIMRouterDevice::AddToGroup(const std::string& Grp) { FGroups.push_back(Grp); }

void TIMRouterDevice::Run() { Connect(); }

void TIMRouterDevice::Connect() { ConnectRouterLink(FConnector, FRouterHost, FrouterPort, FGate, FContext, kRetryTime); }

std::string TIMRouterDevice::RegisterDeviceName() const {
  std::lock_guard g(FStateLock);
  return FRegisterDeviceName;
}

void TIMRouterDevice::OnRouterConnected(int S, const std::string& Context) {
  if (S < 0) return;
  FReloginRefCount.store(0);
  FActiveRefCount.store(0);
  TIMBinaryPacketIO* io =
      OpenRouterLink(FNetEventEngine, S, Context, FGate, kKeepAliveTime, "[" + FContext + "] TIMRouterDevice");
  if (!io) {
    Connect();
    return;
  }
  {
    std::lock_guard g(FStateLock);
    FRouterConnection = TRef<TIMBinaryPacketIO>::Share(io);
  }
  io->ReadPacket();
}

void TIMRouterDevice::OnIMBinaryPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  try {
    FPacketDispatchor.PacketDispatch(IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMRouterDevice.OnIMBinaryPacket Cmd:{} Error: {}", FContext, Packet->Cmd(), e.what()));
  }
  if (!IO->isClosing()) IO->ReadPacket();
}

void TIMRouterDevice::SendKeyReply(TIMBinaryPacketIO* IO, bool WithGroups) {
  TCMDS2SKeyQueryReply reply;
  {
    std::lock_guard g(FStateLock);
    reply.KeyTicket = FLoginKey;
  }
  reply.ClientType = "Device";
  reply.ClientName = FDeviceName;
  if (WithGroups) {
    TJson groups = NewJsonArray();
    for (const auto& g : FGroups) groups.push_back(g);
    reply.Groups = JsonToAscii(groups);
  }
  SendRouterPacket(IO, RouterCmd::CMDS2SKeyQueryReply, [&](TSharedMemory& s) { WriteCMDS2SKeyQueryReply(reply, s); });
}

void TIMRouterDevice::OnS2SKeyQuery(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  auto* io = static_cast<TIMBinaryPacketIO*>(Sender);
  TCMDS2SKeyQuery query;
  ReadCMDS2SKeyQuery(*Packet->Head(), query);
  {
    std::lock_guard g(FStateLock);
    FLoginKey = RouterKeyTicket(query.Key);
  }
  SendKeyReply(io, true);
  SysLog().LogByTime(
      fmt::format("[{}], Socket:{}, 表示收到服务器的Key查询并回复Key( CMDS2SKeyQuery  AND SND CMDS2SKeyQueryReply)", FContext,
                  io->LogSocket()));
  io->SetKeepAlive(true);
}

void TIMRouterDevice::OnS2SLoginResult(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet) {
  TCMDS2SLoginResult result;
  ReadCMDS2SLoginResult(*Packet->Head(), result);
  if (!result.ret) {
    FReloginRefCount.fetch_add(1);
    return;
  }
  {
    std::lock_guard g(FStateLock);
    FRegisterDeviceName = result.ClientName;
  }
  int32_t expected = 0;
  FActiveRefCount.compare_exchange_strong(expected, 1);
  SysLog().LogByTime(
      fmt::format("[{}] RoterDevice socket:{} 表示路由服务器Key验证通过，发送消息告知客户端登录成功( CMDS2SLoginResult AND "
                  "Increment FActiveRefCount={})",
                  FContext, Sender->LogSocket(), FActiveRefCount.load()));
}

void TIMRouterDevice::OnRouterMessage(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterMessage msg;
  ReadCMDRouterMessage(*Packet->Head(), msg);
  if (msg.From.empty()) {
    SysLog().LogByTime("TIMRouterDevice.OnRouterMessage CBMessage.From is Empty!");
    return;
  }
  if (OnPacket) OnPacket(msg.SysFlag, msg.From, msg.ToBodys, msg.ToGroups, Packet->Content(), msg.MessageType);
}

void TIMRouterDevice::OnClose(TIMBinaryPacketIO* IO) {
  int32_t n = FActiveRefCount.fetch_sub(1) - 1;
  SysLog().LogByTime(fmt::format("[{}] RoterDevice socket:{},设备客户端链接关闭，AND Decrement FActiveRefCount={}", FContext,
                                 IO->LogSocket(), n));
  TRef<TIMBinaryPacketIO> old;
  {
    std::lock_guard g(FStateLock);
    if (FRouterConnection.get() == IO) old = std::move(FRouterConnection);
  }
  IO->DelayFree(kDelayFreeTime);
}

void TIMRouterDevice::OnFree(TIMBinaryPacketIO* IO) {
  SysLog().LogByTime(fmt::format("[{}] RoterDevice socket:{},设备客户端释放，现在设备客户端重新链接路由服务器[IP:{},Port:{}]",
                                 FContext, IO->LogSocket(), FRouterHost, FrouterPort));
  Connect();
}

void TIMRouterDevice::OnKeepAlive(TIMBinaryPacketIO* IO) {
  if (FReloginRefCount.load() > 0) {
    FReloginRefCount.fetch_sub(1);
    SendKeyReply(IO, false);
    SysLog().LogByTime(fmt::format("[{}] 路由客户端(Socket:{})重新登录", FContext, IO->LogSocket()));
  }
  SendRouterPacket(IO, RouterCmd::CMDKeepAlive);
}

TRef<TIMBinaryPacketIO> TIMRouterDevice::UseConnection() {
  const int32_t n = FActiveRefCount.load();
  if (n != 1) {
    SysLog().LogByTime(fmt::format("[{}], RouterDevice Socket:nil ,FActiveRefCount = {}", FContext, n));
    return {};
  }
  std::lock_guard g(FStateLock);
  return FRouterConnection;
}

bool TIMRouterDevice::SendMessage(TSharedMemory* Data, const TStringArray& ToBodys, const TStringArray& ToGroups, int32_t Flag,
                                  int32_t MessageType) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) {
    SysLog().LogByTime(fmt::format("[{}] TIMRouterDevice.SendMessage Con is nil !", FContext));
    return false;
  }
  TCMDRouterMessage msg;
  msg.SysFlag = Flag;
  msg.From = RegisterDeviceName();
  msg.MessageType = MessageType;
  msg.ToBodys = ToBodys;
  msg.ToGroups = ToGroups;
  auto p = NewRouterPacket(RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(msg, s); });
  if (Data) p->SetContent(Data->AddRef());
  return io->WritePacket(p.get());
}

bool TIMRouterDevice::SendMessage(TSharedMemory* Data, const std::string& Body) {
  return SendMessage(Data, TStringArray{Body}, TStringArray{}, 0, 0);
}

namespace {
TRef<TSharedMemory> PacketStream(TIMPacket* pkt) {
  auto m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  if (pkt) pkt->WriteToStream(*m);
  return m;
}
}  // namespace

bool TIMRouterDevice::SendPacket(TIMPacket* pkt, const std::string& Body) {
  return SendMessage(PacketStream(pkt).get(), TStringArray{Body}, TStringArray{}, 0, 0);
}

bool TIMRouterDevice::SendPacketGroup(TIMPacket* pkt, const std::string& Group) {
  return SendMessage(PacketStream(pkt).get(), TStringArray{}, TStringArray{Group}, 0, 0);
}

bool TIMRouterDevice::SendPacketEx(TIMPacket* pkt, const TStringArray& Bodys, const TStringArray& Groups) {
  return SendMessage(PacketStream(pkt).get(), Bodys, Groups, 0, 0);
}
