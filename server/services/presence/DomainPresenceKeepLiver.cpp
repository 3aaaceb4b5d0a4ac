/*
 * Each domain is held twice under one lock: FDomains owns the entry and FDomainsMap finds it by
 * name. The callback runs after the lock is released, so it may call back into this object.
 */
#include "presence/DomainPresenceKeepLiver.h"

TDomainPresenceKeepLiver::TDomainPresenceKeepLiver(TMapTickSource Clock)
    : FClock(Clock ? std::move(Clock) : TMapTickSource(MapTickNow)) {}

void TDomainPresenceKeepLiver::DomainUpdate(const std::string& name) {
  const uint32_t now = FClock();
  std::lock_guard g(Flock);
  auto it = FDomainsMap.find(name);
  if (it != FDomainsMap.end()) {
    it->second->LastActive = now;
    return;
  }
  auto d = std::make_unique<TDomainPresence>();
  d->name = name;
  d->LastActive = now;
  FDomainsMap.emplace(name, d.get());
  FDomains.push_back(std::move(d));
}

void TDomainPresenceKeepLiver::DomainCheck() {
  std::vector<std::string> removed;
  {
    const uint32_t now = FClock();
    std::lock_guard g(Flock);
    // Runs from the back so that an erase moves only entries already visited.
    for (size_t i = FDomains.size(); i-- > 0;) {
      // Unsigned difference of the low 32 bits: a wrapped tick still ages.
      if (now - FDomains[i]->LastActive < kSilentMs) continue;
      removed.push_back(FDomains[i]->name);
      // The index entry goes first, because the name is read from the object that the next line
      // destroys.
      FDomainsMap.erase(FDomains[i]->name);
      FDomains.erase(FDomains.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (onTimeOut)
    for (const auto& name : removed) onTimeOut(name);
}

size_t TDomainPresenceKeepLiver::Count() const {
  std::lock_guard g(Flock);
  return FDomains.size();
}
