#pragma once
// TIMHttpTaskWorker: one attempt of a request: a pooled or new connection, the write, the one
// answer, a possible redirect. Lives from its start until it posts its result (message 0 with
// the answer or nil) to the task's box, or hands over to a redirect. Main thread.
#include <memory>
#include <string>

#include "console/net/IMConnectionBase.h"
#include "console/net/IMPacket.h"
#include "sys/RefCounted.h"

namespace corlane {

class TNetMessage;
class TNetMessageBox;
class TNetWorkEngine;
class TSystemHttpConnectionPool;

class TIMHttpTaskWorker {
 public:
  /// Starts a worker for the box TaskID that sends Packet to Host:Port.
  static void Start(TNetWorkEngine& Engine, TSystemHttpConnectionPool& Pool, const std::string& TaskID, const std::string& Host,
                    int Port, TIMPacket* Packet);
  /// Workers alive.
  static size_t LiveCount();
  /// Ends every worker without a result, letting go of its connection (at shutdown).
  static void AbortAll();

  TIMHttpTaskWorker(const TIMHttpTaskWorker&) = delete;
  TIMHttpTaskWorker& operator=(const TIMHttpTaskWorker&) = delete;

 private:
  TIMHttpTaskWorker(TNetWorkEngine& Engine, TSystemHttpConnectionPool& Pool, const std::string& TaskID, const std::string& Host,
                    int Port, TIMPacket* Packet);
  ~TIMHttpTaskWorker();
  void Run();
  void Connected(int WMNetMessage, TNetMessage* MessageData);
  void Begin();
  void Answer(TIMPacket* Packet);
  void Closed();
  void Post(TIMPacket* Answer);
  /// Unbinds the connection unless it went to the pool, and deletes the worker.
  void End();

  TNetWorkEngine& FEngine;
  TSystemHttpConnectionPool& FPool;
  std::string FTasID;
  TRef<TIMPacket> FPacket;
  TRef<TIMPacket> FResponsePacket;
  TRef<TIMConnectionBase> FConnection;
  std::string FHost;
  int FPort;
  bool FRedirected = false;
  std::unique_ptr<TNetMessageBox> FConnectBox;
};

}  // namespace corlane
