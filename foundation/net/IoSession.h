#pragma once
// TIoSession: what a service keeps on each of its connections, typed. A service that keeps
// more derives its own struct from it; the connection owns the one instance, and it is read
// and changed only under the connection's user lock, through TUserLock (net/UserLock.h).
#include <cstdint>
#include <string>

struct TIoSession {
  virtual ~TIoSession() = default;
  /// The service's state of the connection (the main server: -1 greeted, 0 logged in,
  /// 1 registered).
  int32_t UTag = 0;
  /// The user the connection proved to be (a passed login or ticket check); -1 before.
  int32_t UserId = -1;
  /// The name the user is registered under (the main server).
  std::string User;
  /// A refusal for a client bound was logged for this connection (service_base/LimitLog.h).
  bool LimitLogged = false;
};
