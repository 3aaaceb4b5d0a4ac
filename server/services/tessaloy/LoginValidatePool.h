#pragma once
// TLoginValidatePool: runs ValidateUserEx on a few threads of its own (4 to 8), so one slow
// database or directory call does not hold up the caller's thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaloy/TessaloyBinding.h"

class TLoginValidatePool {
 public:
  using TDone = std::function<void(const std::optional<std::string>& answer)>;
  static constexpr size_t kDefaultMaxPending = 4096;

  /// threads is kept within 4..8 (0: the processor count); jobs past maxPending are refused.
  explicit TLoginValidatePool(const TTessaloyBinding& binding, unsigned threads = 0, size_t maxPending = kDefaultMaxPending);
  /// Stops the threads once the jobs still waiting have run.
  ~TLoginValidatePool();
  TLoginValidatePool(const TLoginValidatePool&) = delete;
  TLoginValidatePool& operator=(const TLoginValidatePool&) = delete;

  /// Queues one login text; done runs on a pool thread with the library's answer. When the
  /// queue is full, done runs at once on the calling thread with nullopt and false is
  /// returned. Any thread.
  bool Post(std::string login, TDone done);
  unsigned ThreadCount() const { return static_cast<unsigned>(FThreads.size()); }

 private:
  struct TJob {
    std::string Login;
    TDone Done;
  };
  void Run(std::stop_token stop);
  const TTessaloyBinding& FBinding;
  const size_t FMaxPending;
  std::mutex FLock;
  std::condition_variable_any FWake;
  std::deque<TJob> FJobs;
  std::vector<std::jthread> FThreads;
};
