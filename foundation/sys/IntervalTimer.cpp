/*
 * Runs the callback on one thread that sleeps on a condition variable, so Stop can end the wait
 * early by setting FStop under the lock and notifying.
 */
#include "sys/IntervalTimer.h"

#include <chrono>

void TIntervalTimer::Start(int32_t IntervalMs, std::function<void()> OnTick) {
  if (FThread.joinable()) return;
  FOnTick = std::move(OnTick);
  {
    std::lock_guard g(FLock);
    FStop = false;
  }
  FThread = std::thread([this, IntervalMs] { Work(IntervalMs); });
}

void TIntervalTimer::Stop() {
  {
    std::lock_guard g(FLock);
    FStop = true;
  }
  FStopEvent.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TIntervalTimer::Work(int32_t IntervalMs) {
  std::unique_lock lk(FLock);
  while (!FStopEvent.wait_for(lk, std::chrono::milliseconds(IntervalMs), [this] { return FStop; })) {
    // Released during the tick so that Stop can set its flag meanwhile.
    lk.unlock();
    FOnTick();
    lk.lock();
  }
}
