#pragma once
// TSysQueue: one worker thread running posted items in posting order.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TSysQueue;
using TOnQueueData = std::function<void(TSysQueue* sender, intptr_t ParamA, intptr_t ParamB)>;

class TSysQueue {
 public:
  /// Starts the worker. OnDrop, when given, receives every item that Close
  /// leaves unrun, so it can release what the item holds.
  explicit TSysQueue(TOnQueueData AOnQueueData, TOnQueueData AOnQueueDrop = {});
  TSysQueue(const TSysQueue&) = delete;
  TSysQueue& operator=(const TSysQueue&) = delete;
  /// Close, then joins the worker (unless called on it).
  ~TSysQueue();

  /// Queues one item. Any thread, also inside OnQueueData; never blocks on the worker.
  void PostQueueData(intptr_t ParamA, intptr_t ParamB);
  /// Stops the worker after the item in hand; dropped items go to OnDrop. Any thread.
  void Close();
  /// True on the queue's worker thread.
  bool IsWorkThread() const { return std::this_thread::get_id() == FWorkerId; }
  bool Running() const;

 private:
  void Worker();
  struct Item {
    intptr_t a, b;
  };
  TOnQueueData FOnQueueData, FOnQueueDrop;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<Item> FItems;
  bool FRunning = true;
  std::thread::id FWorkerId;
  std::thread FWorkerThread;
};
