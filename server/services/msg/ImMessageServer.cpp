/*
 * Holds each accepted message until its receivers have confirmed it, and passes what times out to
 * the save queue for offline storage. Router packets become tasks that OnWork dispatches by
 * command on one work queue; the timer's ticks and the final flush go through the same queue, so
 * the message list and its id index need no lock. The index stores iterators into the list, so
 * both must change together, and FHeld is refreshed after each change for readers on other
 * threads.
 */
#include "msg/ImMessageServer.h"

#include <fmt/format.h>

#include <stdexcept>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "link/RouterCommands.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "msg/SysMsgWire.h"
#include "msg/Utf8Text.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "records/NetParser.h"
#include "service_base/ClientLimits.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
// FBinding is a reference and cannot be null, so a context without a binding is turned into an
// exception here.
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

/// How many names are read between two looks at the stop flag.
constexpr size_t kStopCheckEvery = 4096;

enum class TNamesRead { Ok, TooMany, Stopped };

/// User ids one a line (CR LF or LF) into Item, empty lines dropped, each once
/// (case-insensitively); other names are counted in Dropped. Stops at the first name past
/// the bound, or when Stop is set.
TNamesRead AddNames(const std::string& Text, TMessageItem& Item, const std::atomic<bool>& Stop, size_t& Dropped) {
  // The loop ends because a last line without a line feed sets the position to size + 1. For
  // "7\r\n" the first pass yields "7", the second starts at 3, finds an empty name and moves on to
  // 4.
  size_t at = 0, read = 0;
  while (at <= Text.size()) {
    // Empty lines count as well, so a long text of blank lines still looks at the stop flag.
    if (++read % kStopCheckEvery == 0 && Stop.load(std::memory_order_relaxed)) return TNamesRead::Stopped;
    size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    size_t len = end - at;
    if (len > 0 && Text[at + len - 1] == '\r') --len;
    const std::string_view name(Text.data() + at, len);
    at = end + 1;
    if (name.empty()) continue;
    // Only user ids receive: the service carries nobody's packet to a service device.
    if (!IsDecimalText(name)) {
      ++Dropped;
      continue;
    }
    // The bound is tested after the add and is strict: exactly kMaxMessageReceivers names pass,
    // and one more ends the read.
    if (Item.AddUser(std::string(name)) && Item.UnAffirmUsers.size() > ClientLimits::kMaxMessageReceivers)
      return TNamesRead::TooMany;
  }
  return TNamesRead::Ok;
}
}  // namespace

TImMessageServer::TImMessageServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                                   const TTessaloyBinding& Binding)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {}, "MessageServer", DomainName(kDeviceName), AEventEngine),
      FBinding(Binding),
      FMessageWorkQueue([this](TMessageWork m, TMessageTask* t) { OnWork(m, t); }),
      FSaveQueue([this](const std::string& json) { return FBinding.OfflineMessageStore(json); }, kDrainTime) {}

// RequireBinding runs while the arguments are evaluated, so a context without a binding throws
// before any part of the service is built.
TImMessageServer::TImMessageServer(const TServiceContext& Context)
    : TImMessageServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, RequireBinding(Context)) {}

TImMessageServer::~TImMessageServer() {
  // A message in hand is dropped unacknowledged, and so is every one still queued: their
  // senders send them again; what is held is stored below.
  FStopping = true;
  StopServer();  // no router packet arrives after this
  FTimer.Stop();
  // The flush hands the held messages to FSaveQueue from the queue that owns them, so it must be
  // over before that queue closes and FSaveQueue stops. FStopping holds back packet work only, not
  // the flush.
  if (FStarted) {
    FMessageWorkQueue.Post(TMessageWork::Flush);
    FMessageWorkQueue.Sync();
  }
  FMessageWorkQueue.Close();
  FSaveQueue.Stop();
}

// Refuses before FStarted is set, so the destructor of a service that never started skips the
// flush.
bool TImMessageServer::Start() {
  if (!FBinding.Exports().OfflineMessageStore || !FBinding.Exports().OfflineMessageConfirm) {
    SysLog().LogByTime("TImMessageServer: the provider library cannot store offline messages (OfflineMessageStore)");
    return false;
  }
  FStarted = true;
  Run("", 0, "MessageServer");
  // The timer only posts: the timeout check has to run on the work queue, which owns the list.
  FTimer.Start(1000, [this] { FMessageWorkQueue.Post(TMessageWork::Tick); });
  return true;
}

// A negative Domain stands for the one GetDomainID returns; 3 gives "SystemMessageServer@3".
std::string TImMessageServer::DomainMessageServerName(int32_t Domain) {
  return fmt::format("{}@{}", kDeviceName, Domain < 0 ? GetDomainID() : Domain);
}

