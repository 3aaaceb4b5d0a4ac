#pragma once
// TIntervalTimer: a thread of its own that calls a function every interval until stopped;
// stopping wakes it at once. A service's clean-up rounds run on one.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TIntervalTimer {
 public:
  TIntervalTimer() = default;
  TIntervalTimer(const TIntervalTimer&) = delete;
  TIntervalTimer& operator=(const TIntervalTimer&) = delete;
  /// Stops.
  ~TIntervalTimer() { Stop(); }

  /// Calls OnTick every IntervalMs (the first after one interval), outside any lock of the
  /// timer; does nothing while it runs already. Not from OnTick.
  void Start(int32_t IntervalMs, std::function<void()> OnTick);
  /// Wakes the thread and joins it: a tick under way finishes first, none follows. Safe to
  /// call twice or unstarted. Not from OnTick.
  void Stop();
  bool Running() const { return FThread.joinable(); }

 private:
  void Work(int32_t IntervalMs);

  std::function<void()> FOnTick;
  std::mutex FLock;
  std::condition_variable FStopEvent;
  bool FStop = false;
  std::thread FThread;
};
