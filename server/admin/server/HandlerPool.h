#pragma once
// THandlerPool: a fixed number of threads that run posted jobs in posting order of arrival.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class THandlerPool {
 public:
  explicit THandlerPool(int Threads);
  /// Runs the jobs already taken, drops the rest, joins. Not from a pool thread.
  ~THandlerPool();
  THandlerPool(const THandlerPool&) = delete;
  THandlerPool& operator=(const THandlerPool&) = delete;

  /// Queues Job; false once stopping. Any thread.
  bool Post(std::function<void()> Job);
  /// Ends the threads (see the destructor). Not from a pool thread.
  void Stop();
  size_t ThreadCount() const { return FThreads.size(); }

 private:
  void Work();
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};
