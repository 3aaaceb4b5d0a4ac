#pragma once
// TCompletionPortEngine: one io_context run by a pool of worker threads. Socket completions
// and posted work run on any worker, concurrently; what must not overlap runs on a strand.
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
#include <vector>

namespace corlane {

using TThreadMethod = std::function<void()>;
using TNotifyEvent = std::function<void(void* Sender)>;

/// An object with a socket or timer on an engine; told when the engine goes away.
class TNetEngineBound {
 public:
  /// The workers have ended and the engine is being destroyed: drop the socket or timer now,
  /// while its io_context still exists.
  virtual void EngineGone() = 0;

 protected:
  ~TNetEngineBound() = default;
};

class TCompletionPortEngine {
 public:
  /// Starts WorkerCount workers; 0 means processors x 2 + 4.
  explicit TCompletionPortEngine(int WorkerCount = 0);
  TCompletionPortEngine(const TCompletionPortEngine&) = delete;
  TCompletionPortEngine& operator=(const TCompletionPortEngine&) = delete;
  /// Destroy: Close, join the workers, tell bound objects, drop the work not run (what it
  /// holds is released). Not from a worker.
  ~TCompletionPortEngine();

  /// Stops the workers after the work in hand and joins them; on a worker it only stops
  /// (the destructor joins). Work still queued is dropped. Any thread.
  void Close();
  bool Active() const { return FActive.load(); }
  int WorkCount() const { return FWorkCount; }
  /// The caller is one of this engine's workers. Any thread.
  bool CurrentThreadIsWorkThread() const;

  /// ExeCuteEvent runs once on a worker. Items start in posting order but may run
  /// concurrently. Any thread.
  void PostExecuteEvent(TThreadMethod ExeCuteEvent) { Post(std::move(ExeCuteEvent)); }
  /// NotifyEvent(Sender) runs once on a worker. Any thread.
  void PostNotifyEvent(TNotifyEvent NotifyEvent, void* Sender) {
    Post([e = std::move(NotifyEvent), Sender] {
      if (e) e(Sender);
    });
  }
  /// Any move-only callable; run once on a worker, or destroyed unrun when the engine
  /// closes. Any thread.
  template <class F>
  void Post(F&& f) {
    asio::post(FIo, std::forward<F>(f));
  }

  asio::io_context& Context() { return FIo; }

  /// Registers an object to be told before the engine goes. Any thread.
  void Bind(TNetEngineBound* Obj);
  /// Unregisters it (no-op once the engine is going). Any thread.
  void Unbind(TNetEngineBound* Obj);

 private:
  void Work();

  const int FWorkCount;
  std::atomic<bool> FActive{true};
  std::mutex FLock;  // FWorkthreads, FBound, FGone
  std::vector<std::thread> FWorkthreads;
  std::unordered_set<TNetEngineBound*> FBound;
  bool FGone = false;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FGuard;
  // Last, so that it goes first: the handlers it destroys may still unbind their objects.
  asio::io_context FIo;
};

}  // namespace corlane
