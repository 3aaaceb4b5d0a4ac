/*
 * Shares one bounded job list among a fixed set of threads. Post adds under the lock and wakes one
 * thread; each thread takes the oldest job and runs it unlocked, so jobs start in order but may
 * finish in any order. Stop sets the flag, wakes all threads and joins them.
 */
#include "sys/WorkerPool.h"

#include <exception>

#include "log/SysLog.h"

TWorkerPool::TWorkerPool(std::string Name, unsigned Threads, size_t MaxPending, TStopMode OnStop)
    : FName(std::move(Name)), FMaxPending(MaxPending), FStopMode(OnStop) {
  if (Threads < 1) Threads = 1;
  FThreads.reserve(Threads);
  for (unsigned i = 0; i < Threads; ++i) FThreads.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() { Stop(); }

bool TWorkerPool::Post(TJob Job) {
  const char* refused = nullptr;
  {
    std::lock_guard g(FLock);
    if (FStopping)
      refused = "stopping";
    else if (FJobs.size() >= FMaxPending)
      refused = "queue full";
    else
      FJobs.push_back(std::move(Job));
  }
  if (refused) {
    SysLog().LogByTime(FName + ": " + refused + ", job refused");
    return false;
  }
  FWake.notify_one();
  return true;
}

void TWorkerPool::Stop() {
  std::deque<TJob> dropped;
  {
    std::lock_guard g(FLock);
    if (FStopping && FThreads.empty()) return;
    FStopping = true;
    // In Drain mode the jobs stay in the list, and the threads leave only once they find it empty.
    if (FStopMode == TStopMode::Drop) dropped.swap(FJobs);
  }
  FWake.notify_all();
  for (auto& t : FThreads)
    if (t.joinable()) t.join();
  FThreads.clear();
  // Dropped jobs release what they capture here, outside the lock.
}

size_t TWorkerPool::Pending() const {
  std::lock_guard g(FLock);
  return FJobs.size();
}

void TWorkerPool::Work() {
  for (;;) {
    TJob job;
    {
      std::unique_lock g(FLock);
      FWake.wait(g, [this] { return FStopping || !FJobs.empty(); });
      if (FJobs.empty()) return;  // stopping, nothing left to drain
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      // The job is a local of this loop pass, so its captures are released before the thread waits
      // again.
      job();
    } catch (const std::exception& e) {
      SysLog().LogByTime(FName + " job error: " + e.what());
    } catch (...) {
      SysLog().LogByTime(FName + " job error: unknown exception");
    }
  }
}
