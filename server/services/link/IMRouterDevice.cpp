/*
 * Puts a service on the router under a device name and lets it exchange router messages with
 * bodies and groups. The base link connects, answers the key query and reconnects, calling back
 * here to fill the key reply, record the accepted name and pass on other frames. Incoming messages
 * go through the command table to OnPacket, while the send methods narrow down to one SendMessage,
 * which sends only when the active count is 1.
 */
#include "link/IMRouterDevice.h"

#include <fmt/format.h>

#include "base/KeyStore.h"
#include "base/SuperObjectEx.h"
#include "link/RouterCommands.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMPacket.h"
#include "records/IMRouterProtocol.h"

namespace {
const TRouterLinkSetup kDeviceLink{.LogName = "TIMRouterDevice",
                                   .KeyName = Keys::RouterKeyText,
                                   .KeepAliveTime = TIMRouterDevice::kKeepAliveTime,
                                   .DelayFreeTime = TIMRouterDevice::kDelayFreeTime};
}  // namespace

TIMRouterDevice::TIMRouterDevice(TSvrCompletionPortEngine& ANetEventEngine) : TRouterLink(ANetEventEngine, kDeviceLink) {}

const TIMRouterDevice::TDeviceCommands& TIMRouterDevice::Commands() {
  static const TDeviceCommands table({{RouterCmd::CMDRouterMessage, &TIMRouterDevice::OnRouterMessage}});
  return table;
}

void TIMRouterDevice::OnLinkPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  Commands().Dispatch(*this, Packet->Cmd(), IO, Packet);
}

TIMRouterDevice::~TIMRouterDevice() {
  SysLog().LogByTime("TIMRouterDevice Object  not need Destroy ，严重错误 ");
  // Called here although the base destructor does it too: the hooks are overrides of this class,
  // so they must stop before its members go.
  StopLink();
}

void TIMRouterDevice::AddToGroup(const std::string& Grp) { FGroups.push_back(Grp); }

void TIMRouterDevice::Run() { StartLink(); }

std::string TIMRouterDevice::RegisterDeviceName() const {
  std::lock_guard g(FStateLock);
  return FRegisterDeviceName;
}

void TIMRouterDevice::FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool Relogin) {
  Reply.ClientType = "Device";
  Reply.ClientName = FDeviceName;
  // Groups go out only in the answer to a key query; a reply repeated after a refused login
  // carries just the ticket, type and name.
  if (!Relogin) {
    TJson groups = NewJsonArray();
    for (const auto& g : FGroups) groups.push_back(g);
    Reply.Groups = JsonToAscii(groups);
  }
}

void TIMRouterDevice::OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) {
  switch (Event) {
    case TRouterLinkEvent::KeyAnswered:
      SysLog().LogByTime(
          fmt::format("[{}], Socket:{}, 表示收到服务器的Key查询并回复Key( CMDS2SKeyQuery  AND SND CMDS2SKeyQueryReply)",
                      LinkContext(), IO->LogSocket()));
      break;
    case TRouterLinkEvent::Relogin:
      SysLog().LogByTime(fmt::format("[{}] 路由客户端(Socket:{})重新登录", LinkContext(), IO->LogSocket()));
      break;
    case TRouterLinkEvent::Closed:
      SysLog().LogByTime(fmt::format("[{}] RoterDevice socket:{},设备客户端链接关闭，AND Decrement FActiveRefCount={}",
                                     LinkContext(), IO->LogSocket(), ActiveRefCount()));
      break;
    case TRouterLinkEvent::Freed:
      SysLog().LogByTime(fmt::format("[{}] RoterDevice socket:{},设备客户端释放，现在设备客户端重新链接路由服务器[IP:{},Port:{}]",
                                     LinkContext(), IO->LogSocket(), RouterHost(), RouterPort()));
      break;
    default:
      break;
  }
}

void TIMRouterDevice::OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) {
  {
    // Stored before MarkActive, so a sender that finds the link ready also finds the name the
    // router accepted.
    std::lock_guard g(FStateLock);
    FRegisterDeviceName = Result.ClientName;
  }
  MarkActive();
  SysLog().LogByTime(
      fmt::format("[{}] RoterDevice socket:{} 表示路由服务器Key验证通过，发送消息告知客户端登录成功( CMDS2SLoginResult AND "
                  "Increment FActiveRefCount={})",
                  LinkContext(), IO->LogSocket(), ActiveRefCount()));
}

void TIMRouterDevice::OnRouterMessage(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterMessage msg;
  ReadCMDRouterMessage(*Packet->Head(), msg);
  // A message without a sender is logged and dropped before it reaches OnPacket.
  if (msg.From.empty()) {
    SysLog().LogByTime("TIMRouterDevice.OnRouterMessage CBMessage.From is Empty!");
    return;
  }
  if (OnPacket) OnPacket(msg.SysFlag, msg.From, msg.ToBodys, msg.ToGroups, Packet->Content(), msg.MessageType);
}

TRef<TIMBinaryPacketIO> TIMRouterDevice::UseConnection() {
  const int32_t n = ActiveRefCount();
  // The count is 0 before login and -1 after a connection that closed without one, so the test is
  // for exactly 1.
  if (n != 1) {
    SysLog().LogByTime(fmt::format("[{}], RouterDevice Socket:nil ,FActiveRefCount = {}", LinkContext(), n));
    return {};
  }
  // May still be nil: the link can close between the count check and this call, so callers test
  // the result.
  return CurrentConnection();
}

bool TIMRouterDevice::SendMessage(TSharedMemory* Data, const TStringArray& ToBodys, const TStringArray& ToGroups, int32_t Flag,
                                  int32_t MessageType) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) {
    SysLog().LogByTime(fmt::format("[{}] TIMRouterDevice.SendMessage Con is nil !", LinkContext()));
    return false;
  }
  TCMDRouterMessage msg;
  msg.SysFlag = Flag;
  // The sender is the name from the login result, not the configured FDeviceName.
  msg.From = RegisterDeviceName();
  msg.MessageType = MessageType;
  msg.ToBodys = ToBodys;
  msg.ToGroups = ToGroups;
  auto p = NewRouterPacket(RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(msg, s); });
  // The packet gets a reference of its own; with nil Data no content is set and the message still
  // goes out.
  if (Data) p->SetContent(Data->AddRef());
  return io->WritePacket(p.get());
}

bool TIMRouterDevice::SendMessage(TSharedMemory* Data, const std::string& Body) {
  return SendMessage(Data, TStringArray{Body}, TStringArray{}, 0, 0);
}

namespace {
// Serialises pkt into a new stream; a nil pkt gives an empty stream rather than nil, so a message
// is still sent.
TRef<TSharedMemory> PacketStream(TIMPacket* pkt) {
  auto m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  if (pkt) pkt->WriteToStream(*m);
  return m;
}
}  // namespace

bool TIMRouterDevice::SendPacket(TIMPacket* pkt, const std::string& Body) {
  // The temporary stream lives until SendMessage returns; the packet holds its own reference
  // meanwhile.
  return SendMessage(PacketStream(pkt).get(), TStringArray{Body}, TStringArray{}, 0, 0);
}

bool TIMRouterDevice::SendPacketGroup(TIMPacket* pkt, const std::string& Group) {
  return SendMessage(PacketStream(pkt).get(), TStringArray{}, TStringArray{Group}, 0, 0);
}

bool TIMRouterDevice::SendPacketEx(TIMPacket* pkt, const TStringArray& Bodys, const TStringArray& Groups) {
  return SendMessage(PacketStream(pkt).get(), Bodys, Groups, 0, 0);
}
