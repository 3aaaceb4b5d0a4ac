#pragma once
// TLinkGate: lets callbacks of connections, connectors and queues reach their owner
// only while it lives. The callbacks hold the gate by shared_ptr; the owner shuts it
// first thing in its destructor, which waits for a callback that is inside.
#include <memory>
#include <mutex>

template <class TOwner>
class TLinkGate {
 public:
  explicit TLinkGate(TOwner* Owner) : FOwner(Owner) {}
  TLinkGate(const TLinkGate&) = delete;
  TLinkGate& operator=(const TLinkGate&) = delete;

  /// Runs f(owner) unless the gate is shut. Any thread.
  template <class F>
  void With(F&& f) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FOwner) f(*FOwner);
  }
  /// No callback reaches the owner after this returns. Any thread but a callback's.
  void Shut() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FOwner = nullptr;
  }

 private:
  std::recursive_mutex FLock;
  TOwner* FOwner;
};
