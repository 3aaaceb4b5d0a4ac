#include "WaitFor.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

bool WaitFor(const std::function<bool()>& Cond, int Ms, int PollMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
  }
  return Cond();
}

bool EndsWithin(std::function<void()> Fn, int Ms) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread([Fn = std::move(Fn), done]() mutable {
    {
      auto fn = std::move(Fn);
      fn();
    }  // what Fn held goes before the caller hears of the end
    done->set_value();
  }).detach();
  return ended.wait_for(std::chrono::milliseconds(Ms)) == std::future_status::ready;
}

pid_t CurrentThreadId() { return ::gettid(); }

// /proc/self/task/<tid>/syscall holds the number of the call a blocked thread sleeps in,
// "running" while it runs and -1 while it is blocked outside a call.
bool WaitForThreadBlockedIn(pid_t Tid, long Nr, int Ms) {
  const std::string file = "/proc/self/task/" + std::to_string(Tid) + "/syscall";
  return WaitFor(
      [&] {
        std::ifstream f(file);
        std::string first;
        return f >> first && first == std::to_string(Nr);
      },
      Ms);
}
