#pragma once
// TManagerSessions: the session tokens of logged-in managers. A token is valid on any
// connection until it has been idle for the idle time or the server restarts.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct TManagerSession {
  int32_t CompanyId = 0;
  std::string LogName;
};

class TManagerSessions {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TManagerSessions(std::chrono::seconds IdleTime = std::chrono::hours(12)) : FIdleTime(IdleTime) {}

  /// A new token (32 hex digits from the secure random source). Any thread.
  std::string Create(int32_t CompanyId, const std::string& LogName);
  /// The session of a valid token, its idle time restarted; expired tokens are dropped. Any thread.
  std::optional<TManagerSession> Find(const std::string& Token);
  /// Test hook: moves the clock on.
  void Advance(std::chrono::seconds By);
  size_t Count() const;

 private:
  struct TEntry {
    TManagerSession Session;
    Clock::time_point LastUsed;
  };
  Clock::time_point NowLocked() const { return Clock::now() + FSkew; }
  void PurgeLocked(Clock::time_point now);

  const std::chrono::seconds FIdleTime;
  mutable std::mutex FLock;
  std::unordered_map<std::string, TEntry> FMap;
  Clock::duration FSkew{0};
  Clock::time_point FLastPurge{};
};
