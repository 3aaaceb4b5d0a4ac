#pragma once
// Intrusive reference counting shared by the foundation's carriers.
#include <atomic>
#include <cstdint>
#include <utility>

/// Holds one reference of an intrusively counted object (AddRef/Release).
/// Safe to move between threads; one holder per instance.
template <class T>
class TRef {
 public:
  TRef() = default;
  /// Adopts a reference the caller already owns.
  static TRef Adopt(T* p) {
    TRef r;
    r.p_ = p;
    return r;
  }
  /// Takes a new reference of p.
  static TRef Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  TRef(const TRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  TRef(TRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TRef& operator=(TRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TRef() { reset(); }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  /// Gives up the reference without releasing it.
  T* detach() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
