#include "msg/ImMessageServer.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "msg/Utf8Text.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "records/NetParser.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
const TTessaloyBinding& RequireBinding(const TServiceContext& Context) {
  if (!Context.Binding) throw std::runtime_error("the message service needs the provider library");
  return *Context.Binding;
}

/// The wire text of a packet as it goes out.
std::string WireText(TIMPacket& Packet) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  Packet.WriteToStream(*s);
  return s->ToString();
}

/// Names one a line (CR LF or LF), empty lines dropped, each once (case-insensitively).
void AddNames(const std::string& Text, TMessageItem& Item) {
  size_t at = 0;
  while (at <= Text.size()) {
    size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string name = Text.substr(at, end - at);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    Item.AddUser(name);
    at = end + 1;
  }
}
}  // namespace

TImMessageServer::TImMessageServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                                   const TTessaloyBinding& Binding)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {}, "MessageServer", DomainName(kDeviceName), AEventEngine),
      FBinding(Binding),
      FMessageWorkQueue([this](TMessageWork m, TMessageTask* t) { OnWork(m, t); }),
      FSaveQueue([this](const std::string& json) { return FBinding.OfflineMessageStore(json); }, kDrainTime) {}

TImMessageServer::TImMessageServer(const TServiceContext& Context)
    : TImMessageServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, RequireBinding(Context)) {}

TImMessageServer::~TImMessageServer() {
  StopServer();  // no router packet arrives after this
  FTimerThread = {};
  if (FStarted) {
    FMessageWorkQueue.Post(TMessageWork::Flush);
    FMessageWorkQueue.Sync();
  }
  FMessageWorkQueue.Close();
  FSaveQueue.Stop();
}

bool TImMessageServer::Start() {
  if (!FBinding.Exports().OfflineMessageStore || !FBinding.Exports().OfflineMessageConfirm) {
    SysLog().LogByTime("TImMessageServer: the provider library cannot store offline messages (OfflineMessageStore)");
    return false;
  }
  FStarted = true;
  Run("", 0, "MessageServer");
  FTimerThread = std::jthread([this](std::stop_token st) { TimerLoop(st); });
  return true;
}

std::string TImMessageServer::DomainMessageServerName(int32_t Domain) {
  return fmt::format("{}@{}", kDeviceName, Domain < 0 ? GetDomainID() : Domain);
}

void TImMessageServer::TimerLoop(std::stop_token Stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  while (!Stop.stop_requested()) {
    cv.wait_for(lk, Stop, std::chrono::milliseconds(1000), [] { return false; });
    if (Stop.stop_requested()) break;
    FMessageWorkQueue.Post(TMessageWork::Tick);
  }
}

void TImMessageServer::DoRouterPacket(TIMPacket* packet) {
  TIMAppServerBaseEx::DoRouterPacket(packet);
  if (packet->Cmd() != "MsgSvrSend" && packet->Cmd() != "MsgConfirm") return;
  auto task = std::make_unique<TMessageTask>();
  task->Packet = TRef<TIMPacket>::Share(packet);
  FMessageWorkQueue.Post(TMessageWork::Packet, std::move(task));
}

void TImMessageServer::OnWork(TMessageWork Msg, TMessageTask* Task) {
  switch (Msg) {
    case TMessageWork::Packet: {
      TIMPacket* p = Task ? Task->Packet.get() : nullptr;
      if (!p) return;
      if (JsonText(p->Heads(), kHeadContentEncoding) == "ZIP" && !p->CompressCheckWhenRead(kMaxContent)) {
        SysLog().LogByTime(fmt::format("TImMessageServer: {} from {}: content does not inflate within {} bytes", p->Cmd(),
                                       p->From(), kMaxContent));
        return;
      }
      if (p->Cmd() == "MsgSvrSend")
        OnMessageSendPacket(p);
      else
        OnMsgConfirm(p);
      return;
    }
    case TMessageWork::Tick:
      if (FOrderID > kMaxOrderID) FOrderID = 0;
      CheckTimeOut(false);
      return;
    case TMessageWork::Flush:
      CheckTimeOut(true);
      return;
  }
}

