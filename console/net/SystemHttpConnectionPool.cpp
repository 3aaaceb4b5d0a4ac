#include "console/net/SystemHttpConnectionPool.h"

#include <QTimer>
#include <algorithm>

#include "base/Identifiers.h"
#include "console/net/ConsoleHeads.h"
#include "log/SysLog.h"

TSystemHttpConnectionPool::TSystemHttpConnectionPool(int32_t SweepInterval, int32_t IdleTime)
    : FIdleTime(IdleTime), FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Sweep(); });
  FTimer->start(SweepInterval);
}

TSystemHttpConnectionPool::~TSystemHttpConnectionPool() {
  FTimer.reset();
  Clear();
}

TRef<TIMConnectionBase> TSystemHttpConnectionPool::pop(const std::string& IP, int port) {
  const std::string label = HostPortLabel(IP, port);
  std::lock_guard g(Flock);
  for (size_t i = FConnections.size(); i-- > 0;) {
    TIMConnectionBase* c = FConnections[i];
    if (!c->Active() || c->Closing() || c->Closed()) continue;  // its close event removes it
    if (!((c->RemoteHost() == IP && c->RemotePort() == port) || c->HostPortLable == label)) continue;
    FConnections.erase(FConnections.begin() + static_cast<std::ptrdiff_t>(i));
    c->OnPacket = nullptr;
    c->OnClose = nullptr;
    return TRef<TIMConnectionBase>::Adopt(c);
  }
  return {};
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
    FConnections.push_back(IO);
  }
  if (!IO->Reading()) IO->ReadPacket();
}

void TSystemHttpConnectionPool::Remove(TNetIOHandler* IO) {
  {
    std::lock_guard g(Flock);
    auto it = std::find(FConnections.begin(), FConnections.end(), IO);
    if (it == FConnections.end()) return;
    FConnections.erase(it);
  }
  IO->Release();
}

void TSystemHttpConnectionPool::Clear() {
  std::vector<TIMConnectionBase*> all;
  {
    std::lock_guard g(Flock);
    all.swap(FConnections);
  }
  for (TIMConnectionBase* c : all) {
    c->OnPacket = nullptr;
    c->OnClose = nullptr;
    c->Close();
    c->Release();
  }
}

size_t TSystemHttpConnectionPool::Count() const {
  std::lock_guard g(Flock);
  return FConnections.size();
}

void TSystemHttpConnectionPool::Sweep() {
  std::vector<TIMConnectionBase*> gone;
  {
    std::lock_guard g(Flock);
    const int64_t now = GetTickMs();
    for (size_t i = FConnections.size(); i-- > 0;) {
      TIMConnectionBase* c = FConnections[i];
      if (now - c->LastActive() > FIdleTime) {
        gone.push_back(c);
        FConnections.erase(FConnections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (TIMConnectionBase* c : gone) {
    c->OnPacket = nullptr;
    c->OnClose = nullptr;
    c->Close();
    c->Release();
  }
}
