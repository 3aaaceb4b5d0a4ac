#include "console/ui/core/RequestQueue.h"

#include <QPointer>

#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/SessionGuard.h"

TRequestQueue::TRequestQueue(QObject* AOwner) : QObject(AOwner), FTask(new TIMHttpTask(this)) {
  connect(FTask, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) { Over(p); });
}

void TRequestQueue::Request(TIMPacket* Packet) {
  if (!Packet) return;
  FQueue.push_back(TRef<TIMPacket>::Share(Packet));
  if (!FBusy) SendNext();
}

void TRequestQueue::Clear() {
  FQueue.clear();
  FTask->Reset();
  FBusy = false;
}

void TRequestQueue::SendNext() {
  while (!FBusy && !FQueue.empty()) {
    TRef<TIMPacket> p = std::move(FQueue.front());
    FQueue.pop_front();
    if (ServerPort == 0) {  // the task would raise nothing
      emit OnHttpOver(nullptr);
      continue;
    }
    FBusy = true;
    TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
    FTask->Request(ServerHost, ServerPort, p.get(), rt ? rt->Settings().RequestTimeOut : 30000);
  }
}

void TRequestQueue::Over(TIMPacket* Packet) {
  FBusy = false;
  TRef<TIMPacket> keep = TRef<TIMPacket>::Share(Packet);
  if (TSessionGuard::IsTokenRefusal(Packet)) {
    keep.reset();
    SessionGuard().Refused();
  }
  QPointer<TRequestQueue> self(this);
  emit OnHttpOver(keep.get());
  if (self) SendNext();
}

TIMPacket* NewRequest(const std::string& Cmd, TJson Heads, int32_t State) {
  auto* p = new TIMPacket();
  p->SetCmd(Cmd);
  p->SetHeads(std::move(Heads));
  PutRequestSessionInt(p->Heads(), "CurrProcessState", State);
  return p;
}
