/*
 * Runs the subscription service around one work queue. The router device's callback decodes a
 * packet and posts it as a task; the queue worker then dispatches it by command name to a handler,
 * which reads or changes the subscription map. The timer posts its clean-up rounds to the same
 * queue, so the map is used without a lock. Construction only wires the parts together, and Start
 * sets the packet callback before it runs the device.
 */
#include "subscribe/IMSubsicribeServer.h"

#include <fmt/format.h>

#include <exception>

#include "base/TextUtils.h"
#include "link/IMRouterDevice.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"

namespace {
constexpr const char* kContext = "RouterDevice_IMSubsicribeServer";
}  // namespace

TImSubscribeServer::TImSubscribeServer(const std::string& DoMainRouterHost, int32_t DoMainRouterPort,
                                       TSvrCompletionPortEngine* AEventEngine, TMapTickSource Clock)
    : FEventEngine(AEventEngine), FSubscribeMap(std::move(Clock)), FGate(TOwnerGate<TImSubscribeServer>::Create(*this)) {
  // FEventEngine points to the engine in use either way; FOwnEngine is set only when none was
  // passed in, and decides whether the destructor closes it.
  if (!FEventEngine) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FEventEngine = FOwnEngine.get();
  }
  FWorkQueue = std::make_unique<TTaskQueue<TSubscribeMsg, TSubscribeTask>>(
      [this](TSubscribeMsg m, TSubscribeTask* t) { OnWorkQueueEvent(m, t); });
  Commands();  // a repeated command raises here
  FRouterDevice = std::make_unique<TIMRouterDevice>(*FEventEngine);
  FRouterDevice->SetDeviceName(RouterNames::SystemSubscribeServer);
  FRouterDevice->SetRouterHost(DoMainRouterHost);
  FRouterDevice->SetRouterPort(DoMainRouterPort);
  FRouterDevice->AddToGroup(RouterGroups::SubscribeServerGroup);
  FRouterDevice->SetContext(kContext);
}

const TImSubscribeServer::TPacketCommands& TImSubscribeServer::Commands() {
  using S = TImSubscribeServer;
  // Built on the first call and shared by every instance, since the handlers are member pointers
  // and Dispatch receives the object. The constructor calls Commands so that a faulty table shows
  // at start-up and not at the first packet.
  static const TPacketCommands table({{"Subscribe", &S::OnSubscribe},
                                      {"SubscribeUpdate", &S::OnSubscribeUpdate},
                                      {"UnSubscribe", &S::OnUnSubscribe},
                                      {"SubscribeKeep", &S::OnSubscribeKeep},
                                      {"PNF", &S::OnPNF}},
                                     &S::OnUnknownPacket);
  return table;
}

// The router is expected on the same machine: only its port comes from the configuration.
TImSubscribeServer::TImSubscribeServer(const TServiceContext& Context)
    : TImSubscribeServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine) {}

TImSubscribeServer::~TImSubscribeServer() {
  FGate->Shut();
  FTimer.Stop();
  FRouterDevice.reset();
  FWorkQueue.reset();
  // An engine passed in by the caller is left running; it belongs to the caller.
  if (FOwnEngine) FOwnEngine->Close();
}

bool TImSubscribeServer::Start() {
  // Set before Run, so the first packet already finds its handler. The lambda passes on only the
  // sender, the content and the message type.
  FRouterDevice->OnPacket =
      FGate->Bind([](TImSubscribeServer& s, int32_t, const std::string& From, const TStringArray&, const TStringArray&,
                     TSharedMemory* Content, int32_t MessageType) { s.OnDevicePacket(From, Content, MessageType); });
  FRouterDevice->Run();
  if (FTimerInterval > 0) FTimer.Start(FTimerInterval, [this] { CleanUp(); });
  return true;
}

void TImSubscribeServer::CleanUp() { FWorkQueue->Post(TSubscribeMsg::CleanUp); }

void TImSubscribeServer::Sync() { FWorkQueue->Sync(); }

void TImSubscribeServer::OnDevicePacket(const std::string& From, TSharedMemory* Content, int32_t MessageType) {
  // Only type 0 messages that carry content are decoded; others are dropped without a log line.
  if (MessageType != 0 || !Content) return;
  // Decoding has to start at the first byte, wherever the stream's position was left.
  Content->SetPosition(0);
  auto packet = TRef<TIMPacket>::Adopt(StreamToPacket(*Content));
  // Content that yields no packet ends here, so the queue handler can use Task->Packet without a
  // null test.
  if (!packet) return;
  // The sender is the one the router device reports. ActingName and OnPNF decide by it who may act
  // for whom.
  packet->SetFrom(From);
  auto t = std::make_unique<TSubscribeTask>();
  t->Packet = std::move(packet);
  FWorkQueue->Post(TSubscribeMsg::Packet, std::move(t));
}

void TImSubscribeServer::OnWorkQueueEvent(TSubscribeMsg Msg, TSubscribeTask* Task) {
  // A handler's exception ends only its own task: it is logged here and does not leave the queue's
  // callback.
  try {
    switch (Msg) {
      case TSubscribeMsg::Packet:
        Commands().Dispatch(*this, Task->Packet->Cmd(), Task->Packet.get());
        break;
      // This message is posted without a task, so Task must not be used in this case.
      case TSubscribeMsg::CleanUp:
        FSubscribeMap.CheckOverdueSubscribe(kOverdueSecond);
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] OnWorkQueueEvent {} Error: {}", kContext, static_cast<int>(Msg), e.what()));
  }
}

