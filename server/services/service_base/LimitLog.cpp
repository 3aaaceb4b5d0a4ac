/*
 * Keeps the "already logged" mark in the connection's session, or in a locked set of senders that
 * is emptied once full.
 */
#include "service_base/LimitLog.h"

#include "log/SysLog.h"
#include "net/UserLock.h"

void TLimitLog::Log(TSvrNetIoHandler* IO, const std::string& Sender, const std::string& Text) {
  if (IO) {
    TUserLock<TIoSession> s(*IO);
    if (s->LimitLogged) return;
    s->LimitLogged = true;
  } else {
    std::lock_guard g(FLock);
    if (FSenders.size() >= kSenders) FSenders.clear();
    if (!FSenders.insert(Sender).second) return;
  }
  SysLog().LogByTime(Text);
}
