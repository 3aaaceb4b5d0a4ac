#pragma once
// TStateDispatcher: the answer handlers of a request queue by the "CurrProcessState" its
// requests carry (TRequestQueue::Routes()). Main thread.
#include <functional>
#include <map>

#include "console/net/ConsoleHeads.h"
#include "console/net/IMPacket.h"

namespace corlane {

class TStateDispatcher {
 public:
  /// (the answer, the request it answers).
  using THandler = std::function<void(TIMPacket* Packet, TIMPacket* Request)>;
  /// (the request that got no answer).
  using TNoAnswer = std::function<void(TIMPacket* Request)>;

  void Register(int32_t State, THandler Handler) { FHandlers[State] = std::move(Handler); }
  /// What a request of State does when no answer comes (nothing, unless registered).
  void RegisterNoAnswer(int32_t State, TNoAnswer Handler) { FNoAnswer[State] = std::move(Handler); }
  /// The handler of every answer, nil included, whose state has no handler of its own.
  void RegisterAll(THandler Handler) { FAll = std::move(Handler); }
  bool Registered(int32_t State) const { return FHandlers.count(State) != 0; }
  /// Runs the handler of the request's state (the answer carries the same).
  bool Dispatch(TIMPacket* Packet, TIMPacket* Request) const {
    TIMPacket* source = Request ? Request : Packet;
    if (!source) return false;
    const int32_t state = GetRequestSessionInt(source->Heads(), "CurrProcessState");
    if (!Packet) {
      auto it = FNoAnswer.find(state);
      if (it != FNoAnswer.end() && Request)
        it->second(Request);
      else if (FAll && !FHandlers.count(state))
        FAll(nullptr, Request);
      return false;
    }
    auto it = FHandlers.find(state);
    if (it != FHandlers.end()) {
      it->second(Packet, Request);
      return true;
    }
    if (!FAll) return false;
    FAll(Packet, Request);
    return true;
  }

 private:
  std::map<int32_t, THandler> FHandlers;
  std::map<int32_t, TNoAnswer> FNoAnswer;
  THandler FAll;
};

}  // namespace corlane
