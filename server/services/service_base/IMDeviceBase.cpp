/*
 * Connects a service to the router: incoming messages are turned into packets for DoRouterPacket,
 * and outgoing packets are handed to the router device. The gate created at start stands between
 * the device's callback and this object, so shutting it keeps packets away from an object being
 * destroyed. Without a router device the object still works, but its sends fail.
 */
#include "service_base/IMDeviceBase.h"

#include <fmt/format.h>

#include <exception>

#include "base/Identifiers.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

TIMDeviceBase::TIMDeviceBase(const std::string& RouterHost, int32_t RouterPort, const std::string& DeviceName,
                             const std::string& Context, TSvrCompletionPortEngine* AEventEngine, const TJson& GroupsArray)
    : FDeviceEngine(AEventEngine), FContext(Context) {
  if (!FDeviceEngine) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FDeviceEngine = FOwnEngine.get();
  }
  // The engine is chosen before this return, so DeviceEngine() is valid even for a service that
  // never joins the router.
  if (RouterPort == 0) return;
  FDeviceRouter = std::make_unique<TIMRouterDevice>(*FDeviceEngine);
  FDeviceRouter->SetRouterHost(RouterHost);
  FDeviceRouter->SetRouterPort(RouterPort);
  FDeviceRouter->SetDeviceName(DeviceName.empty() ? NewGuidString() : DeviceName);
  if (GroupsArray.is_array())
    for (const auto& g : GroupsArray)
      if (g.is_string()) FDeviceRouter->AddToGroup(g.get<std::string>());
  FDeviceRouter->SetContext(Context);
}

TIMDeviceBase::~TIMDeviceBase() {
  // The order matters: the gate shuts, then the device goes, and only then is the engine it refers
  // to closed.
  StopRouterDevice();
  FDeviceRouter.reset();
  if (FOwnEngine) FOwnEngine->Close();
}

void TIMDeviceBase::StartRouterDevice() {
  // The flag is never reset, so a device that was stopped cannot be started again.
  if (FStarted.exchange(true)) return;
  FGate = TOwnerGate<TIMDeviceBase>::Create(*this);
  if (!FDeviceRouter) return;
  // Bound before Run, so that the first packet already finds its handler.
  FDeviceRouter->OnPacket =
      FGate->Bind([](TIMDeviceBase& d, int32_t SysFlag, const std::string& From, const TStringArray&, const TStringArray&,
                     TSharedMemory* Content, int32_t ContentType) { d.OnRouterPacket(SysFlag, From, Content, ContentType); });
  FDeviceRouter->Run();
}

void TIMDeviceBase::StopRouterDevice() {
  if (FGate) FGate->Shut();
}

void TIMDeviceBase::OnRouterPacket(int32_t, const std::string& From, TSharedMemory* Content, int32_t ContentType) {
  if (ContentType != 0 || !Content) return;
  // Parsing has to begin at the first byte, wherever the position was left.
  Content->SetPosition(0);
  auto packet = TRef<TIMPacket>::Adopt(StreamToPacket(*Content));
  if (!packet) return;
  // The sender's name comes from the router message, and TIMAppServerBaseEx relies on it to match
  // a ticket answer to the promulgator asked.
  packet->SetFrom(From);
  try {
    DoRouterPacket(packet.get());
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] DoRouterPacket Cmd:{} Error: {}", FContext, SafeLogText(packet->Cmd(), 64), e.what()));
  }
}

bool TIMDeviceBase::SendPacket(const std::string& Reciver, TIMPacket* Pkt) { return SendPacket(TStringList{Reciver}, Pkt); }

bool TIMDeviceBase::SendPacket(const TStringList& Recivers, TIMPacket* Pkt) {
  if (!FDeviceRouter) {
    SysLog().LogByTime(fmt::format("[{}] SendPacket: no router device, packet dropped", FContext));
    return false;
  }
  return FDeviceRouter->SendPacketEx(Pkt, Recivers, {});
}

bool TIMDeviceBase::SendGroupPacket(const std::string& Group, TIMPacket* Pkt) {
  // Unlike SendPacket, which leaves readiness to the device, a group send is refused here while
  // the link is not ready.
  if (!FDeviceRouter || !FDeviceRouter->IsReady()) {
    SysLog().LogByTime(fmt::format("[{}],SendGroupPacket FActiveRefCount=0， Con is nil，Exit  RouterMessage Send  !", FContext));
    return false;
  }
  return FDeviceRouter->SendPacketGroup(Pkt, Group);
}
