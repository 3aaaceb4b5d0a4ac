#pragma once
// TMessageBox: the router messages a test link received, kept for the test to look at.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/TextUtils.h"
#include "link/RouterMessage.h"

/// One router message as an event saw it.
struct TGotMessage {
  int32_t SysFlag = 0;
  std::string From;
  TStringArray ToBodys, ToGroups;
  std::string Content;
  int32_t ContentType = 0;
};

class TMessageBox {
 public:
  /// A handler for a link's OnPacket that keeps every message. Any thread.
  TOnRouterMessage Handler();
  void Keep(TGotMessage Message);
  std::vector<TGotMessage> Got();
  /// The messages from the First-th on (none when there are not so many).
  std::vector<TGotMessage> GotFrom(size_t First);
  size_t Count();
  bool WaitCount(size_t N, int Ms = 10000);
  /// Waits until Cond holds for the messages kept so far, checked at once and on each arrival
  /// (under the box's lock: Cond must not call the box); false after Ms.
  bool WaitUntil(const std::function<bool(const std::vector<TGotMessage>&)>& Cond, int Ms = 10000);

 private:
  std::mutex FLock;
  std::condition_variable FArrived;
  std::vector<TGotMessage> FGot;
};
