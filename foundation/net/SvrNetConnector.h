#pragma once
// TSvrNetConnector: opens one outgoing TCP connection on a thread of its own, after
// an optional delay and with retries, and hands the socket (or -1) to its owner.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/NetConsts.h"

class TSvrNetConnector {
 public:
  TSvrNetConnector() = default;
  TSvrNetConnector(const TSvrNetConnector&) = delete;
  TSvrNetConnector& operator=(const TSvrNetConnector&) = delete;
  ~TSvrNetConnector() { Stop(); }

  /// Ends the running attempt (without waiting) and starts a new one; nothing for port 0.
  /// RetryTimeOut INFINITE: one attempt, failure reported as S = -1. Any thread, also OnSocket.
  void Connect(const std::string& ip, int port, TOnSocketAccept OnSocket, const std::string& Context, int RetryTimeOut,
               int Delay = 0);
  /// Ends the attempt and waits for its thread, unless called on it. Any thread.
  void Stop();
  /// Per-attempt time-out in ms (default from the [Network] ConnectTimeOut setting).
  void SetConnectTimeOut(int ms) { FConnectTimeOut = ms; }
  bool Running() const;

 private:
  struct TAttempt;
  static void Execute(std::shared_ptr<TAttempt> a, TSvrNetConnector* self);
  void Reap(bool all);

  mutable std::mutex FLock;
  std::shared_ptr<TAttempt> FCurrent;
  struct TThreadEntry {
    std::shared_ptr<TAttempt> Attempt;
    std::thread Thread;
  };
  std::vector<TThreadEntry> FThreads;
  int FConnectTimeOut = -1;
};
