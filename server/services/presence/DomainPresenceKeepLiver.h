#pragma once
// TDomainPresenceKeepLiver: the presence servers of other domains and when each last gave a
// sign of life; a check forgets those silent for 300000 ms and names them to onTimeOut.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "maps/MapClock.h"

struct TDomainPresence {
  /// The other domain's PSvrID.
  std::string name;
  /// Tick of its last sign of life.
  uint32_t LastActive = 0;
};

using TOnDomainPresenceServerTimeout = std::function<void(const std::string& name)>;

class TDomainPresenceKeepLiver {
 public:
  static constexpr uint32_t kSilentMs = 300000;

  explicit TDomainPresenceKeepLiver(TMapTickSource Clock = {});

  /// Marks name alive now, listing it when new. Any thread.
  void DomainUpdate(const std::string& name);
  /// Forgets every domain silent for kSilentMs or more, then raises onTimeOut for each (outside
  /// the lock, on the caller's thread, in removal order). Any thread.
  void DomainCheck();
  /// Domains listed. Any thread.
  size_t Count() const;

  /// Set before the first check.
  TOnDomainPresenceServerTimeout onTimeOut;

 private:
  TMapTickSource FClock;
  mutable std::mutex Flock;
  std::unordered_map<std::string, TDomainPresence*> FDomainsMap;
  std::vector<std::unique_ptr<TDomainPresence>> FDomains;
};
