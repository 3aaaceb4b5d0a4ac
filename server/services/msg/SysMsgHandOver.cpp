/*
 * Turns an asynchronous exchange into a blocking call. Send files its id in FPending, sends the
 * packet and sleeps; DoRouterPacket, run for incoming packets, writes the answer under that id and
 * wakes the waiters. FLock guards the map, and the id keeps concurrent calls apart.
 */
#include "msg/SysMsgHandOver.h"

#include <fmt/format.h>

#include "base/Identifiers.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "msg/ImMessageServer.h"
#include "msg/SysMsgWire.h"
#include "packet/IMPacket.h"
#include "service_base/imServerEntironment.h"
#include "sys/SharedMemory.h"

namespace {
/// Message objects larger than this travel deflated.
constexpr int32_t kCompressFrom = 4096;
}  // namespace

TSysMsgHandOver::TSysMsgHandOver(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine)
    : TIMDeviceBase(RouterHost, RouterPort, "", "SysMsgHandOver", AEventEngine, TJson()) {}

// Stopped here and not left to the base class, because DoRouterPacket uses FLock and FPending,
// which are destroyed before the base destructor runs.
TSysMsgHandOver::~TSysMsgHandOver() { StopRouterDevice(); }

void TSysMsgHandOver::Start() { StartRouterDevice(); }

int TSysMsgHandOver::Send(const std::string& Message, std::chrono::milliseconds Wait) {
  if (!RouterDevice() || !RouterDevice()->IsReady()) return kLinkDown;
  const std::string id = NewGuidString();
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(SysMsgWire::kSend);
  p->Heads()["_MSGID"] = id;
  p->Content()->Write(Message);
  p->CompressContent(kCompressFrom);
  std::unique_lock lk(FLock);
  // Filed before sending, as a quick answer would otherwise find no entry and be dropped.
  FPending[id] = -1;
  // Released while sending so that DoRouterPacket can record an answer meanwhile.
  lk.unlock();
  const bool sent = SendPacket(DomainName(TImMessageServer::kDeviceName), p.get());
  lk.lock();
  // Waiters share one condition variable, so each wake-up checks its own id; an answer that came
  // before the wait is seen at once.
  const bool answered = sent && FAnswered.wait_for(lk, Wait, [&] { return FPending[id] >= 0; });
  const int result = FPending[id];
  FPending.erase(id);
  if (!sent) return kLinkDown;
  if (!answered) {
    SysLog().LogByTime(
        fmt::format("[SysMsgHandOver] system message {} not answered by the message service in {} ms", id, Wait.count()));
    return kNoAnswer;
  }
  return result == 1 ? kTaken : kRefused;
}

void TSysMsgHandOver::DoRouterPacket(TIMPacket* packet) {
  if (packet->Cmd() != SysMsgWire::kSendRsp) return;
  if (packet->From() != DomainName(TImMessageServer::kDeviceName)) {
    SysLog().LogByTime(fmt::format("[SysMsgHandOver] {} from [{}] ignored", SysMsgWire::kSendRsp, SafeLogText(packet->From())));
    return;
  }
  const std::string id = JsonText(packet->Heads(), "_MSGID");
  std::lock_guard g(FLock);
  auto it = FPending.find(id);
  if (it == FPending.end()) return;  // answered after its wait ended
  // Any value but 1 is stored as 0, which still ends the wait, since that looks for a value of 0
  // or more.
  it->second = JsonInt(packet->Heads(), "Result", 0) == 1 ? 1 : 0;
  FAnswered.notify_all();
}
