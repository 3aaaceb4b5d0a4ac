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

TPushDataSender::TPushDataSender(QObject* AOwner) : QObject(AOwner) { FShared->Owner = this; }

TPushDataSender::~TPushDataSender() {
  std::lock_guard<std::mutex> lock(FShared->Lock);
  FShared->Owner = nullptr;
}

void TPushDataSender::Failed() {
  QMetaObject::invokeMethod(
      this, [this] { emit Done(false); }, Qt::QueuedConnection);
}

void TPushDataSender::Send() {
  TConsoleNetRuntime* rt = TConsoleNetRuntime::Current();
  if (!rt || ServerPort == 0) {
    Failed();
    return;
  }
  ++FSent;
  auto box = std::make_unique<TNetMessageBox>(rt->Engine().MessageEngine());
  box->OnMessage = [this](TNetMessageBox* b, int n, TNetMessage* m) { Connected(b, n, m); };
  rt->Engine().Connector().TcpConnect(ServerHost, ServerPort, box->ID(), 0);
  box->Wait(rt->Settings().ConnectTimeOut);
  FBoxes.push_back(std::move(box));
}

void TPushDataSender::Connected(TNetMessageBox* Box, int WMNetMessage, TNetMessage* MessageData) {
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
    FShared->Written.fetch_add(1);  // nothing will be written: do not wait for it
    Failed();
    return;
  }
  auto* c = new TIMConnectionBase(rt->Engine(), s, TNetSocketType::tcp);
  c->OnUserTag = [shared = FShared](TNetIOHandler* h, int32_t) {
    shared->Written.fetch_add(1);
    h->CloseGraceful();
    // The sender cannot go while the lock is held; a call queued to it is dropped if it goes.
    std::lock_guard<std::mutex> lock(shared->Lock);
    if (TPushDataSender* owner = shared->Owner)
      QMetaObject::invokeMethod(
          owner, [owner] { emit owner->Done(true); }, Qt::QueuedConnection);
  };
  auto* p = new TIMPacket();
  p->SetCmd("PushDataToMap");
  if (!AdminToken.empty()) p->Heads()["Token"] = AdminToken;
  c->WritePacket(p);
  c->WriteUserTag(1);
  p->Release();
}

bool TPushDataSender::WaitWritten(int Ms) {
  QElapsedTimer t;
  t.start();
  while (FShared->Written.load() < FSent && t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return FShared->Written.load() >= FSent;
}

}  // namespace corlane
