#pragma once
// TCallGate: lets callbacks of connections and links reach their owner only while it lives,
// without a lock on the way in. The owner shuts the gate first thing in its destructor;
// Shut waits until no callback is inside. Callbacks may nest.
#include <atomic>
#include <chrono>
#include <thread>

template <class TOwner>
class TCallGate {
 public:
  explicit TCallGate(TOwner* Owner) : FOwner(Owner) {}
  TCallGate(const TCallGate&) = delete;
  TCallGate& operator=(const TCallGate&) = delete;

  /// Runs f(owner) unless the gate is shut. Any thread.
  template <class F>
  void With(F&& f) {
    FInside.fetch_add(1);
    if (TOwner* o = FOwner.load()) f(*o);
    FInside.fetch_sub(1);
  }
  /// No callback reaches the owner after this returns. Not from inside a callback.
  void Shut() {
    FOwner.store(nullptr);
    while (FInside.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<TOwner*> FOwner;
  std::atomic<int32_t> FInside{0};
};
