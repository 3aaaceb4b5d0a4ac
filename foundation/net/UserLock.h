#pragma once
// TUserLock: holds a connection's user lock while it lives and gives its session, so the
// state a service keeps on a connection is never touched without the lock, and the lock is
// never left held. Re-entrant on one thread.
//
//   struct TFooSession : TIoSession { bool Greeted = false; };
//   { TUserLock<TFooSession> s(*io); s->Greeted = true; }
//
// The first lock on a connection creates its session as TSession (a service whose session
// is a derived struct takes its first lock when it accepts the connection); a later lock for
// a type the session is not throws std::logic_error.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "net/IoSession.h"
#include "net/SvrNetIoHandler.h"

template <class TSession = TIoSession>
class TUserLock {
 public:
  /// Any thread.
  explicit TUserLock(TSvrNetIoHandler& IO) : FIO(IO) {
    FIO.UserLock();
    try {
      if (!FIO.FSession) FIO.FSession = std::make_unique<TSession>();
      FSession = dynamic_cast<TSession*>(FIO.FSession.get());
      if (!FSession) {
        const auto& held = *FIO.FSession;
        throw std::logic_error(std::string("TUserLock: the session is a ") + typeid(held).name() + ", not a " +
                               typeid(TSession).name());
      }
    } catch (...) {
      FIO.UserUnlock();
      throw;
    }
  }
  ~TUserLock() { FIO.UserUnlock(); }
  TUserLock(const TUserLock&) = delete;
  TUserLock& operator=(const TUserLock&) = delete;

  TSession& operator*() const { return *FSession; }
  TSession* operator->() const { return FSession; }

 private:
  TSvrNetIoHandler& FIO;
  TSession* FSession = nullptr;
};
