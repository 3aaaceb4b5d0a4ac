/*
 * Runs a service that accepts clients and lets them in only after the issuer of their ticket
 * confirms it. The first packet's heads start a check, which is noted as pending under the
 * connection's GUID and sent through the router; the answer is matched to that note and finished
 * on the connection's own worker, where the waiting read resumes. FLock guards the connection
 * list, the map and the pending checks together. Connections are closed outside that lock.
 */
#include "service_base/IMAppServerBaseEx.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/TextUtils.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "packet/IMServerPacketIO.h"

namespace {
TJson GroupsToJson(const TStringList& Groups) {
  TJson a = NewJsonArray();
  for (const auto& g : Groups) a.push_back(g);
  return a;
}
}  // namespace

// FEventEngine is taken from DeviceEngine() rather than from the argument, so it is set even when
// AEventEngine is nil and the base made its own engine.
TIMAppServerBaseEx::TIMAppServerBaseEx(const std::string& RouterHost, int32_t RouterPort, const TStringList& Groups,
                                       const std::string& Context, const std::string& ADeviceName,
                                       TSvrCompletionPortEngine* AEventEngine)
    : TIMAppServerBase(RouterHost, RouterPort, ADeviceName, "IMAppServerBaseEx_" + Context, AEventEngine, GroupsToJson(Groups)),
      FEventEngine(&DeviceEngine()),
      FContext("IMAppServerBaseEx_" + Context),
      FDeadlinesCheck(NetSettings().ClientCheckDeadline),
      FDeadlinesPacket(NetSettings().ClientPacketDeadline) {}

// The listener and the router device stop first, so that they do not bring in new work while the
// connections are being released.
TIMAppServerBaseEx::~TIMAppServerBaseEx() {
  StopServer();
  CloseConnections();
}

void TIMAppServerBaseEx::CloseConnections() {
  std::vector<TRef<TSvrNetIoHandler>> list;
  {
    std::lock_guard g(FLock);
    // The swap moves the references out under the lock, and they keep the handlers alive while
    // Close runs without it. The map holds bare pointers and has to be emptied in the same step.
    list.swap(FConnectionList);
    FConnectionMap.clear();
    FPendingChecks.clear();
  }
  for (const auto& io : list) io->Close();
}

void TIMAppServerBaseEx::StopServer() {
  FAcceptor.Stop();
  StopRouterDevice();
}

bool TIMAppServerBaseEx::Run(const std::string& BindIP, int32_t Port, const std::string& Context) {
  // The link starts before the listener, since a client accepted earlier could not have its ticket
  // checked. A failed listen leaves the link running and still reaches AfterRun.
  StartRouterDevice();
  bool ok = true;
  if (!BindIP.empty()) {
    ok = FAcceptor.Run(
        BindIP, Port,
        [this](void* sender, int S, TNetSocketType stype, const std::string& ctx) { OnSocketAccept(sender, S, stype, ctx); },
        Context);
    if (!ok) SysLog().LogByTime(fmt::format("[{}] 监听失败 {}:{}", FContext, BindIP, Port));
  }
  AfterRun();
  return ok;
}

void TIMAppServerBaseEx::AddConnection(TSvrNetIoHandler* IO) {
  if (!IO) return;
  IO->SetDeadlines({FDeadlinesCheck.load(), FDeadlinesPacket.load()});
  std::lock_guard g(FLock);
  // A GUID added twice keeps its first entry. List and map must match one to one, because
  // RemoveConnection uses the list position it finds without testing for the end.
  if (FConnectionMap.count(IO->Guid())) return;
  FConnectionList.push_back(TRef<TSvrNetIoHandler>::Share(IO));
  FConnectionMap.emplace(IO->Guid(), IO);
}

void TIMAppServerBaseEx::RemoveConnection(const std::string& GUID) {
  TRef<TSvrNetIoHandler> gone;  // released after the lock
  std::lock_guard g(FLock);
  // Dropped even if the connection is not in the map, so an answer that comes later finds nothing
  // pending.
  FPendingChecks.erase(GUID);
  auto it = FConnectionMap.find(GUID);
  if (it == FConnectionMap.end()) return;
  auto pos = std::find_if(FConnectionList.begin(), FConnectionList.end(), [&](const auto& io) { return io.get() == it->second; });
  FConnectionMap.erase(it);
  // Moved out before the erase; otherwise the last reference could go, and the handler be
  // destroyed, while FLock is held.
  gone = std::move(*pos);
  FConnectionList.erase(pos);
}

TRef<TSvrNetIoHandler> TIMAppServerBaseEx::UseConnection(const std::string& GUID) {
  std::lock_guard g(FLock);
  auto it = FConnectionMap.find(GUID);
  // The reference is taken under FLock, as the bare pointer is only sure to be valid while the
  // list holds the handler.
  return it == FConnectionMap.end() ? TRef<TSvrNetIoHandler>() : TRef<TSvrNetIoHandler>::Share(it->second);
}

void TIMAppServerBaseEx::StdIOHeadsCheck(TIMServerPacketIO* IO, TIMPacket* packet) {
  if (!IO->IsValidated()) {
    StdIOTicketCheck(packet);
    return;
  }
  IO->ReadPacketContent();
}

