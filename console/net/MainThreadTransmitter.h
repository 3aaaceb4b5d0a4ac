#pragma once
// TMainThreadTransmitter: hands units of work to the main (QCoreApplication) thread in
// first-in first-out order, through a locked queue of its own and one queued drain call.
// The drain is invoked by name, so no Qt slot object is made in this program's (sanitised)
// code on a worker: the only hand-over the thread sanitizer has to see is the queue's lock.
#include <QObject>
#include <deque>
#include <memory>
#include <mutex>

#include "console/net/NetEventDispatch.h"

namespace corlane {

class TMainThreadTransmitter : public QObject {
  Q_OBJECT

 public:
  /// On the main thread.
  TMainThreadTransmitter();
  /// Destroys the dispatches not run yet (their destructors release what they hold).
  ~TMainThreadTransmitter() override;

  /// Takes ownership of ADispatchor. On the main thread with MainTrdDirectExecute it runs at
  /// once; otherwise it is queued and runs on the main thread after everything queued
  /// before it. Any thread.
  void Transfer(TNetEventDispatch* ADispatchor, bool MainTrdDirectExecute);
  /// Destroys the queued dispatches unrun. Any thread (the start-up object, at the end).
  void Discard();
  /// Dispatches waiting. Any thread.
  size_t Pending() const;

  /// Runs one dispatch (and queues the next drain first, so a modal loop inside it drains on).
  /// Main thread (the queued call).
  Q_INVOKABLE void Drain();

 private:
  void QueueDrain();
  static void Run(TNetEventDispatch* D);

  mutable std::mutex FLock;
  std::deque<std::unique_ptr<TNetEventDispatch>> FDispatchs;
};

}  // namespace corlane
