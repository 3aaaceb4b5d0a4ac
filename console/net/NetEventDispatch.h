#pragma once
// TNetEventDispatch: one unit of work for the main thread. The transmitter owns a dispatch
// once it has it and destroys it after Execute, or unrun at shutdown (destructors release
// what a dispatch holds).
#include <functional>
#include <utility>

namespace corlane {

class TNetEventDispatch {
 public:
  virtual ~TNetEventDispatch() = default;
  virtual void Execute() = 0;
};

/// NotifyEvent(Sender).
class TNotifyEventDispatch : public TNetEventDispatch {
 public:
  TNotifyEventDispatch(void* Sender, std::function<void(void*)> NotifyEvent)
      : FSender(Sender), FNotifyEvent(std::move(NotifyEvent)) {}
  void Execute() override {
    if (FNotifyEvent) FNotifyEvent(FSender);
  }

 private:
  void* FSender;
  std::function<void(void*)> FNotifyEvent;
};

/// Any callable; what it captures is released with the dispatch.
template <class F>
class TFunctionDispatch : public TNetEventDispatch {
 public:
  explicit TFunctionDispatch(F f) : FFunc(std::move(f)) {}
  void Execute() override { FFunc(); }

 private:
  F FFunc;
};

template <class F>
TFunctionDispatch<F>* MakeDispatch(F f) {
  return new TFunctionDispatch<F>(std::move(f));
}

}  // namespace corlane