void TIMAppServerBaseEx::StdIOTicketCheck(TIMPacket* packet) {
  TIMServerPacketIO* io = packet ? packet->IOHandler() : nullptr;
  if (!io) return;
  const TJson* heads = packet->HeadsObject();
  // Absent heads become an empty object, whose empty promulgator makes the check below refuse and
  // close the connection.
  StdIOTicketCheck(io, heads ? *heads : NewJsonObject());
}

void TIMAppServerBaseEx::StdIOTicketCheck(TSvrNetIoHandler* io, const TJson& h) {
  if (!io) return;
  // The wait for the answer is bounded, 10 seconds by default; FinishCheck raises the time-out to
  // 10 minutes once the ticket has passed.
  io->SetTimeout(FTicketCheckTimeOut.load());
  TJson session = NewJsonObject();
  session["IO"] = io->Guid();
  const std::string promulgator = JsonText(h, "Ticket_Promulgator");
  const std::string uid = JsonText(h, "Ticket_ID");
  const std::string psw = JsonText(h, "Ticket_Psw");
  const int32_t sn = JsonInt(h, "Ticket_SN", 0);
  // A user name as promulgator would let the client answer its own check.
  if (promulgator.empty() || IsDecimalText(promulgator) || !RouterDevice()) {
    SysLog().LogByTime(fmt::format("[{}] Ticket check refused: promulgator [{}] Socket:{}", FContext, SafeLogText(promulgator),
                                   io->LogSocket()));
    io->Close();
    return;
  }
  {
    // Noted before the packet is sent, since the answer may arrive on another thread before
    // PacketTicketValidate returns.
    std::lock_guard g(FLock);
    FPendingChecks[io->Guid()] = promulgator;
  }
  // If nothing was sent no answer will come, so the note is withdrawn and the connection closed at
  // once.
  if (!PacketTicketValidate(promulgator, uid, psw, sn, session)) {
    {
      std::lock_guard g(FLock);
      FPendingChecks.erase(io->Guid());
    }
    io->Close();
  }
}

TRef<TSvrNetIoHandler> TIMAppServerBaseEx::TakeTicketCheck(const TJson& Session, const std::string& From) {
  if (!Session.is_object()) return {};
  const std::string guid = JsonText(Session, "IO");
  std::lock_guard g(FLock);
  auto it = FPendingChecks.find(guid);
  if (it == FPendingChecks.end()) return {};  // late, duplicate or never asked
  // An answer from another router name leaves the check pending, so the real one can still be
  // accepted.
  if (it->second != From) {
    SysLog().LogByTime(fmt::format("[{}] TicketValidateResult from [{}] ignored, asked [{}]", FContext, SafeLogText(From),
                                   SafeLogText(it->second)));
    return {};
  }
  // Erasing the note makes each check good for one answer; a duplicate finds nothing.
  FPendingChecks.erase(it);
  auto c = FConnectionMap.find(guid);
  return c == FConnectionMap.end() ? TRef<TSvrNetIoHandler>() : TRef<TSvrNetIoHandler>::Share(c->second);
}

void TIMAppServerBaseEx::StdIOTicketCheckResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {
  TRef<TSvrNetIoHandler> io = TakeTicketCheck(Session, From);
  if (!io || io->IsClosed()) return;
  const int32_t limit = FValidatedMaxContentLength.load();
  // On the connection's own worker, which may be another engine's than the router device's.
  TSvrCompletionPortEngine& engine = io->Engine();
  if (engine.IsWorkThread()) {
    FinishCheck(std::move(io), Result, UserId, limit);
  } else {
    // The task owns the reference, which keeps the connection alive until it runs. It captures no
    // this, so it does not depend on the server object still existing.
    engine.Post([io = std::move(io), Result, UserId, limit]() mutable { FinishCheck(std::move(io), Result, UserId, limit); });
  }
}

void TIMAppServerBaseEx::FinishCheck(TRef<TSvrNetIoHandler> IO, int32_t Result, int32_t UserId, int32_t MaxContent) {
  // Tested again because the connection may have closed while the task was queued.
  if (IO->IsClosed()) return;
  // Result 0 without a usable UserId counts as a failure too.
  if (Result != 0 || UserId < 0) {
    IO->Close();
    return;
  }
  IO->SetTimeout(kValidatedTimeOut);
  IO->SetIsValidated(true);
  TUserLock<TIoSession>(*IO)->UserId = UserId;
  // A connection of another type is validated by now but has no packet waiting to be resumed.
  auto* sio = dynamic_cast<TIMServerPacketIO*>(IO.get());
  if (!sio) return;
  // Set before the hook runs, because the hook may start reading content, which falls under this
  // bound.
  if (MaxContent > 0) sio->SetDefaultMaxContentLength(MaxContent);
  // Only a read still waiting at its heads is resumed. When the hook leads to StdIOHeadsCheck, the
  // connection now counts as validated and its content is read.
  if (sio->ReadState() == TIMServerPacketReadState::rsHeadsValiding && sio->ReadingPacket() && sio->OnIMPacketOnHeadsCheck)
    sio->OnIMPacketOnHeadsCheck(sio->ReadingPacket());
}

int32_t TIMAppServerBaseEx::ValidatedUserId(TSvrNetIoHandler* IO) {
  if (!IO) return -1;
  return TUserLock<TIoSession>(*IO)->UserId;
}
