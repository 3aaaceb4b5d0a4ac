/*
 * Keeps this server's users and groups registered at the router and passes the router's messages
 * to callbacks. FBodys and FGroups, guarded by Flock, outlive a single connection: after each
 * login OnLoggedIn sends both lists again, and the reply to that makes the link active.
 * Registering a user is complete only when the router confirms it, while groups are recorded at
 * once. Callbacks run without Flock held.
 */
#include "link/IMRouterAgent.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/KeyStore.h"
#include "link/RouterCommands.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "records/IMRouterProtocol.h"

namespace {
const TRouterLinkSetup kAgentLink{.LogName = "TIMRouterAgent",
                                  .KeyName = Keys::RouterKeyText,
                                  .KeepAliveTime = TIMRouterAgent::kKeepAliveTime,
                                  .ReadAhead = true,
                                  .DelayFreeTime = TIMRouterAgent::kDelayFreeTime};
}  // namespace

TIMRouterAgent::TIMRouterAgent(TSvrCompletionPortEngine& ANetEventEngine) : TRouterLink(ANetEventEngine, kAgentLink) {
  SetContext("路由代理客户端");
  // Wraps a member function as a handler that captures this, so the agent must outlive the link's
  // calls.
  auto reg = [this](int32_t cmd, void (TIMRouterAgent::*h)(TSvrNetIoHandler*, TIMBinaryPacket*)) {
    RegisterProcess(cmd, [this, h](TSvrNetIoHandler* s, TIMBinaryPacket* p) { (this->*h)(s, p); });
  };
  reg(RouterCmd::CMDRouterInitReply, &TIMRouterAgent::OnRouterInitReply);
  reg(RouterCmd::CMDBodyRegisterReply, &TIMRouterAgent::OnBodyRegisterReply);
  reg(RouterCmd::CMDBodyForceOffLine, &TIMRouterAgent::OnBodyForceOffLine);
  reg(RouterCmd::CMDRouterMessage, &TIMRouterAgent::OnRouterMessage);
}

// The link is stopped while the agent's members still exist, since its handlers use them.
TIMRouterAgent::~TIMRouterAgent() { StopLink(); }

void TIMRouterAgent::Run() { StartLink(); }

std::string TIMRouterAgent::RegisterAgentName() const {
  std::lock_guard g(Flock);
  return FRegisterAgentName;
}

TStringArray TIMRouterAgent::BodyNames() const {
  std::lock_guard g(Flock);
  TStringArray out;
  // Copies the names under the lock, so the caller can walk the list while registrations go on.
  for (const auto& info : FBodys.ToRouterInfoArray()) out.push_back(info.Name);
  return out;
}

TStringArray TIMRouterAgent::GroupNames() const {
  std::lock_guard g(Flock);
  return FGroups;
}

void TIMRouterAgent::FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool) {
  Reply.ClientType = "Agent";
  Reply.ClientName = FAgentName;
}

void TIMRouterAgent::OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) {
  switch (Event) {
    case TRouterLinkEvent::Connected:
      SysLog().LogByTime(fmt::format("[{}] Agent Router Socket:{},链接成功", LinkContext(), IO->LogSocket()));
      break;
    case TRouterLinkEvent::LoginRefused:
      // The router refuses a name that another live agent holds, which happens when two main
      // servers share one id file content.
      SysLog().LogByTime(
          fmt::format("[{}] socket:{},CMDS2SLoginResult 登录失败！ error: the router refused the agent name "
                      "[{}]: another live agent holds it (each main server needs its own DoMainServer.ID)",
                      LinkContext(), IO->LogSocket(), FAgentName));
      break;
    case TRouterLinkEvent::Closed:
      SysLog().LogByTime(fmt::format("[{}]  socket:{},设备客户端链接关闭，AND Decrement FActiveRefCount={}", LinkContext(),
                                     IO->LogSocket(), ActiveRefCount()));
      break;
    case TRouterLinkEvent::Freed:
      SysLog().LogByTime(fmt::format("[{}] socket:{},设备客户端释放，现在设备客户端重新链接路由服务器[IP:{},Port:{}]",
                                     LinkContext(), IO->LogSocket(), RouterHost(), RouterPort()));
      break;
    default:
      break;
  }
}

void TIMRouterAgent::OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) {
  SysLog().LogByTime(fmt::format("[{}] socket:{},CMDS2SLoginResult 登录成功！", LinkContext(), IO->LogSocket()));
  // The lists are read and sent under one lock, so no user or group can change between the
  // snapshot and its sending. Whatever was registered or removed while the link was down reaches
  // the router here.
  std::lock_guard g(Flock);
  FRegisterAgentName = Result.ClientName;
  TCMDRouterInit init;
  init.Bodys = FBodys.ToRouterInfoArray();
  init.Groups = FGroups;
  SendRouterPacket(IO, RouterCmd::CMDRouterInit, [&](TSharedMemory& s) { WriteCMDRouterInit(init, s); });
}

