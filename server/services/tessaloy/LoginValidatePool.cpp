/*
 * Passes login texts to a worker pool that calls ValidateUserEx and gives the answer to a
 * callback, which runs with nullopt when the pool refuses the job.
 */
#include "tessaloy/LoginValidatePool.h"

#include <algorithm>
#include <thread>

namespace {
unsigned PoolThreads(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the clamp then gives 4.
  return std::clamp(threads, 4u, 8u);
}
}  // namespace

TLoginValidatePool::TLoginValidatePool(const TTessaloyBinding& binding, unsigned threads, size_t maxPending)
    : FBinding(binding), FPool("LoginValidatePool", PoolThreads(threads), maxPending, TWorkerPool::TStopMode::Drain) {}

bool TLoginValidatePool::Post(std::string login, TDone done) {
  // done is copied, not moved, because it is still needed below if the job is refused.
  if (FPool.Post([this, login = std::move(login), done] {
        std::optional<std::string> answer = FBinding.ValidateUserEx(login);
        if (done) done(answer);
      }))
    return true;
  if (done) done(std::nullopt);
  return false;
}
