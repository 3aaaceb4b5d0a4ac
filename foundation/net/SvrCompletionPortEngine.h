#pragma once
// TSvrCompletionPortEngine: one io_context and the one worker thread that runs
// every socket completion and every event posted to it, in posting order.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "sys/WorkerPool.h"

using TThreadMethod = std::function<void()>;

/// An object with a socket bound to an engine; told when the engine goes away.
class TNetEngineBound {
 public:
  /// The engine is being destroyed (its worker has ended): close the socket now.
  virtual void EngineGone() = 0;

 protected:
  ~TNetEngineBound() = default;
};

/// The objects bound to one engine; shared so that either side may go first.
struct TNetEngineBindings {
  std::mutex Lock;
  std::unordered_set<TNetEngineBound*> Bound;
  bool Gone = false;
};
using TNotifyEvent = std::function<void(void* Sender)>;

class TSvrCompletionPortEngine {
 public:
  /// Starts the worker. WrkThreadCount is kept for the record; one worker serves the engine.
  explicit TSvrCompletionPortEngine(int WrkThreadCount = 0);
  TSvrCompletionPortEngine(const TSvrCompletionPortEngine&) = delete;
  TSvrCompletionPortEngine& operator=(const TSvrCompletionPortEngine&) = delete;
  /// Close. Not from the worker.
  ~TSvrCompletionPortEngine();

  /// Ends the worker after the event in hand; events not yet run are dropped (their
  /// captured references released). Logs once. Any thread but the worker.
  void Close();
  /// Returns once every event posted before has run (at once when the engine is closed).
  /// Any thread but the worker.
  void Drain();
  /// True on the engine's worker. Any thread.
  bool IsWorkThread() const { return std::this_thread::get_id() == FWorkerId.load(); }
  bool Active() const { return FActive.load(); }

  /// ExeCuteEvent runs once on the worker. Any thread.
  void PostExecuteEvent(TThreadMethod ExeCuteEvent) { Post(std::move(ExeCuteEvent)); }
  /// NotifyEvent(Sender) runs once on the worker. Any thread.
  void PostNotifyEvent(TNotifyEvent NotifyEvent, void* Sender) {
    Post([e = std::move(NotifyEvent), Sender] {
      if (e) e(Sender);
    });
  }
  /// Posts any move-only callable; it runs once on the worker, or is destroyed unrun
  /// when the engine closes. Any thread.
  template <class F>
  void Post(F&& f) {
    asio::post(FIo, std::forward<F>(f));
  }

  /// The context the engine's sockets are bound to.
  asio::io_context& Context() { return FIo; }
  int WorkThreadCount() const { return FWorkThreadCnt; }
  /// Sockets bound to the engine register here, so that they are closed before it goes.
  const std::shared_ptr<TNetEngineBindings>& Bindings() const { return FBindings; }
  /// The threads that make the engine's sendfile calls, built at the first use; its jobs
  /// may post to the engine until it is stopped, before the engine's context goes. Any thread.
  TWorkerPool& FileSendPool();
  /// Waits at most TimeoutMs until Socket can take more (or has failed); false on the time-out
  /// and at once when the engine is closed. For the file-send pool's jobs. Any thread.
  bool WaitWritable(int Socket, int TimeoutMs) const;

 private:
  void Work();

  int FWorkThreadCnt;
  std::shared_ptr<TNetEngineBindings> FBindings = std::make_shared<TNetEngineBindings>();
  asio::io_context FIo;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FGuard;
  std::atomic<bool> FActive{true};
  int FClosedEvent = -1;  // an eventfd, readable from the close on: wakes the pool's waits
  std::atomic<std::thread::id> FWorkerId;
  std::thread FWorker;
  std::once_flag FFileSendPoolOnce;
  std::unique_ptr<TWorkerPool> FFileSendPool;
};
