#pragma once
// TSystemHttpConnectionPool: idle request connections kept for the next request to the same
// server. A pooled connection keeps its packet read armed, bound to the pool: a close by the
// server or any byte that arrives meanwhile removes it. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/net/IMConnectionBase.h"
#include "sys/RefCounted.h"

class QTimer;

namespace corlane {

class TSystemHttpConnectionPool {
 public:
  /// Sweeps every SweepInterval ms: connections idle for more than IdleTime ms are closed,
  /// by Clock (ms on GetTickMs's scale, which the connections' activity uses; empty: GetTickMs).
  TSystemHttpConnectionPool(int32_t SweepInterval, int32_t IdleTime, std::function<int64_t()> Clock = {});
  TSystemHttpConnectionPool(const TSystemHttpConnectionPool&) = delete;
  TSystemHttpConnectionPool& operator=(const TSystemHttpConnectionPool&) = delete;
  /// Clear.
  ~TSystemHttpConnectionPool();

  /// The newest live connection to IP:port (peer address or label), with the pool's
  /// reference; its armed read goes with it. Nil when there is none.
  TRef<TIMConnectionBase> pop(const std::string& IP, int port);
  /// Keeps IO (taking a reference), rebinding its OnPacket and OnClose to the pool.
  void Push(TIMConnectionBase* IO);
  /// Closes and releases every pooled connection.
  void Clear();
  size_t Count() const;
  /// One sweep (the timer's step).
  void Sweep();

 private:
  void Remove(TNetIOHandler* IO);

  struct TPooled {
    TIMConnectionBase* IO;  // one reference
    int64_t ReadAtPush;     // bytes it had read when pooled: any byte since makes it unusable
  };
  void CloseAndRelease(TIMConnectionBase* IO);

  const int32_t FIdleTime;
  const std::function<int64_t()> FClock;
  mutable std::mutex Flock;
  std::vector<TPooled> FConnections;  // oldest first
  std::unique_ptr<QTimer> FTimer;
};

}  // namespace corlane
