#pragma once
// Millisecond stopwatch on the monotonic clock, readable from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>

inline int64_t NetNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class TNetStopwatch {
 public:
  TNetStopwatch() : FStart(NetNowMs()) {}
  /// Any thread.
  void Restart() { FStart.store(NetNowMs(), std::memory_order_relaxed); }
  /// Any thread.
  int64_t ElapsedMilliseconds() const { return NetNowMs() - FStart.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> FStart;
};
