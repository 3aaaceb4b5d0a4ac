#pragma once
// TLoginValidatePool: the login checks' use of a worker pool. Runs ValidateUserEx on 4 to 8
// threads of its own, so one slow database or directory call does not hold up the caller's
// thread; the logins still waiting when it stops are checked first.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "sys/WorkerPool.h"
#include "tessaloy/TessaloyBinding.h"

class TLoginValidatePool {
 public:
  using TDone = std::function<void(const std::optional<std::string>& answer)>;
  /// Room for a burst of 10 000 simultaneous logins behind busy threads, with margin.
  static constexpr size_t kDefaultMaxPending = 65536;

  /// threads is kept within 4..8 (0: the processor count); jobs past maxPending are refused.
  explicit TLoginValidatePool(const TTessaloyBinding& binding, unsigned threads = 0, size_t maxPending = kDefaultMaxPending);

  /// Queues one login text; done runs on a pool thread with the library's answer. When the
  /// queue is full, done runs at once on the calling thread with nullopt and false is
  /// returned (logged). Any thread.
  bool Post(std::string login, TDone done);
  unsigned ThreadCount() const { return static_cast<unsigned>(FPool.ThreadCount()); }

 private:
  const TTessaloyBinding& FBinding;
  TWorkerPool FPool;
};
