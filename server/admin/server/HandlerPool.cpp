/*
 * Shares one locked queue among a fixed set of threads: Post appends a job and wakes one waiter,
 * Work takes jobs from the front, and Stop sets the flag that ends both.
 */
#include "HandlerPool.h"

#include "log/SysLog.h"

THandlerPool::THandlerPool(int Threads) {
  if (Threads < 1) Threads = 1;
  for (int i = 0; i < Threads; ++i) FThreads.emplace_back([this] { Work(); });
}

THandlerPool::~THandlerPool() { Stop(); }

bool THandlerPool::Post(std::function<void()> Job) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FStopping) return false;
    FJobs.push_back(std::move(Job));
  }
  FWake.notify_one();
  return true;
}

void THandlerPool::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = true;
    // Swapped out so that the jobs are destroyed after the lock is released and the threads are
    // joined: a job whose destructor calls Post would otherwise deadlock on FLock.
    dropped.swap(FJobs);
  }
  FWake.notify_all();
  for (auto& t : FThreads)
    if (t.joinable()) t.join();
  // Dropped jobs release what they hold here.
}

void THandlerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(FLock);
      FWake.wait(g, [this] { return FStopping || !FJobs.empty(); });
      if (FStopping) return;
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("THandlerPool job error: ") + e.what());
    }
  }
}
