/*
 * Carries one request over a pooled or fresh connection and posts the answer, or nil, to the
 * task's box. Run goes straight to Begin with a pooled connection, or through Connected with a new
 * one; Begin binds the events, and then Answer or Closed decides the outcome. A redirect starts a
 * second worker for the same box, and this one ends without posting. The worker owns itself: End
 * deletes it, so callers return right after it.
 */
#include "console/net/IMHttpTaskWorker.h"

#include <unistd.h>

#include <exception>
#include <unordered_set>

#include "base/SuperObjectEx.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMNetPacketMessage.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/SystemHttpConnectionPool.h"
#include "log/SysLog.h"

namespace corlane {

namespace {
// Main thread only.
std::unordered_set<TIMHttpTaskWorker*> GWorkers;

// Accepts a JSON true or the exact texts "true" and "1"; "True" or a missing head counts as false.
bool HeadTrue(const TJson& Heads, const char* Name) {
  auto it = Heads.find(Name);
  if (it == Heads.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  const std::string t = JsonToText(*it);
  return t == "true" || t == "1";
}
}  // namespace

void TIMHttpTaskWorker::Start(TNetWorkEngine& Engine, TSystemHttpConnectionPool& Pool, const std::string& TaskID,
                              const std::string& Host, int Port, TIMPacket* Packet) {
  (new TIMHttpTaskWorker(Engine, Pool, TaskID, Host, Port, Packet))->Run();
}

size_t TIMHttpTaskWorker::LiveCount() { return GWorkers.size(); }

void TIMHttpTaskWorker::AbortAll() {
  // A copy is walked because each End deletes a worker, whose destructor erases it from GWorkers
  // and would upset the loop.
  auto all = GWorkers;
  for (TIMHttpTaskWorker* w : all) w->End();
}

TIMHttpTaskWorker::TIMHttpTaskWorker(TNetWorkEngine& Engine, TSystemHttpConnectionPool& Pool, const std::string& TaskID,
                                     const std::string& Host, int Port, TIMPacket* Packet)
    : FEngine(Engine), FPool(Pool), FTasID(TaskID), FPacket(TRef<TIMPacket>::Share(Packet)), FHost(Host), FPort(Port) {
  GWorkers.insert(this);
}

TIMHttpTaskWorker::~TIMHttpTaskWorker() { GWorkers.erase(this); }

void TIMHttpTaskWorker::Run() {
  FConnection = FPool.pop(FHost, FPort);
  // A pooled connection is already open, so neither the connect box nor its time-out is needed.
  if (FConnection) {
    Begin();
    return;
  }
  FConnectBox = std::make_unique<TNetMessageBox>(FEngine.MessageEngine());
  FConnectBox->OnMessage = [this](TNetMessageBox*, int n, TNetMessage* m) { Connected(n, m); };
  FEngine.Connector().TcpConnect(FHost, FPort, FConnectBox->ID(), 0);
  FConnectBox->Wait(FEngine.Settings().ConnectTimeOut);
}

void TIMHttpTaskWorker::Connected(int WMNetMessage, TNetMessage* MessageData) {
  int s = -1;
  // TakeSocket moves the socket out before Dispose; any other message leaves -1, which is reported
  // as nil.
  if (WMNetMessage == NetMsg::TcpConnect)
    if (auto* m = dynamic_cast<TNetTcpConnectMessage*>(MessageData)) s = m->TakeSocket();
  TNetMessage::Dispose(MessageData);
  FConnectBox.reset();  // a late result for it is discarded (its socket closed)
  if (s == -1) {
    Post(nullptr);
    End();
    return;
  }
  try {
    auto* c = new TIMConnectionBase(FEngine, s, TNetSocketType::tcp);
    FConnection = TRef<TIMConnectionBase>::Share(c);
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("[IMHttpTask] connection failed: ") + e.what());
    Post(nullptr);
    End();
    return;
  }
  FConnection->HostPortLable = HostPortLabel(FHost, FPort);
  // A connection carries one answer per request here, and the next read is armed by the Begin of
  // whichever worker uses it next.
  FConnection->AutoReadNextPacket = false;
  Begin();
}

void TIMHttpTaskWorker::Begin() {
  FConnection->OnClose = [this](TNetIOHandler*) { Closed(); };
  FConnection->OnPacket = [this](TIMConnectionBase*, TIMPacket* p) { Answer(p); };
  // A pooled connection may still have a read armed, and a second ReadPacket would throw away the
  // packet being read. Reading is set up before writing, so the answer finds a reader.
  if (!FConnection->Reading()) FConnection->ReadPacket();
  FConnection->WritePacket(FPacket.get());
}

void TIMHttpTaskWorker::Answer(TIMPacket* Packet) {
  const TJson* heads = Packet->HeadObj();
  const bool closeConnection = heads && HeadTrue(*heads, "CloseConnection");
  if (heads && JsonInt(*heads, "ResponseNo", 0) == 302) {
    // Tells Closed not to post nil when this connection closes, since the result is now due from
    // the next worker.
    FRedirected = true;
    // Redirects have no limit while the task waits; once it has its answer (or its time-out)
    // a server that keeps redirecting is not followed further.
    if (FEngine.MessageEngine().BoxExist(FTasID))
      Start(FEngine, FPool, FTasID, JsonText(*heads, "RedirectHost"), JsonInt(*heads, "RedirectPort", 0), FPacket.get());
    if (closeConnection) {
      FConnection->Close();  // the worker ends with the close event
      return;
    }
    // Pushed while this worker still holds its reference; the reset that follows makes End leave
    // the connection's handlers alone.
    FPool.Push(FConnection.get());
    FConnection.reset();
    End();
    return;
  }
  // A reference of its own is needed, because the connection releases the packet after the handler
  // returns while the answer may wait for the close event.
  FResponsePacket = TRef<TIMPacket>::Share(Packet);
  if (closeConnection) {
    FConnection->Close();  // the answer goes out with the close event
    return;
  }
  FPool.Push(FConnection.get());
  FConnection.reset();
  Post(FResponsePacket.get());
  End();
}

void TIMHttpTaskWorker::Closed() {
  // If the connection closed before any answer, FResponsePacket is empty and the task gets nil.
  if (!FRedirected) Post(FResponsePacket.get());
  End();
}

void TIMHttpTaskWorker::Post(TIMPacket* Answer) {
  FEngine.MessageEngine().PostMessage(FTasID, NetMsg::Data, new TIMNetPacketMessage(Answer), false);
}

void TIMHttpTaskWorker::End() {
  if (FConnection) {
    // Unbound before the delete, because both handlers capture this worker and the connection can
    // outlive it.
    FConnection->OnClose = nullptr;
    FConnection->OnPacket = nullptr;
    FConnection.reset();
  }
  delete this;
}

}  // namespace corlane
