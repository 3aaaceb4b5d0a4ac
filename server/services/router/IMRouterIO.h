#pragma once
// TIMRouterIO: a connection accepted by the router, with its login state.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "packet/IMBinaryPacketIO.h"

enum : int32_t {
  kRouterIOAccepted = -1,  // not logged in
  kRouterIORefused = 0,    // key verified, login refused
  kRouterIOAgent = 1,
  kRouterIODevice = 2,
};

class TIMRouterIO : public TIMBinaryPacketIO {
 public:
  TIMRouterIO(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context)
      : TIMBinaryPacketIO(AEventEngine, ASocket, false, Context) {}

  /// Any thread.
  int32_t LoginState() const { return FLoginState.load(std::memory_order_acquire); }
  bool LoggedIn() const {
    const int32_t s = LoginState();
    return s == kRouterIOAgent || s == kRouterIODevice;
  }
  /// Router-map queue worker only.
  void SetLoginState(int32_t State) { FLoginState.store(State, std::memory_order_release); }
  /// The name the connection logged in with (empty before). Any thread.
  std::string LoginName() const {
    std::lock_guard g(FNameLock);
    return FLoginName;
  }
  void SetLoginName(const std::string& Name) {
    std::lock_guard g(FNameLock);
    FLoginName = Name;
  }

 protected:
  ~TIMRouterIO() override = default;

 private:
  std::atomic<int32_t> FLoginState{kRouterIOAccepted};
  mutable std::mutex FNameLock;
  std::string FLoginName;
};
