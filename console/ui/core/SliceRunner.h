#pragma once
// TSliceRunner: long main-thread work in slices of about 10 ms, the event loop running in
// between (so the window repaints and Cancel is heard). Main thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

namespace corlane {

class TSliceRunner : public QObject {
 public:
  /// One unit of work; false when there is nothing left.
  using TStep = std::function<bool()>;

  explicit TSliceRunner(QObject* AOwner = nullptr);

  /// Runs Step until it returns false, then Done; replaces a run under way.
  void Run(TStep Step, std::function<void()> Done, int SliceMs = 10);
  /// Stops the run under way (Done does not come).
  void Cancel();
  bool Running() const { return static_cast<bool>(FStep); }

 private:
  void Slice();

  QTimer FTimer;
  TStep FStep;
  std::function<void()> FDone;
  int FSliceMs = 10;
};

/// Work off the main thread whose result comes back to the main thread, unless the owner
/// went first. Main thread.
class TOffThread : public QObject {
 public:
  explicit TOffThread(QObject* AOwner = nullptr) : QObject(AOwner) {}
  /// Joins the thread; a result not delivered yet is dropped.
  ~TOffThread() override;

  /// Work runs on a thread of its own, Done(result) then on the main thread.
  template <class R>
  void Start(std::function<R()> Work, std::function<void(R)> Done) {
    Join();
    FThread = std::thread([Work = std::move(Work), Done = std::move(Done), obj = static_cast<QObject*>(this)]() mutable {
      auto result = std::make_shared<R>(Work());
      QMetaObject::invokeMethod(
          obj, [result, Done = std::move(Done)]() mutable { Done(std::move(*result)); }, Qt::QueuedConnection);
    });
  }

 private:
  void Join();
  std::thread FThread;
};

}  // namespace corlane
