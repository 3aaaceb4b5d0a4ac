#pragma once
// TImCache: named JSON values, each with a lifetime, under a lock.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TImCache {
 public:
  /// Clock: milliseconds (steady time when empty).
  explicit TImCache(std::function<int64_t()> Clock = {});

  /// Replaces an item of that name with Value, alive Alive ms from now. Any thread.
  void SetCache(const std::string& Name, TJson Value, int32_t Alive);
  /// The value, or null when there is none or it expired (an expired item is removed). Any thread.
  TJson getCache(const std::string& name);
  size_t Count();

 private:
  struct TImCacheItem {
    TJson Value;
    std::string Name;
    int64_t CreateTime;
    int32_t Alive;
  };
  std::function<int64_t()> FClock;
  std::mutex Flock;
  std::list<TImCacheItem> FCaches;
};

}  // namespace corlane
