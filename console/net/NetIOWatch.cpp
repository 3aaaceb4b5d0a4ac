/*
 * Closes connections that have been idle too long and lets go of those already closing. A timer
 * runs Check, which collects them under FLock and closes them after leaving it. Each listed
 * connection carries one reference, taken by AddWatch and dropped on removal.
 */
#include "console/net/NetIOWatch.h"

#include <algorithm>

#include "base/Identifiers.h"
#include "console/net/NetIOHandler.h"
#include "console/net/NetTimer.h"

namespace corlane {

TNetIOWatch::TNetIOWatch(TCompletionPortEngine& AEngine, int32_t Interval) : FTimer(std::make_unique<TNetTimer>(AEngine)) {
  FTimer->SetTag("NetIoWatch");
  FTimer->SetOnTimer([this](TNetTimer*) { Check(); });
  FTimer->SetInterval(Interval);
  FTimer->SetEnable(true);
}

TNetIOWatch::~TNetIOWatch() { Stop(); }

void TNetIOWatch::Stop() {
  FTimer.reset();
  std::vector<TNetIOHandler*> all;
  {
    std::lock_guard g(FLock);
    // Set under the same lock as the swap, so a connection is either closed below or refused by
    // AddWatch.
    FStopped = true;
    all.swap(FConnections);
  }
  // Outside the lock, because Release may run OnFree, whose handler could call back into this
  // watch.
  for (TNetIOHandler* c : all) {
    c->Close();
    c->Release();
  }
}

void TNetIOWatch::AddWatch(TNetIOHandler* Con) {
  std::lock_guard g(FLock);
  if (FStopped) return;
  if (std::find(FConnections.begin(), FConnections.end(), Con) != FConnections.end()) return;
  Con->AddRef();
  FConnections.push_back(Con);
}

size_t TNetIOWatch::Count() const {
  std::lock_guard g(FLock);
  return FConnections.size();
}

void TNetIOWatch::Check() {
  std::vector<TNetIOHandler*> gone;
  {
    std::lock_guard g(FLock);
    const int64_t now = GetTickMs();
    // Going backwards, an erase shifts only entries already checked.
    for (size_t i = FConnections.size(); i-- > 0;) {
      TNetIOHandler* c = FConnections[i];
      const int64_t idle = now - c->LastActive();
      // With TimeOut 180000, an idle time of 180000 ms is enough. A stamp newer than now gives a
      // small negative value, hence the absolute one.
      if ((idle < 0 ? -idle : idle) >= c->TimeOut.load() || c->Closing() || !c->Active()) {
        gone.push_back(c);
        FConnections.erase(FConnections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (TNetIOHandler* c : gone) {
    c->Close();
    c->Release();
  }
}

}  // namespace corlane
