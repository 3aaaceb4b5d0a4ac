/*
 * Passes pairs of integers from posting threads to one worker, which runs the data handler on them
 * one by one. The lock guards the item list and the running flag, and is released while a handler
 * runs, so handlers can post or close. Once closed, the queue takes no more items, and those still
 * waiting go to the drop handler if there is one.
 */
#include "sys/SysQueue.h"

#include <exception>

#include "log/SysLog.h"

TSysQueue::TSysQueue(TOnQueueData AOnQueueData, TOnQueueData AOnQueueDrop)
    : FOnQueueData(std::move(AOnQueueData)), FOnQueueDrop(std::move(AOnQueueDrop)) {
  FWorkerThread = std::thread([this] { Worker(); });
  std::lock_guard g(FLock);
  FWorkerId = FWorkerThread.get_id();
}

TSysQueue::~TSysQueue() {
  Close();
  if (FWorkerThread.joinable()) {
    if (std::this_thread::get_id() == FWorkerThread.get_id())
      FWorkerThread.detach();
    else
      FWorkerThread.join();
  }
  // Whatever the worker left behind after the stop goes to the drop handler.
  std::deque<Item> left;
  {
    std::lock_guard g(FLock);
    left.swap(FItems);
  }
  if (FOnQueueDrop)
    for (auto& i : left) FOnQueueDrop(this, i.a, i.b);
}

void TSysQueue::PostQueueData(intptr_t ParamA, intptr_t ParamB) {
  {
    std::lock_guard g(FLock);
    if (!FRunning) {
      // Posted after Close: never run, released at once.
      if (FOnQueueDrop) {
        // The drop handler runs unlocked so that it can call the queue without deadlocking on
        // itself. The lock is retaken because the guard will unlock it, which is also why the
        // handler's exceptions are swallowed here.
        FLock.unlock();
        try {
          FOnQueueDrop(this, ParamA, ParamB);
        } catch (...) {
        }
        FLock.lock();
      }
      return;
    }
    FItems.push_back({ParamA, ParamB});
  }
  FWake.notify_one();
}

void TSysQueue::Close() {
  {
    std::lock_guard g(FLock);
    if (!FRunning) return;
    FRunning = false;
  }
  FWake.notify_all();
}

bool TSysQueue::Running() const {
  std::lock_guard g(FLock);
  return FRunning;
}

void TSysQueue::Worker() {
  {
    std::lock_guard g(FLock);
    // The worker stores its id itself, so it is set before the first handler runs even if the
    // constructor has not reached its own store.
    FWorkerId = std::this_thread::get_id();
  }
  for (;;) {
    Item item;
    {
      std::unique_lock g(FLock);
      FWake.wait(g, [this] { return !FRunning || !FItems.empty(); });
      // Checked before the list, so waiting items do not delay a stop: with three posted and Close
      // called during the first, the first finishes and the other two are dropped below.
      if (!FRunning) break;
      item = FItems.front();
      FItems.pop_front();
    }
    if (!FOnQueueData) continue;
    try {
      FOnQueueData(this, item.a, item.b);
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TSysQueue handler error:") + e.what());
    } catch (...) {
      SysLog().LogByTime("TSysQueue handler error: unknown exception");
    }
  }
  std::deque<Item> left;
  {
    std::lock_guard g(FLock);
    left.swap(FItems);
  }
  if (FOnQueueDrop)
    for (auto& i : left) {
      try {
        FOnQueueDrop(this, i.a, i.b);
      } catch (...) {
      }
    }
}
