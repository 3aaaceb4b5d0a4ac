#pragma once
// TStateDispatcher: a page's answer handlers by the "CurrProcessState" its requests carry;
// pages of later parts register theirs. Main thread.
#include <functional>
#include <map>

#include "console/net/ConsoleHeads.h"
#include "console/net/IMPacket.h"

class TStateDispatcher {
 public:
  using THandler = std::function<void(TIMPacket* Packet)>;

  void Register(int32_t State, THandler Handler) { FHandlers[State] = std::move(Handler); }
  bool Registered(int32_t State) const { return FHandlers.count(State) != 0; }
  /// Runs the handler of the answer's state; a nil answer and other states do nothing.
  bool Dispatch(TIMPacket* Packet) const {
    if (!Packet) return false;
    auto it = FHandlers.find(GetRequestSessionInt(Packet->Heads(), "CurrProcessState"));
    if (it == FHandlers.end()) return false;
    it->second(Packet);
    return true;
  }

 private:
  std::map<int32_t, THandler> FHandlers;
};
