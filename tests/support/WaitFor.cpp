#include "WaitFor.h"

#include <chrono>
#include <thread>

bool WaitFor(const std::function<bool()>& Cond, int Ms, int PollMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
  }
  return Cond();
}
