/*
 * Sends one request at a time for a page and reports its outcome through OnHttpOver. Request
 * completes the heads, makes the content repeatable and starts a worker that knows only the ID of
 * FTaskBox; the worker's result or a time-out reaches Answer through that box. AdminToken is
 * shared by the tasks: a "LogIn" request clears it, a successful answer sets it, and other
 * requests carry it.
 */
#include "console/net/IMHttpTask.h"

#include "console/net/IMHttpTaskWorker.h"
#include "console/net/IMMessageBox.h"
#include "console/net/IMNetPacketMessage.h"
#include "console/net/IMSessionGlobals.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkStartup.h"
#include "console/net/Stream.h"
#include "log/SysLog.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

std::string ServerHost;
int32_t ServerPort = 0;
std::string AdminToken;

namespace {
constexpr const char* kLogIn = "LogIn";
constexpr const char* kToken = "Token";

/// Stream content (which the write would take) becomes shared memory, so that a redirect
/// can send the packet again.
void KeepContent(TIMPacket& P) {
  TStream* s = P.ContentStream();
  if (!s) return;
  TSharedMemory* m = new TSharedMemory();
  m->SetSize(s->Size());
  s->SetPosition(0);
  // The second SetSize trims to what was really read: a stream that reports 100 bytes but yields
  // 80 leaves 80.
  m->SetSize(static_cast<int64_t>(s->Read(m->Memory(), static_cast<size_t>(m->Size()))));
  P.SetContent(m);
}
}  // namespace

TIMHttpTask::TIMHttpTask(QObject* AOwner) : QObject(AOwner), FTaskBox(new TIMMessageBox(this)) {
  FTaskBox->OnMessage = [this](TIMMessageBox*, int n, TNetMessage* m) { Answer(n, m); };
}

TIMHttpTask::~TIMHttpTask() = default;

void TIMHttpTask::Request(const std::string& host, int port, TIMPacket* Packet, int32_t Timeout) {
  // Returns without a signal, so a caller must not wait for OnHttpOver after passing port 0 or no
  // packet.
  if (port == 0 || !Packet) return;
  TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
  if (!rt) RaiseError("TIMHttpTask.Request: the network runtime is not running");
  if (Packet->Cmd() == kLogIn) {
    AdminToken.clear();
    // A packet used before may still carry an old token, which must not travel with a new login.
    if (Packet->HeadsIsValid()) Packet->Heads().erase(kToken);
  } else if (!AdminToken.empty()) {
    Packet->Heads()[kToken] = AdminToken;
  }
  if (SessionUserID() > 0) AddTicketHeads(Packet->Heads());
  KeepContent(*Packet);
  // Drops an earlier request's answer before FRequestCmd changes, so that answer cannot be judged
  // as belonging to the new command.
  FTaskBox->Reset();
  FRequestCmd = Packet->Cmd();
  TIMHttpTaskWorker::Start(rt->Engine(), rt->Pool(), FTaskBox->ID(), host, port, Packet);
  FTaskBox->Wait(Timeout);
}

void TIMHttpTask::Reset() { FTaskBox->Reset(); }

void TIMHttpTask::Answer(int WMNetMessage, TNetMessage* MessageData) {
  FTaskBox->Reset();  // whatever else comes for this request is dropped
  TRef<TIMPacket> answer;
  // A message that carries no packet, such as a time-out, leaves answer nil, and the signal
  // reports it that way.
  if (WMNetMessage == NetMsg::Data)
    if (auto* m = dynamic_cast<TIMNetPacketMessage*>(MessageData)) answer = TRef<TIMPacket>::Share(m->Packet);
  TNetMessage::Dispose(MessageData);
  if (answer && FRequestCmd == kLogIn && answer->HeadsIsValid() && JsonInt(answer->Heads(), "ResponseNo", 0) == 200) {
    const std::string token = JsonText(answer->Heads(), kToken);
    // Stored before the signal, so a request made inside the handler already carries the new
    // token.
    if (!token.empty()) AdminToken = token;
  }
  // Nothing of this task is touched after the signal: a handler may delete it.
  emit OnHttpOver(this, answer.get());
}

}  // namespace corlane
