/*
 * Keeps login tokens in one mutex-guarded map, each with its time of last use. Find renews an
 * entry or drops it once idle too long; a sweep run from Create removes those nobody asks for
 * again.
 */
#include "ManagerSessions.h"

#include "base/Identifiers.h"
#include "base/TextUtils.h"

std::string TManagerSessions::Create(int32_t CompanyId, const std::string& LogName) {
  std::string token = BytesToHex(SecureRandomBytes(16));
  std::lock_guard<std::mutex> g(FLock);
  const auto now = NowLocked();
  PurgeLocked(now);
  FMap[token] = TEntry{{CompanyId, LogName}, now};
  return token;
}

std::optional<TManagerSession> TManagerSessions::Find(const std::string& Token) {
  if (Token.empty()) return std::nullopt;
  std::lock_guard<std::mutex> g(FLock);
  const auto now = NowLocked();
  auto it = FMap.find(Token);
  if (it == FMap.end()) return std::nullopt;
  // With the default 12 hours, a token last used at 08:00 is renewed at 19:59 and dropped at
  // 20:00.
  if (now - it->second.LastUsed >= FIdleTime) {
    FMap.erase(it);
    return std::nullopt;
  }
  it->second.LastUsed = now;
  return it->second.Session;
}

void TManagerSessions::Advance(std::chrono::seconds By) {
  std::lock_guard<std::mutex> g(FLock);
  FSkew += By;
}

size_t TManagerSessions::Count() const {
  std::lock_guard<std::mutex> g(FLock);
  return FMap.size();
}

void TManagerSessions::PurgeLocked(Clock::time_point now) {
  // Limits the full walk under the lock to one in ten minutes.
  if (now - FLastPurge < std::chrono::minutes(10)) return;
  FLastPurge = now;
  for (auto it = FMap.begin(); it != FMap.end();) it = now - it->second.LastUsed >= FIdleTime ? FMap.erase(it) : std::next(it);
}
