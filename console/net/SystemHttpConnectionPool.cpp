/*
 * Keeps idle connections in one vector guarded by Flock: Push appends, pop searches from the
 * newest end, and the timer's sweep or a close event takes entries out. Each entry owns one
 * reference, and whoever erases the entry must pass that reference on or release it. Closing and
 * releasing happen after the lock is dropped, so that code never runs while the non-recursive
 * mutex is held.
 */
#include "console/net/SystemHttpConnectionPool.h"

#include <QTimer>
#include <algorithm>

#include "base/Identifiers.h"
#include "console/net/ConsoleHeads.h"
#include "log/SysLog.h"

namespace corlane {

TSystemHttpConnectionPool::TSystemHttpConnectionPool(int32_t SweepInterval, int32_t IdleTime, std::function<int64_t()> Clock)
    : FIdleTime(IdleTime), FClock(Clock ? std::move(Clock) : [] { return GetTickMs(); }), FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Sweep(); });
  FTimer->start(SweepInterval);
}

TSystemHttpConnectionPool::~TSystemHttpConnectionPool() {
  // The timer goes first, so no sweep can start once the pool is being emptied.
  FTimer.reset();
  Clear();
}

TRef<TIMConnectionBase> TSystemHttpConnectionPool::pop(const std::string& IP, int port) {
  const std::string label = HostPortLabel(IP, port);
  std::vector<TIMConnectionBase*> spoilt;
  TRef<TIMConnectionBase> found;
  {
    std::lock_guard g(Flock);
    // Walking backwards finds the newest match first and keeps the indexes still to visit valid
    // after an erase.
    for (size_t i = FConnections.size(); i-- > 0;) {
      TIMConnectionBase* c = FConnections[i].IO;
      if (!c->Active() || c->Closing() || c->Closed()) continue;  // its close event removes it
      if (!((c->RemoteHost() == IP && c->RemotePort() == port) || c->HostPortLable == label)) continue;
      // Unasked bytes, or a close the connection has not read yet: not for the next request.
      const bool spoiled = c->TotalReadBytes() != FConnections[i].ReadAtPush || c->BufferedBytes() > 0 || c->SocketHasInput();
      FConnections.erase(FConnections.begin() + static_cast<std::ptrdiff_t>(i));
      if (spoiled) {
        spoilt.push_back(c);
        continue;
      }
      found = TRef<TIMConnectionBase>::Adopt(c);
      break;
    }
  }
  for (TIMConnectionBase* c : spoilt) CloseAndRelease(c);
  if (found) {
    // These handlers belong to the pool. Left in place, the answer to the next request would count
    // as a stray packet and close the connection.
    found->OnPacket = nullptr;
    found->OnClose = nullptr;
  }
  return found;
}

void TSystemHttpConnectionPool::Push(TIMConnectionBase* IO) {
  if (!IO) return;
  IO->OnClose = [this](TNetIOHandler* h) { Remove(h); };
  IO->OnPacket = [this](TIMConnectionBase* c, TIMPacket*) {
    SysLog().LogByTime("[ConnectionPool] " + c->RemoteHost() + ":" + std::to_string(c->RemotePort()) +
                       " sent a packet on an idle connection; closing it");
    Remove(c);
    c->Close();
  };
  {
    std::lock_guard g(Flock);
    IO->AddRef();
    FConnections.push_back({IO, IO->TotalReadBytes()});
  }
  // The pending read is what reports a close or stray bytes while idle; one already under way is
  // not started twice.
  if (!IO->Reading()) IO->ReadPacket();
}

void TSystemHttpConnectionPool::Remove(TNetIOHandler* IO) {
  {
    std::lock_guard g(Flock);
    auto it = std::find_if(FConnections.begin(), FConnections.end(), [IO](const TPooled& p) { return p.IO == IO; });
    // An entry no longer listed has already had its reference passed on, so it must not be
    // released again.
    if (it == FConnections.end()) return;
    FConnections.erase(it);
  }
  IO->Release();
}

void TSystemHttpConnectionPool::CloseAndRelease(TIMConnectionBase* IO) {
  // Cleared before Close, so that closing cannot call back into the pool for an entry already
  // taken out.
  IO->OnPacket = nullptr;
  IO->OnClose = nullptr;
  IO->Close();
  IO->Release();
}

void TSystemHttpConnectionPool::Clear() {
  std::vector<TPooled> all;
  {
    std::lock_guard g(Flock);
    all.swap(FConnections);
  }
  for (const TPooled& p : all) CloseAndRelease(p.IO);
}

size_t TSystemHttpConnectionPool::Count() const {
  std::lock_guard g(Flock);
  return FConnections.size();
}

void TSystemHttpConnectionPool::Sweep() {
  std::vector<TIMConnectionBase*> gone;
  {
    std::lock_guard g(Flock);
    const int64_t now = FClock();
    for (size_t i = FConnections.size(); i-- > 0;) {
      TIMConnectionBase* c = FConnections[i].IO;
      // The limit itself still counts as fresh: with an IdleTime of 30000, a connection quiet for
      // 30000 ms stays and one at 30001 goes.
      if (now - c->LastActive() > FIdleTime) {
        gone.push_back(c);
        FConnections.erase(FConnections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (TIMConnectionBase* c : gone) CloseAndRelease(c);
}

}  // namespace corlane
