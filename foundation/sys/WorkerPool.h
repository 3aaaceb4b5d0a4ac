#pragma once
// TWorkerPool: a fixed number of threads that run posted jobs in order of arrival, with at
// most MaxPending jobs waiting. It stops (Stop, or the destructor) in the mode chosen at
// creation: Drain runs every job still waiting first, Drop destroys them unrun (what they
// capture is released). A job that throws is logged; the thread goes on.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TWorkerPool {
 public:
  enum class TStopMode { Drain, Drop };
  using TJob = std::function<void()>;

  /// Starts Threads threads (at least 1). Name goes into the log lines.
  TWorkerPool(std::string Name, unsigned Threads, size_t MaxPending, TStopMode OnStop);
  /// Stop.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  /// Queues Job; false (Job destroyed unrun, logged) when MaxPending jobs wait or the pool is
  /// stopping. Any thread, also a pool thread.
  bool Post(TJob Job);
  /// Drains or drops the waiting jobs, lets the running ones finish and joins. Idempotent.
  /// Not from a pool thread.
  void Stop();
  size_t ThreadCount() const { return FThreads.size(); }
  /// Jobs waiting to be taken. Any thread.
  size_t Pending() const;

 private:
  void Work();

  const std::string FName;
  const size_t FMaxPending;
  const TStopMode FStopMode;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TJob> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};
