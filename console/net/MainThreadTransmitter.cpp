/*
 * Carries work from other threads to the main thread through a locked deque. Transfer appends, and
 * a queued Drain takes one item off and runs it, then relies on a further queued Drain for the
 * rest. While the deque holds something, a drain is queued or about to be.
 */
#include "console/net/MainThreadTransmitter.h"

#include <QMetaMethod>
#include <exception>

#include "console/net/ConsoleUtils.h"
#include "log/SysLog.h"

namespace corlane {

TMainThreadTransmitter::TMainThreadTransmitter() = default;

TMainThreadTransmitter::~TMainThreadTransmitter() { Discard(); }

void TMainThreadTransmitter::Transfer(TNetEventDispatch* ADispatchor, bool MainTrdDirectExecute) {
  if (!ADispatchor) return;
  if (MainTrdDirectExecute && IsMainThread()) {
    Run(ADispatchor);
    return;
  }
  // The drain is queued under the lock: Qt's own queue is invisible to TSan, and the drain's
  // taking of the lock is what orders Qt's event (made here, deleted on the main thread).
  std::lock_guard g(FLock);
  // Only the step from empty to non-empty queues a drain; later items are reached because Drain
  // queues itself again.
  const bool wasEmpty = FDispatchs.empty();
  FDispatchs.emplace_back(ADispatchor);
  if (wasEmpty) QueueDrain();
}

void TMainThreadTransmitter::QueueDrain() {
  static const QMetaMethod drain = staticMetaObject.method(staticMetaObject.indexOfMethod("Drain()"));
  drain.invoke(this, Qt::QueuedConnection);
}

void TMainThreadTransmitter::Drain() {
  std::unique_ptr<TNetEventDispatch> d;
  bool more;
  {
    std::lock_guard g(FLock);
    // Discard can empty the deque after this call was queued.
    if (FDispatchs.empty()) return;
    d = std::move(FDispatchs.front());
    FDispatchs.pop_front();
    more = !FDispatchs.empty();
  }
  if (more) QueueDrain();
  // The lock is free here, so Execute may call Transfer.
  Run(d.release());
}

void TMainThreadTransmitter::Run(TNetEventDispatch* D) {
  std::unique_ptr<TNetEventDispatch> owned(D);
  try {
    owned->Execute();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TMainThreadTransmitter dispatch Error:") + e.what());
  } catch (...) {
    SysLog().LogByTime("TMainThreadTransmitter dispatch Error:unknown exception");
  }
}

void TMainThreadTransmitter::Discard() {
  // Swapped out so that the destructors run after the lock is released.
  std::deque<std::unique_ptr<TNetEventDispatch>> gone;
  {
    std::lock_guard g(FLock);
    gone.swap(FDispatchs);
  }
}

size_t TMainThreadTransmitter::Pending() const {
  std::lock_guard g(FLock);
  return FDispatchs.size();
}

}  // namespace corlane
