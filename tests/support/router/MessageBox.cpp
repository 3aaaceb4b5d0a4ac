/*
 * Collects messages from link threads in one vector and lets a test thread wait on them. Handler
 * turns each event into a TGotMessage for Keep, which appends it under FLock and wakes the
 * waiters. Readers get copies, so they can inspect them without the lock.
 */
#include "MessageBox.h"

#include <chrono>

#include "sys/SharedMemory.h"

TOnRouterMessage TMessageBox::Handler() {
  // Captures the box by pointer, so the box must outlive the link that holds the handler.
  return [this](int32_t SysFlag, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                TSharedMemory* Content, int32_t ContentType) {
    Keep({SysFlag, From, ToBodys, ToGroups, Content ? Content->ToString() : std::string(), ContentType});
  };
}

void TMessageBox::Keep(TGotMessage Message) {
  {
    std::lock_guard g(FLock);
    FGot.push_back(std::move(Message));
  }
  FArrived.notify_all();
}

std::vector<TGotMessage> TMessageBox::Got() {
  std::lock_guard g(FLock);
  return FGot;
}

std::vector<TGotMessage> TMessageBox::GotFrom(size_t First) {
  std::lock_guard g(FLock);
  if (First >= FGot.size()) return {};
  return std::vector<TGotMessage>(FGot.begin() + static_cast<std::ptrdiff_t>(First), FGot.end());
}

size_t TMessageBox::Count() {
  std::lock_guard g(FLock);
  return FGot.size();
}

bool TMessageBox::WaitCount(size_t N, int Ms) {
  return WaitUntil([N](const std::vector<TGotMessage>& Got) { return Got.size() >= N; }, Ms);
}

bool TMessageBox::WaitUntil(const std::function<bool(const std::vector<TGotMessage>&)>& Cond, int Ms) {
  std::unique_lock g(FLock);
  // The condition is tested once more at the timeout, and that result is returned.
  return FArrived.wait_for(g, std::chrono::milliseconds(Ms), [&] { return Cond(FGot); });
}