// DoRouterPacket uses this table to filter and OnWork to dispatch, so a command becomes reachable
// by its row here.
const TImMessageServer::TPacketCommands& TImMessageServer::Commands() {
  static const TPacketCommands table({{"MsgSvrSend", &TImMessageServer::OnMessageSendPacket},
                                      {"MsgConfirm", &TImMessageServer::OnMsgConfirm},
                                      {SysMsgWire::kSend, &TImMessageServer::OnSysMsgSend}});
  return table;
}

void TImMessageServer::DoRouterPacket(TIMPacket* packet) {
  TIMAppServerBaseEx::DoRouterPacket(packet);
  if (!Commands().Has(packet->Cmd())) return;
  auto task = std::make_unique<TMessageTask>();
  // The task outlives this call, so it holds its own reference to the packet.
  task->Packet = TRef<TIMPacket>::Share(packet);
  FMessageWorkQueue.Post(TMessageWork::Packet, std::move(task));
}

void TImMessageServer::OnWork(TMessageWork Msg, TMessageTask* Task) {
  switch (Msg) {
    case TMessageWork::Packet: {
      TIMPacket* p = Task ? Task->Packet.get() : nullptr;
      if (!p || FStopping.load()) return;
      // Compressed content is inflated before dispatch, so the handlers read plain content; past
      // 4194304 bytes the packet is dropped.
      if (JsonText(p->Heads(), kHeadContentEncoding) == "ZIP" && !p->CompressCheckWhenRead(kMaxContent)) {
        SysLog().LogByTime(fmt::format("TImMessageServer: {} from {}: content does not inflate within {} bytes", p->Cmd(),
                                       p->From(), kMaxContent));
        return;
      }
      Commands().Dispatch(*this, p->Cmd(), p);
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

// Reads the request, sends the part for other domains on, then holds, delivers and acknowledges
// the rest. The acknowledgement comes last, so each early return leaves the sender without one.
void TImMessageServer::OnMessageSendPacket(TIMPacket* Packet) {
  TJson& h = Packet->Heads();
  const std::string id = JsonText(h, "_MSGID");
  // A second message under a held id would take over the index entry and leave the first in the
  // list with no way to confirm it. The id is free again once the message is confirmed or handed
  // to the save queue.
  if (FMessageHash.count(id)) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket " + id + " already exists in MessageHash! ");
    return;
  }
  TSharedMemory& content = *Packet->Content();
  content.SetPosition(0);
  // The three reads follow the order in which ForwardToDomains writes: receivers, message text,
  // offline flag.
  const std::string receivers = ReadStreamString(content);
  std::string wire = ReadStreamString(content);
  const bool offlineOnly = ReadStreamBool(content);
  if (receivers.empty() || wire.empty()) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket Content is Empty and users is Empty! ");
    return;
  }
  // An offline-only message is not delivered, so it gets a wait of 0 instead of the time allowed
  // for confirmations.
  auto item = std::make_unique<TMessageItem>(offlineOnly ? 0 : TMessageItem::kConfirmTimeOut);
  size_t dropped = 0;
  switch (AddNames(receivers, *item, FStopping, dropped)) {
    case TNamesRead::Ok:
      break;
    case TNamesRead::TooMany:
      SysLog().LogByTime(fmt::format("TImMessageServer.OnMessageSendPacket {} from {}: more than {} receivers; refused",
                                     SafeLogText(id, 64), SafeLogText(Packet->From(), 64), ClientLimits::kMaxMessageReceivers));
      return;
    case TNamesRead::Stopped:
      SysLog().LogByTime(
          fmt::format("TImMessageServer.OnMessageSendPacket {}: the service is stopping; dropped", SafeLogText(id, 64)));
      return;
  }
  if (dropped > 0)
    SysLog().LogByTime(fmt::format("TImMessageServer.OnMessageSendPacket {}: {} receivers are not users; dropped",
                                   SafeLogText(id, 64), dropped));

  auto msg = TRef<TIMPacket>::Adopt(StringToPacket(wire));
  if (!msg) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket msgPacket is nil!");
    return;
  }
  // A system message comes from a service only, never from a user.
  if (IsDecimalText(Packet->From()) && msg->Cmd() == SysMsgWire::kNotice) {
    SysLog().LogByTime(
        fmt::format("TImMessageServer.OnMessageSendPacket {}: user {} sent a system message; dropped", id, Packet->From()));
    return;
  }
  // A user's request names its sender: the message's "_MSGSND", when it has one, is that user.
  const std::string& from = Packet->From();
  std::string sender = JsonText(h, "_MSGSND");
  if (IsDecimalText(from)) {
    sender = from;
    TJson& mh = msg->Heads();
    // The text is rebuilt only when the name differs, otherwise it goes out as received. If user
    // 1001 sends a message naming 1002, the head becomes 1001; a message without the head is left
    // as it is.
    if (mh.contains("_MSGSND") && JsonText(mh, "_MSGSND") != from) {
      mh["_MSGSND"] = from;
      wire = WireText(*msg);
    }
  }

  if (IsDistributed()) {
    TStringList remote, targets;
    // The loop walks a copy of the names because RemoveUser changes the item's own set.
    const TStringList names = item->UnAffirmUsers.Names();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      int32_t domain = -1;
      if (IsLocalDomainName(*it, domain)) continue;
      remote.push_back(*it);
      targets.push_back(DomainMessageServerName(domain));
      item->RemoveUser(*it);
    }
    // Receivers in domains 2, 2 and 5 leave two targets, so each domain gets one copy. Each copy
    // lists all remote receivers, and the service there removes those that are not its own.
    SortUniqueStrings(targets);
    // A request already marked as a domain copy still loses its foreign names above but is not
    // forwarded again; otherwise copies would travel between the domains without end.
    const bool split = h.contains("_MsgDMNChk") && h["_MsgDMNChk"].is_boolean() && h["_MsgDMNChk"].get<bool>();
    if (!split && !remote.empty()) ForwardToDomains(Packet, remote, targets, sender, wire, offlineOnly);
  }

  const bool storable = IsValidUtf8(wire);
  if (!storable)
    SysLog().LogByTime(fmt::format(
        "TImMessageServer.OnMessageSendPacket {}: the message is not UTF-8 text; delivered, not held, not acknowledged", id));
  // With only remote receivers nothing is held here, and the acknowledgement is left to the
  // services that got the copies.
  if (item->UnAffirmUsers.empty()) {
    SysLog().LogByTime("TImMessageServer.OnMessageSendPacket item.UnAffirmUsers.Count is 0!");
    return;
  }
  if (!storable) {
    if (!offlineOnly) Deliver(wire, item->UnAffirmUsers.Names());
    return;
  }
  item->CreateTime = GMTNow();
  item->MessageContent = std::move(wire);
  item->MessageID = id;
  item->MessageSender = sender;
  item->OrderID = FOrderID++;
  // The reference stays valid after the move below, since only the owning pointer goes into the
  // list. The text must be read through it from here on, as wire has been moved from.
  TMessageItem& held = *item;
  FMessageList.push_back(std::move(item));
  FMessageHash[id] = std::prev(FMessageList.end());
  FHeld = FMessageList.size();
  if (!offlineOnly) Deliver(held.MessageContent, held.UnAffirmUsers.Names());
  if (Packet->TransatcionType() == TNetTransactionType::taRequest) SendMsgAck(Packet);
}