void TImMessageServer::OnMessageSendPacket(TIMPacket* Packet) {
  TJson& h = Packet->Heads();
  const std::string id = JsonText(h, "_MSGID");
  if (FMessageHash.count(id)) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket " + id + " already exists in MessageHash! ");
    return;
  }
  TSharedMemory& content = *Packet->Content();
  content.SetPosition(0);
  const std::string receivers = ReadStreamString(content);
  std::string wire = ReadStreamString(content);
  const bool offlineOnly = ReadStreamBool(content);
  if (receivers.empty() || wire.empty()) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket Content is Empty and users is Empty! ");
    return;
  }
  auto item = std::make_unique<TMessageItem>(offlineOnly ? 0 : TMessageItem::kConfirmTimeOut);
  AddNames(receivers, *item);
  // Only user ids receive: the service carries nobody's packet to a service device.
  for (auto it = item->UnAffirmUsers.begin(); it != item->UnAffirmUsers.end();) {
    if (IsDecimalText(*it)) {
      ++it;
      continue;
    }
    SysLog().LogByTime(fmt::format("TImMessageServer.OnMessageSendPacket {}: receiver [{}] is not a user; dropped", id, *it));
    it = item->UnAffirmUsers.erase(it);
  }

  auto msg = TRef<TIMPacket>::Adopt(StringToPacket(wire));
  if (!msg) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket msgPacket is nil!");
    return;
  }
  // A user's request names its sender: the message's "_MSGSND", when it has one, is that user.
  const std::string& from = Packet->From();
  std::string sender = JsonText(h, "_MSGSND");
  if (IsDecimalText(from)) {
    sender = from;
    TJson& mh = msg->Heads();
    if (mh.contains("_MSGSND") && JsonText(mh, "_MSGSND") != from) {
      mh["_MSGSND"] = from;
      wire = WireText(*msg);
    }
  }

  if (IsDistributed()) {
    TStringList remote, targets;
    for (auto it = item->UnAffirmUsers.end(); it != item->UnAffirmUsers.begin();) {
      --it;
      int32_t domain = -1;
      if (IsLocalDomainName(*it, domain)) continue;
      remote.push_back(*it);
      targets.push_back(DomainMessageServerName(domain));
      it = item->UnAffirmUsers.erase(it);
    }
    SortUniqueStrings(targets);
    const bool split = h.contains("_MsgDMNChk") && h["_MsgDMNChk"].is_boolean() && h["_MsgDMNChk"].get<bool>();
    if (!split && !remote.empty()) ForwardToDomains(Packet, remote, targets, sender, wire, offlineOnly);
  }

  const bool storable = IsValidUtf8(wire);
  if (!storable)
    SysLog().LogByTime(fmt::format(
        "TImMessageServer.OnMessageSendPacket {}: the message is not UTF-8 text; delivered, not held, not acknowledged", id));
  if (item->UnAffirmUsers.empty()) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket item.UnAffirmUsers.Count is 0!");
    return;
  }
  if (!storable) {
    if (!offlineOnly) Deliver(wire, item->UnAffirmUsers);
    return;
  }
  item->CreateTime = GMTNow();
  item->MessageContent = std::move(wire);
  item->MessageID = id;
  item->MessageSender = sender;
  item->OrderID = FOrderID++;
  TMessageItem& held = *item;
  FMessageList.push_back(std::move(item));
  FMessageHash[id] = std::prev(FMessageList.end());
  FHeld = FMessageList.size();
  if (!offlineOnly) Deliver(held.MessageContent, held.UnAffirmUsers);
  if (Packet->TransatcionType() == TNetTransactionType::taRequest) SendMsgAck(Packet);
}

void TImMessageServer::Deliver(const std::string& Wire, const TStringList& Users) {
  if (!RouterDevice()) return;
  auto data = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  data->Write(Wire);
  RouterDevice()->SendMessage(data.get(), TStringArray(Users.begin(), Users.end()), {}, 0, kRouterMessageText);
}

void TImMessageServer::ForwardToDomains(TIMPacket* Request, const TStringList& Remote, const TStringList& Targets,
                                        const std::string& Sender, const std::string& Wire, bool OfflineOnly) {
  auto copy = TRef<TIMPacket>::Adopt(new TIMPacket());
  copy->SetCmd(Request->Cmd());
  copy->SetHeads(Request->Heads());
  copy->Heads()["_MsgDMNChk"] = true;
  if (!Sender.empty()) copy->Heads()["_MSGSND"] = Sender;
  // The service that holds the remote receivers acknowledges their part to the requester.
  if (Request->TransatcionType() == TNetTransactionType::taRequest) copy->Heads()[kAckToHead] = Request->From();
  SetContentEncoding(copy->Heads(), "");
  std::string names;
  for (const auto& r : Remote) names += r + "\r\n";
  TSharedMemory& c = *copy->Content();
  WriteStreamString(c, names);
  WriteStreamString(c, Wire);
  WriteStreamBool(c, OfflineOnly);
  SendPacket(Targets, copy.get());
}

void TImMessageServer::SendMsgAck(TIMPacket* Request) {
  // A copy from another domain's service is acknowledged to its requester; a user names no one else.
  std::string to = Request->From();
  const std::string ackTo = JsonText(Request->Heads(), kAckToHead);
  if (!ackTo.empty() && !IsDecimalText(to)) to = ackTo;
  auto ack = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  ack->SetCmd("MsgAck");
  CopyRequestSession(Request->Heads(), ack->Heads());
  ack->Heads()["_MSGID"] = JsonText(Request->Heads(), "_MSGID");
  ack->SetTransatcionType(TNetTransactionType::taResponse);
  ack->SetTransactionID(Request->TransactionID());
  SendPacket(to, ack.get());
}

void TImMessageServer::OnMsgConfirm(TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  auto it = FMessageHash.find(JsonText(h, "_MSGID"));
  if (it == FMessageHash.end()) return;
  const std::string user = JsonText(h, "USR");
  // A user confirms only for itself.
  if (IsDecimalText(Packet->From()) && !SameText(user, Packet->From())) {
    SysLog().LogByTime(fmt::format("TImMessageServer.OnMsgConfirm: {} confirmed for [{}]; ignored", Packet->From(), user));
    return;
  }
  TMessageItem& item = **it->second;
  // A late confirmation of a timed-out item that is still held removes the user before it is stored.
  item.RemoveUser(user);
  if (!item.UnAffirmUsers.empty()) return;
  FMessageList.erase(it->second);
  FMessageHash.erase(it);
  FHeld = FMessageList.size();
}

void TImMessageServer::CheckTimeOut(bool All) {
  for (auto it = FMessageList.begin(); it != FMessageList.end();) {
    if (!All && !(*it)->IsTimeOut()) {
      ++it;
      continue;
    }
    FMessageHash.erase((*it)->MessageID);
    FSaveQueue.Post(std::move(*it));
    it = FMessageList.erase(it);
  }
  FHeld = FMessageList.size();
}
