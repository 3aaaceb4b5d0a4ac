#pragma once
// A line-echo server on the engine: every line comes back with CR LF; the line
// "FILE" is answered with "FILE <size>" and the bytes of the file given at start.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/SvrCompletionPortEngine.h"
#include "net/SvrNetAcceptor.h"
#include "net/SvrNetIoHandler.h"
#include "sys/RefCounted.h"

/// Runs everything posted to Engine before this call, then returns. Not from the worker.
void FlushEngine(TSvrCompletionPortEngine& Engine);

class TEchoServer {
 public:
  /// FileToSend may be empty (then "FILE" answers "FILE 0").
  TEchoServer(TSvrCompletionPortEngine& Engine, std::string FileToSend);
  ~TEchoServer() { Stop(); }
  /// Listens on 127.0.0.1:Port (0: any free port). Not from the accept thread.
  bool Start(int Port);
  /// Stops listening, closes every connection and waits until their close events ran.
  void Stop();
  int Port() const { return FAcceptor.Port(); }
  int64_t Lines() const { return FLines.load(); }

 private:
  void OnSocket(int s);
  TSvrCompletionPortEngine& FEngine;
  std::string FFile;
  int64_t FFileSize = 0;
  TSvrNetAcceptor FAcceptor;
  std::atomic<int64_t> FLines{0};
  std::mutex FLock;
  std::vector<TRef<TSvrNetIoHandler>> FConnections;
};