// Without a router device nothing is sent; a held message then stays unconfirmed and goes to
// offline storage when it times out.
void TImMessageServer::Deliver(const std::string& Wire, const TStringList& Users) {
  if (!RouterDevice()) return;
  auto data = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  data->Write(Wire);
  RouterDevice()->SendMessage(data.get(), Users, {}, 0, kRouterMessageText);
}

void TImMessageServer::ForwardToDomains(TIMPacket* Request, const TStringList& Remote, const TStringList& Targets,
                                        const std::string& Sender, const std::string& Wire, bool OfflineOnly) {
  auto copy = TRef<TIMPacket>::Adopt(new TIMPacket());
  copy->SetCmd(Request->Cmd());
  copy->SetHeads(Request->Heads());
  // Tells the receiving service not to forward this copy again.
  copy->Heads()["_MsgDMNChk"] = true;
  if (!Sender.empty()) copy->Heads()["_MSGSND"] = Sender;
  // The service that holds the remote receivers acknowledges their part to the requester.
  if (Request->TransatcionType() == TNetTransactionType::taRequest) copy->Heads()[kAckToHead] = Request->From();
  // The copied heads may still say "ZIP", while the content written below is plain.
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
  // A copy from "SystemMessageServer@2" with "_MsgAckTo" 1001 is acknowledged to 1001; a request
  // from user 1001 that names 1002 is still answered to 1001.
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
  // An unknown id is normal: the message may already be fully confirmed or handed to the save
  // queue.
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
  // The list goes first because its iterator is read from the index entry, which the next line
  // destroys.
  FMessageList.erase(it->second);
  FMessageHash.erase(it);
  FHeld = FMessageList.size();
}

// Hands timed-out messages, or all of them when All is set, to the save queue with the receivers
// still unconfirmed.
void TImMessageServer::CheckTimeOut(bool All) {
  for (auto it = FMessageList.begin(); it != FMessageList.end();) {
    if (!All && !(*it)->IsTimeOut()) {
      ++it;
      continue;
    }
    // The index entry goes first: once the item is moved into the save queue, the list holds an
    // empty pointer and MessageID can no longer be read through it.
    FMessageHash.erase((*it)->MessageID);
    FSaveQueue.Post(std::move(*it));
    it = FMessageList.erase(it);
  }
  FHeld = FMessageList.size();
}
