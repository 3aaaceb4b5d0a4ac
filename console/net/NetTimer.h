#pragma once
// TNetTimer: a periodic tick on the engine's workers, re-armed after each tick.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corlane {

class TCompletionPortEngine;
class TNetTimer;

using TNetTimerEvent = std::function<void(TNetTimer* Sender)>;

class TNetTimer {
 public:
  /// A disabled timer with interval 0. Any thread.
  explicit TNetTimer(TCompletionPortEngine& AEventEngine);
  TNetTimer(const TNetTimer&) = delete;
  TNetTimer& operator=(const TNetTimer&) = delete;
  /// Destroy: cancels and waits for a tick that is running (from its own tick it cannot wait;
  /// callers should not). Any thread.
  ~TNetTimer();

  /// Any thread; an enabled timer with an interval above 0 ticks every Interval ms.
  void SetEnable(bool Value);
  bool Enable() const;
  void SetInterval(int32_t Ms);
  int32_t Interval() const;
  /// Set before enabling (read by the ticks).
  void SetOnTimer(TNetTimerEvent Event);
  void SetTag(std::string Tag);
  std::string Tag() const;
  /// Ticks run so far (64-bit). Any thread.
  uint64_t TickCount() const;

  struct TState;

 private:
  std::shared_ptr<TState> FState;
};

}  // namespace corlane
