/*
 * Asks a cross-domain service for a relay ticket and turns it into a connected socket for the
 * caller's box. Run sends the question with the ID of MessageBox as return address; AnswerStep
 * takes the ticket and starts the relay connect, which reports to ConnectBox and so to
 * ConnectStep. Success and failure both end in Finish, which posts the result to FSession and
 * queues the object's own deletion. FFinished guards the time between that post and the deletion,
 * when a late message can still arrive.
 */
#include "console/net/DomainServerConnector.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "console/net/ConsoleUtils.h"
#include "console/net/IMPacket.h"
#include "console/net/IMSession.h"
#include "console/net/IMSessionGlobals.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "console/net/TcpRelayConnectThread.h"
#include "log/SysLog.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
constexpr int32_t kStepWait = 10000;

// Without a session the command is dropped silently; the caller gets no sign of it, so a waiting
// box has to rely on its time-out.
void SendP2PNow(const std::string& Recevier, const TJson& Command) {
  TIMSession* session = IMSession();
  if (!session) return;
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket());
  p->SetCmd("P2P");
  auto* content = new TSharedMemory();
  content->Write(Command.dump(-1, ' ', true));
  p->SetContent(content);  // adopted
  session->SendMessage(Recevier, p.get());
}
}  // namespace

void SendP2PCommand(const std::string& Recevier, const TJson& Command) {
  if (IsMainThread()) return SendP2PNow(Recevier, Command);
  // The lambda holds copies of both arguments, because it runs after this call has returned and
  // the caller's references may be gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [Recevier, Command] { SendP2PNow(Recevier, Command); }, Qt::QueuedConnection);
}

TDomainServerConnector::TDomainServerConnector(const std::string& ASession, const std::string& AServiceName, int ADomain)
    : FDomain(ADomain), FSession(ASession), FServiceName(AServiceName) {
  TNetWorkEngine* e = NetWorkEngine();
  if (!e) RaiseError("TDomainServerConnector: the network runtime is not running");
  MessageBox = std::make_unique<TNetMessageBox>(e->MessageEngine());
  MessageBox->OnSuperObject = [this](TNetMessageBox*, const TJson& v) { AnswerStep(v); };
  MessageBox->OnMessage = [this](TNetMessageBox*, int, TNetMessage* d) { FailureStep(d); };
  ConnectBox = std::make_unique<TNetMessageBox>(e->MessageEngine());
  ConnectBox->OnMessage = [this](TNetMessageBox*, int n, TNetMessage* d) { ConnectStep(n, d); };
}

TDomainServerConnector::~TDomainServerConnector() = default;

void TDomainServerConnector::Run() {
  TJson cmd = {{"Cmd", "DomainCrossConnect"}, {"server", FServiceName}, {"session", MessageBox->ID()}};
  // The wait is armed before the command leaves, so the time-out also covers a command that was
  // never sent.
  MessageBox->Wait(kStepWait);
  // The receiver is the service name joined to the domain: domain 7 gives
  // "SystemDomainCrossServer@7".
  SendP2PCommand("SystemDomainCrossServer@" + std::to_string(FDomain), cmd);
}

void TDomainServerConnector::AnswerStep(const TJson& Value) {
  if (FFinished) return;
  MessageBox->Rest();
  const std::string ticket = JsonText(Value, "ticket");
  // An answer with no ticket text is a refusal, and the caller gets socket -1 at once instead of
  // waiting for a relay line.
  if (ticket.empty()) return Finish(-1, "", 0, 0);
  ConnectBox->Wait(kStepWait);
  TTcpRelayConnectThread(ConnectBox->ID(), MapNatHost(JsonText(Value, "IP")), JsonInt(Value, "port", 0), ticket).Work();
}

// Whatever message number arrives here counts as failure; only JSON answers take the other way,
// through OnSuperObject.
void TDomainServerConnector::FailureStep(TNetMessage* MessageData) {
  TNetMessage::Dispose(MessageData);
  if (FFinished) return;
  MessageBox->Rest();
  Finish(-1, "", 0, 0);
}

void TDomainServerConnector::ConnectStep(int WMNetMessage, TNetMessage* MessageData) {
  int s = -1;
  std::string host;
  int port = 0, tag = 0;
  if (WMNetMessage == NetMsg::TcpConnect) {
    if (auto* m = dynamic_cast<TNetTcpConnectMessage*>(MessageData)) {
      // The socket is taken out of the message before Dispose, and from then on this method must
      // pass it on or close it.
      s = m->TakeSocket();
      host = m->Host;
      port = m->Port;
      tag = m->Tag;
    }
  }
  TNetMessage::Dispose(MessageData);
  if (FFinished) {
    if (s != -1) ::close(s);
    return;
  }
  ConnectBox->Rest();
  Finish(s, host, port, tag);
}

void TDomainServerConnector::Finish(int s, const std::string& Host, int Port, int Tag) {
  // Set before anything else, so that steps arriving before the queued deletion only clean up and
  // never post a second result.
  FFinished = true;
  // A failed attempt is posted too, with -1. When the engine is already gone nobody can take the
  // socket, so it is closed here.
  if (TNetWorkEngine* e = NetWorkEngine())
    e->MessageEngine().PostMessage(FSession, NetMsg::TcpConnect, new TNetTcpConnectMessage(s, Host, Port, Tag), false);
  else if (s != -1)
    ::close(s);
  // Freed after the box callback that got here has returned.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
}

}  // namespace corlane