void TIMRouterAgent::OnRouterInitReply(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterInit reply;
  ReadCMDRouterInit(*Packet->Head(), reply);
  TStringArray overdue;
  {
    std::lock_guard g(Flock);
    // Only now does the link count as active: the router has taken the lists, so single changes
    // may follow.
    MarkActive();
    // The reply names the users the router does not keep for this agent. With 7, 8 and 9 in FBodys
    // and 8 in the reply, 7 and 9 stay and 8 is reported as overdue.
    for (const auto& b : reply.Bodys) {
      FBodys.Remove(b.Name);
      overdue.push_back(b.Name);
    }
  }
  // Called after the lock is released, because the receiver may end up in UnRegisterBody, which
  // takes Flock itself.
  if (!overdue.empty() && OnAgentBodyOverdue) OnAgentBodyOverdue(this, overdue);
}

void TIMRouterAgent::OnBodyRegisterReply(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDBodyRegisterReply reply;
  ReadCMDBodyRegisterReply(*Packet->Head(), reply);
  // Only a confirmed user enters FBodys, so a refused one is not announced again at the next
  // login. The entry is made before the callback, so a receiver that gives the name back at once
  // finds it to remove.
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
  // The user stays in FBodys here; it leaves when the receiver calls UnRegisterBody.
  if (OnAgentBodyForceOffLine) OnAgentBodyForceOffLine(this, rec.Name, rec.ForceLoginBodyIP);
}

void TIMRouterAgent::OnRouterMessage(TSvrNetIoHandler*, TIMBinaryPacket* Packet) {
  TCMDRouterMessage msg;
  ReadCMDRouterMessage(*Packet->Head(), msg);
  // The content is handed on without an extra reference.
  if (OnPacket) OnPacket(msg.SysFlag, msg.From, msg.ToBodys, msg.ToGroups, Packet->Content(), msg.MessageType);
}

TRef<TIMBinaryPacketIO> TIMRouterAgent::UseConnection() { return ReadyConnection(); }

void TIMRouterAgent::RegisterBody(const std::string& Name, const std::string& Guid, const std::string& ip,
                                  const std::string& version) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  // Without a connection the request is dropped and no callback follows, so callers check the link
  // first if they owe someone an answer.
  if (!io) return;
  TCMDBodyRegister rec{Name, Guid, ip, version};
  SendRouterPacket(io.get(), RouterCmd::CMDBodyRegister, [&](TSharedMemory& s) { WriteCMDBodyRegister(rec, s); });
}

void TIMRouterAgent::UnRegisterBody(const std::string& Name) {
  {
    std::lock_guard g(Flock);
    // Removed locally even when the link is down; otherwise the next login would announce the user
    // again.
    FBodys.Remove(Name);
  }
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  // The router command reuses the registration record, with the name as the only filled field.
  TCMDBodyRegister rec{Name, {}, {}, {}};
  SendRouterPacket(io.get(), RouterCmd::CMDBodyUnRegister, [&](TSharedMemory& s) { WriteCMDBodyRegister(rec, s); });
}

void TIMRouterAgent::RegisterGroup(const std::string& GroupName) {
  {
    std::lock_guard g(Flock);
    // A repeated name is stored once, though the command is still sent again.
    if (std::find(FGroups.begin(), FGroups.end(), GroupName) == FGroups.end()) FGroups.push_back(GroupName);
  }
  // Without a connection the stored group is enough, as the next login announces it.
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  SendRouterPacket(io.get(), RouterCmd::CMDGroupRegister, [&](TSharedMemory& s) { WriteCMDGroupRegister(GroupName, s); });
}

void TIMRouterAgent::UnRegisterGroup(const std::string& GroupName) {
  {
    std::lock_guard g(Flock);
    // Taken off the list first, so a later login does not bring the group back.
    RemoveAllStrings(FGroups, GroupName);
  }
  TRef<TIMBinaryPacketIO> io = UseConnection();
  if (!io) return;
  SendRouterPacket(io.get(), RouterCmd::CMDGroupUnRegister, [&](TSharedMemory& s) { WriteCMDGroupRegister(GroupName, s); });
}

bool TIMRouterAgent::SendMessage(TSharedMemory* Data, const std::string& From, const TStringArray& ToBodys,
                                 const TStringArray& ToGroups, int32_t Flag, int32_t MessageType) {
  TRef<TIMBinaryPacketIO> io = UseConnection();
  // A message is not kept for later: with no connection it is lost and the caller gets false.
  if (!io) {
    SysLog().LogByTime(
        fmt::format("TIMRouterAgent.SendMessage failed: Connection is not active. FActiveRefCount={}", ActiveRefCount()));
    return false;
  }
  TCMDRouterMessage msg;
  msg.SysFlag = Flag;
  msg.From = From;
  msg.MessageType = MessageType;
  msg.ToBodys = ToBodys;
  msg.ToGroups = ToGroups;
  auto p = NewRouterPacket(RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(msg, s); });
  // The packet receives a reference of its own, so the caller keeps the one it has and the bytes
  // are not copied.
  if (Data) p->SetContent(Data->AddRef());
  // True means that the connection took the packet, not that a receiver has it.
  return io->WritePacket(p.get());
}
