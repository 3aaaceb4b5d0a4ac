#pragma once
// TIMHttpTask: the one road by which the console talks to the server. A page owns a task,
// builds a request packet and calls Request; exactly one OnHttpOver follows on the main
// thread, with the answer or nil (no connection within the connect time-out, the connection
// closed before an answer, no answer within the time-out). Connect the signal with the page
// as context. Main thread.
#include <QObject>
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TIMMessageBox;
class TIMPacket;
class TNetMessage;

/// Where the administration data server is (set by the login form).
extern std::string ServerHost;
extern int32_t ServerPort;
/// The session token of the logged-in administrator: cleared by sending "LogIn", set from a
/// successful "LogIn" answer, sent as head "Token" with every other request. Never logged or
/// stored. Main thread.
extern std::string AdminToken;

class TIMHttpTask : public QObject {
  Q_OBJECT

 public:
  explicit TIMHttpTask(QObject* AOwner = nullptr);
  /// Answers still due are dropped.
  ~TIMHttpTask() override;

  /// Sends Packet to host:port (nothing at all for port 0); an earlier request still due is
  /// abandoned. The caller keeps its own reference of Packet.
  void Request(const std::string& host, int port, TIMPacket* Packet, int32_t Timeout);
  /// Drops the answer still due: no OnHttpOver comes for it.
  void Reset();

  TJson UserSessionData = TJson::object();

 signals:
  /// The answer (released after the handlers return; keep it with AddRef) or nil. A handler
  /// may call Request or Reset, or delete the task or its page.
  void OnHttpOver(TIMHttpTask* sender, TIMPacket* Packet);

 private:
  void Answer(int WMNetMessage, TNetMessage* MessageData);

  TIMMessageBox* FTaskBox;  // a child of the task
  std::string FRequestCmd;
};

}  // namespace corlane
