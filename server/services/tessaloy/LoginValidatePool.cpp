#include "tessaloy/LoginValidatePool.h"

#include <algorithm>
#include <exception>

#include "log/SysLog.h"

TLoginValidatePool::TLoginValidatePool(const TTessaloyBinding& binding, unsigned threads, size_t maxPending)
    : FBinding(binding), FMaxPending(maxPending) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  threads = std::clamp(threads, 4u, 8u);
  for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this](std::stop_token st) { Run(st); });
}

TLoginValidatePool::~TLoginValidatePool() {
  for (auto& t : FThreads) t.request_stop();
  FWake.notify_all();
  FThreads.clear();
}

bool TLoginValidatePool::Post(std::string login, TDone done) {
  {
    std::lock_guard g(FLock);
    if (FJobs.size() < FMaxPending) {
      FJobs.push_back(TJob{std::move(login), std::move(done)});
      FWake.notify_one();
      return true;
    }
  }
  SysLog().LogByTime("LoginValidatePool: queue full, login refused");
  if (done) done(std::nullopt);
  return false;
}

void TLoginValidatePool::Run(std::stop_token stop) {
  for (;;) {
    TJob job;
    {
      std::unique_lock lock(FLock);
      if (!FWake.wait(lock, stop, [this] { return !FJobs.empty(); })) return;
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      std::optional<std::string> answer = FBinding.ValidateUserEx(job.Login);
      if (job.Done) job.Done(answer);
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("LoginValidatePool, error ") + e.what());
    }
  }
}
