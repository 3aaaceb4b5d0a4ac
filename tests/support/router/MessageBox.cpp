#include "MessageBox.h"

#include "WaitFor.h"
#include "sys/SharedMemory.h"

TOnRouterMessage TMessageBox::Handler() {
  return [this](int32_t SysFlag, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                TSharedMemory* Content, int32_t ContentType) {
    Keep({SysFlag, From, ToBodys, ToGroups, Content ? Content->ToString() : std::string(), ContentType});
  };
}

void TMessageBox::Keep(TGotMessage Message) {
  std::lock_guard g(FLock);
  FGot.push_back(std::move(Message));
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
  return WaitFor([&] { return Count() >= N; }, Ms);
}
