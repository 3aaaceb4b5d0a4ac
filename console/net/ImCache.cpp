/*
 * Keeps named JSON values in a locked list and checks age only on lookup, so Count still includes
 * expired items that nobody has asked for since.
 */
#include "console/net/ImCache.h"

#include "base/Identifiers.h"

namespace corlane {

TImCache::TImCache(std::function<int64_t()> Clock) : FClock(Clock ? std::move(Clock) : [] { return GetTickMs(); }) {}

void TImCache::SetCache(const std::string& Name, TJson Value, int32_t Alive) {
  std::lock_guard g(Flock);
  FCaches.remove_if([&](const TImCacheItem& i) { return i.Name == Name; });
  FCaches.push_back({std::move(Value), Name, FClock(), Alive});
}

TJson TImCache::getCache(const std::string& name) {
  std::lock_guard g(Flock);
  for (auto it = FCaches.begin(); it != FCaches.end(); ++it) {
    if (it->Name != name) continue;
    // Stored at 1000 with Alive 500, an item is returned at 1499 and dropped at 1500.
    if (FClock() - it->CreateTime >= it->Alive) {
      FCaches.erase(it);
      return nullptr;
    }
    return it->Value;
  }
  return nullptr;
}

size_t TImCache::Count() {
  std::lock_guard g(Flock);
  return FCaches.size();
}

}  // namespace corlane
