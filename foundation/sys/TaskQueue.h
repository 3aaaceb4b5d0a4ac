#pragma once
// TTaskQueue: one worker that runs a service's posted tasks in posting order (over
// TSysQueue). A task is owned by a std::unique_ptr from Post until it has run; a task left
// when the queue closes is deleted unrun, so what it holds (references on connections and
// packets) is released. TMsg is the service's enum of message ids, declared once beside its
// task type, so that no id is spelled twice and no other kind of id can be posted.
//
//   enum class TFooMsg { Add, Remove, Clean };
//   TTaskQueue<TFooMsg, TFooTask> FQueue{[this](TFooMsg m, TFooTask* t) { OnFooTask(m, t); }};
//   FQueue.Post(TFooMsg::Add, std::move(task));
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>

#include "sys/SysQueue.h"

template <class TMsg, class TTask>
class TTaskQueue {
 public:
  /// Runs on the worker with a message and its task (nil when posted without one); the task
  /// is deleted when it returns. An exception it throws is logged and the worker goes on.
  using THandler = std::function<void(TMsg Msg, TTask* Task)>;

  /// Starts the worker.
  explicit TTaskQueue(THandler OnTask)
      : FOnTask(std::move(OnTask)),
        FQueue([this](TSysQueue*, intptr_t a, intptr_t b) { Run(a, b); },
               [](TSysQueue*, intptr_t a, intptr_t b) { Drop(a, b); }) {}
  TTaskQueue(const TTaskQueue&) = delete;
  TTaskQueue& operator=(const TTaskQueue&) = delete;
  /// Close, then joins the worker (unless called on it); tasks not run are deleted.
  ~TTaskQueue() = default;

  /// Queues Msg with Task. Any thread, also on the worker; never blocks on it. After Close
  /// the task is deleted at once.
  void Post(TMsg Msg, std::unique_ptr<TTask> Task = {}) {
    FQueue.PostQueueData(static_cast<intptr_t>(Msg), reinterpret_cast<intptr_t>(Task.release()));
  }
  /// Returns once every task posted before has run (or the queue has closed). Not on the worker.
  void Sync() {
    std::promise<void> done;
    auto ready = done.get_future();
    FQueue.PostQueueData(kSync, reinterpret_cast<intptr_t>(&done));
    ready.wait();
  }
  /// Stops the worker after the task in hand; the rest are deleted unrun. Any thread.
  void Close() { FQueue.Close(); }
  /// True on the worker (the maps' writer check).
  bool IsWorkThread() const { return FQueue.IsWorkThread(); }
  const TSysQueue& SysQueue() const { return FQueue; }

 private:
  static constexpr intptr_t kSync = std::numeric_limits<intptr_t>::min();

  void Run(intptr_t a, intptr_t b) {
    if (a == kSync) {
      reinterpret_cast<std::promise<void>*>(b)->set_value();
      return;
    }
    std::unique_ptr<TTask> task(reinterpret_cast<TTask*>(b));
    if (FOnTask) FOnTask(static_cast<TMsg>(a), task.get());
  }
  static void Drop(intptr_t a, intptr_t b) {
    if (a == kSync)
      reinterpret_cast<std::promise<void>*>(b)->set_value();
    else
      delete reinterpret_cast<TTask*>(b);
  }

  THandler FOnTask;
  TSysQueue FQueue;
};
