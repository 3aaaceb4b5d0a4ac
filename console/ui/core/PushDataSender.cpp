/*
 * Sends a one-way packet on a fresh connection and counts when it has gone out. Send starts the
 * connect and parks a message box for its outcome; Connected takes the socket, queues the packet
 * and then a tag, and the tag's callback raises FWritten and closes the connection. WaitWritten
 * compares that count with FSent, so a failed connect is counted as well.
 */
#include "console/ui/core/PushDataSender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>

#include "console/net/IMConnectionBase.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"

namespace corlane {

TPushDataSender::TPushDataSender(QObject* AOwner) : QObject(AOwner) {}

TPushDataSender::~TPushDataSender() = default;

void TPushDataSender::Send() {
  TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
  // Returns before FSent is raised, so a skipped send is not waited for.
  if (!rt || ServerPort == 0) return;
  ++FSent;
  auto box = std::make_unique<TNetMessageBox>(rt->Engine().MessageEngine());
  box->OnMessage = [this](TNetMessageBox* b, int n, TNetMessage* m) { Connected(b, n, m); };
  rt->Engine().Connector().TcpConnect(ServerHost, ServerPort, box->ID(), 0);
  box->Wait(rt->Settings().ConnectTimeOut);
  FBoxes.push_back(std::move(box));
}

void TPushDataSender::Connected(TNetMessageBox* Box, int WMNetMessage, TNetMessage* MessageData) {
  // Stays -1 for any other message, such as one that carries no connected socket, and then takes
  // the failure path below.
  int s = -1;
  if (WMNetMessage == NetMsg::TcpConnect)
    if (auto* m = dynamic_cast<TNetTcpConnectMessage*>(MessageData)) s = m->TakeSocket();
  TNetMessage::Dispose(MessageData);
  // The box is freed after its handler returns.
  QMetaObject::invokeMethod(
      this,
      [this, Box] {
        auto it = std::find_if(FBoxes.begin(), FBoxes.end(), [Box](const auto& b) { return b.get() == Box; });
        if (it != FBoxes.end()) FBoxes.erase(it);
      },
      Qt::QueuedConnection);
  TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
  if (s == -1 || !rt) {
    FWritten->fetch_add(1);  // nothing will be written: do not wait for it
    return;
  }
  auto* c = new TIMConnectionBase(rt->Engine(), s, TNetSocketType::tcp);
  // The callback shares ownership of the counter and does not touch this object, so it may still
  // run after the sender is destroyed.
  std::shared_ptr<std::atomic<int>> written = FWritten;
  c->OnUserTag = [written](TNetIOHandler* h, int32_t) {
    written->fetch_add(1);
    h->CloseGraceful();
  };
  auto* p = new TIMPacket();
  p->SetCmd("PushDataToMap");
  if (!AdminToken.empty()) p->Heads()["Token"] = AdminToken;
  // The packet must be queued before the tag, or the connection would be counted and closed too
  // early.
  c->WritePacket(p);
  c->WriteUserTag(1);
  p->Release();
}

// Both counts run since construction, so this covers all earlier sends too. With Ms 0 no events
// are processed and only the present state is reported.
bool TPushDataSender::WaitWritten(int Ms) {
  QElapsedTimer t;
  t.start();
  while (FWritten->load() < FSent && t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return FWritten->load() >= FSent;
}

}  // namespace corlane