void TImSubscribeServer::OnUnknownPacket(TIMPacket* Packet) {
  // Only a numeric sender is written out; another name is logged as "a device".
  SysLog().LogByTime(
      fmt::format("[{}] unknown command from {}", kContext, IsDecimalText(Packet->From()) ? Packet->From() : "a device"));
}

std::string TImSubscribeServer::ActingName(TIMPacket* Packet) const {
  const TJson* h = Packet->HeadsObject();
  // A packet without heads gives an empty name, which each calling handler treats as a refusal.
  const std::string name = h ? JsonText(*h, "Name") : std::string();
  // The same limit AddSubscriber applies to followed names, so no item is made for a name too long
  // to be followed.
  if (name.empty() || name.size() > TImSubscribeItem::kMaxNameLength) return {};
  // A user acts only for itself; a service device (the dynamic data service) for its users.
  if (IsDecimalText(Packet->From()) && name != Packet->From()) {
    SysLog().LogByTime(fmt::format("[{}] {} from {} for another user ignored", kContext, Packet->Cmd(), Packet->From()));
    return {};
  }
  return name;
}

void TImSubscribeServer::AddBodys(TImSubscribeItem& Item, TIMPacket* Packet) {
  const TJson* h = Packet->HeadsObject();
  // Without "Bodys" this is a null value, which adds no names but still marks the item active.
  const TJson bodys = h && h->contains("Bodys") ? (*h)["Bodys"] : TJson();
  // CapLogged limits the message to one per item; an item freed and made again can log it once
  // more.
  if (!Item.AddSubScriberSuperArray(bodys) && !Item.CapLogged) {
    Item.CapLogged = true;
    SysLog().LogByTime(fmt::format("[{}] {} follows {} names; further names are ignored", kContext,
                                   IsDecimalText(Item.name) ? Item.name : "a user", TImSubscribeItem::kMaxSubscribe));
  }
}

void TImSubscribeServer::OnSubscribe(TIMPacket* Packet) {
  const std::string name = ActingName(Packet);
  if (name.empty()) return;
  TImSubscribeItem& item = FSubscribeMap.CreateSubscribe(name);
  // Subscribe replaces the whole list, so the old links are cut before the new names are added.
  const std::vector<std::string> dropped = item.ClearSubscribe();
  AddBodys(item, Packet);
  // Done after AddBodys so that names in both lists keep their items. Going from {A, B} to {B, C},
  // B is linked again by now and only A can be removed.
  FSubscribeMap.RemoveUnlinked(dropped);
}

void TImSubscribeServer::OnSubscribeUpdate(TIMPacket* Packet) {
  const std::string name = ActingName(Packet);
  if (name.empty()) return;
  // Unlike OnSubscribe, this keeps the existing links and only adds to them.
  AddBodys(FSubscribeMap.CreateSubscribe(name), Packet);
}

void TImSubscribeServer::OnUnSubscribe(TIMPacket* Packet) {
  const std::string name = ActingName(Packet);
  // Looked up and not created: an unknown user has nothing to undo.
  TImSubscribeItem* item = name.empty() ? nullptr : FSubscribeMap.FindSubscribe(name);
  if (!item) return;
  std::vector<std::string> unlinked = item->ClearSubscribe();
  // The user's own item is a candidate too, but stays while somebody follows it. RemoveUnlinked
  // may free it, so item must not be used afterwards.
  unlinked.push_back(name);
  FSubscribeMap.RemoveUnlinked(unlinked);
}

void TImSubscribeServer::OnSubscribeKeep(TIMPacket* Packet) {
  const std::string name = ActingName(Packet);
  // Keeping alive creates nothing: a user whose item is already gone has to subscribe again.
  if (TImSubscribeItem* item = name.empty() ? nullptr : FSubscribeMap.FindSubscribe(name)) item->KeepAlive();
}

void TImSubscribeServer::OnPNF(TIMPacket* Packet) {
  const TJson* h = Packet->HeadsObject();
  const std::string nm = h ? JsonText(*h, "nm") : std::string();
  // Only the notice a main server publishes for its own user.
  if (nm.empty() || nm != Packet->From()) return;
  TImSubscribeItem* item = FSubscribeMap.FindSubscribe(nm);
  if (!item || item->publishMap.empty()) return;
  // publishMap holds the followers of nm, so its names are the receivers.
  FRouterDevice->SendPacketEx(Packet, item->publishMap.Names(), {});
  // h cannot be null here, because nm would then have been empty. Only a boolean true counts; a
  // number or a text in "ol" does not.
  const bool offline = h->contains("ol") && (*h)["ol"].is_boolean() && (*h)["ol"].get<bool>();
  // Cuts only the links to those the user follows. Its other followers keep theirs, so a later
  // notice still reaches them.
  if (offline) FSubscribeMap.RemoveUnlinked(item->ClearSubscribe());
}
