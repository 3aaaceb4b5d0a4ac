/*
 * Sends packets one after another through a single HTTP task and delivers each outcome to the
 * route of its state. Send builds and queues a packet, SendNext starts the front one when idle,
 * and Over frees the slot, delivers the answer and starts the next. A handler may delete the
 * queue, so delivery is followed by a QPointer check before members are touched again.
 */
#include "console/ui/core/RequestQueue.h"

#include <QPointer>

#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/SessionGuard.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
std::function<void(TIMPacket*)> GObserver;
std::function<void(TIMPacket*, TIMPacket*)> GAnswerObserver;
}  // namespace

void SetRequestObserver(std::function<void(TIMPacket* Request)> Observer) { GObserver = std::move(Observer); }
void SetAnswerObserver(std::function<void(TIMPacket* Request, TIMPacket* Answer)> Observer) {
  GAnswerObserver = std::move(Observer);
}

TRequestQueue::TRequestQueue(QObject* AOwner) : QObject(AOwner), FTask(new TIMHttpTask(this)) {
  connect(FTask, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) { Over(p); });
}

void TRequestQueue::Send(const std::string& Cmd, TJson Heads, int32_t State, const TJson& Session, std::string_view Content) {
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket());
  p->SetCmd(Cmd);
  p->SetHeads(std::move(Heads));
  PutRequestSessionInt(p->Heads(), "CurrProcessState", State);
  if (Session.is_object()) {
    TJson& s = p->Heads()["Request-Session"];
    // Members are added singly so that the state put in above is kept.
    for (const auto& [k, v] : Session.items()) s[k] = v;
  }
  if (!Content.empty()) p->Content()->Write(Content);
  Request(std::move(p));
}

void TRequestQueue::Request(TRef<TIMPacket> Packet) {
  FQueue.push_back(std::move(Packet));
  if (!FBusy) SendNext();
}

void TRequestQueue::Clear() {
  FQueue.clear();
  FTask->Reset();
  FCurrent.reset();
  FBusy = false;
}

void TRequestQueue::SendNext() {
  while (!FBusy && !FQueue.empty()) {
    TRef<TIMPacket> p = std::move(FQueue.front());
    FQueue.pop_front();
    // The nil answer is delivered at once, so a handler can run before the caller's Send has
    // returned.
    if (ServerPort == 0) {  // the task would raise nothing
      QPointer<TRequestQueue> self(this);
      Answer(nullptr, p.get());
      if (!self) return;
      continue;
    }
    FBusy = true;
    FCurrent = p;
    TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
    FTask->Request(ServerHost, ServerPort, p.get(), rt ? rt->Settings().RequestTimeOut : 30000);
    if (GObserver) GObserver(p.get());
  }
}

void TRequestQueue::Over(TIMPacket* Packet) {
  // The slot is freed before handlers run: a Send from a handler may start the next request, and
  // the SendNext below then finds the queue busy and does nothing.
  FBusy = false;
  TRef<TIMPacket> request = std::move(FCurrent);
  TRef<TIMPacket> keep = TRef<TIMPacket>::Share(Packet);
  if (GAnswerObserver) GAnswerObserver(request.get(), Packet);
  // The page sees a refusal as nil, though the answer observer has already had the real packet.
  if (TSessionGuard::IsTokenRefusal(Packet)) {
    keep.reset();
    SessionGuard().Refused();
  }
  QPointer<TRequestQueue> self(this);
  Answer(keep.get(), request.get());
  if (self) SendNext();
}

void TRequestQueue::Answer(TIMPacket* Packet, TIMPacket* Request) {
  QPointer<TRequestQueue> self(this);
  emit OnHttpOver(Packet, Request);
  if (self) FRoutes.Dispatch(Packet, Request);
}

std::string PacketBody(TIMPacket* Packet) {
  if (!Packet || !Packet->HasContent()) return {};
  TSharedMemory* m = Packet->Content();
  return m ? m->ToString() : std::string();
}

}  // namespace corlane
