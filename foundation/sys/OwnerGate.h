#pragma once
// TOwnerGate: the one way a callback that an object hands out (to a connection, a
// connector, an acceptor, a timer or a link) reaches that object, its owner.
//
// The owner creates its gate first and shuts it first thing in its teardown. While the gate
// is open a callback entering it runs on the owner; Shut() closes it and returns once no
// callback is inside, and none enters afterwards, so nothing runs on a half-destroyed
// owner. The callbacks hold the gate by shared_ptr (Bind does that), so the gate itself
// outlives the owner and a late callback finds it shut. Callbacks may run on several
// threads at once and may nest; entering takes no lock.
//
//   FGate = TOwnerGate<TFoo>::Create(*this);
//   io->OnClose = FGate->Bind([](TFoo& f, TSvrNetIoHandler* s) { f.OnIOClose(s); });
//   ~TFoo() { FGate->Shut(); ... }
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

template <class TOwner>
class TOwnerGate : public std::enable_shared_from_this<TOwnerGate<TOwner>> {
 public:
  /// An open gate to Owner.
  static std::shared_ptr<TOwnerGate> Create(TOwner& Owner) { return std::shared_ptr<TOwnerGate>(new TOwnerGate(&Owner)); }
  TOwnerGate(const TOwnerGate&) = delete;
  TOwnerGate& operator=(const TOwnerGate&) = delete;

  /// Runs F(owner) while the gate is open; true when it ran. Any thread, also inside a callback.
  template <class F>
  bool With(F&& Fn) {
    FInside.fetch_add(1);
    struct TLeave {
      TOwnerGate* Gate;
      ~TLeave() { Gate->Leave(); }
    } leave{this};
    TOwner* owner = FOwner.load();
    if (owner) Fn(*owner);
    return owner != nullptr;
  }

  /// A callable that keeps the gate and runs F(owner, args...) while it is open.
  template <class F>
  auto Bind(F Fn) {
    return [gate = this->shared_from_this(), Fn = std::move(Fn)](auto&&... Args) {
      gate->With([&](TOwner& o) { Fn(o, std::forward<decltype(Args)>(Args)...); });
    };
  }

  /// No callback reaches the owner after this returns. Idempotent. Any thread but one inside
  /// a callback of this gate (it would wait for itself).
  void Shut() {
    FOwner.store(nullptr);
    for (int32_t n = FInside.load(); n != 0; n = FInside.load()) FInside.wait(n);
  }
  bool IsOpen() const { return FOwner.load() != nullptr; }

 private:
  explicit TOwnerGate(TOwner* Owner) : FOwner(Owner) {}
  void Leave() {
    // The last one out of a shut gate wakes Shut (sequentially consistent: either With saw
    // the owner cleared, or Shut sees this callback inside).
    if (FInside.fetch_sub(1) == 1 && !FOwner.load()) FInside.notify_all();
  }

  std::atomic<TOwner*> FOwner;
  std::atomic<int32_t> FInside{0};
};
