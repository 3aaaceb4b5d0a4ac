#pragma once
// TGlobalIDService: the library's ids of table global_value, taken from the shared atomic
// allocator, so the library and the administration server never hand out the same id.
#include <cstdint>

#include "db/GlobalIdAllocator.h"

namespace tessaloy {

class TGlobalIDService {
 public:
  /// Domain: the domain whose block type 1 ids come from (-1: none).
  TGlobalIDService(TConnectionPool& pool, int32_t Domain) : FAllocator(pool, Domain) {}
  /// The next id of the type (stored at once), or -1 when the type has no row or the
  /// database cannot be reached. Any thread.
  int32_t GetGlobalID(int32_t idType) { return FAllocator.NextId(idType); }
  /// The stored value of the type (the last id handed out), or -1. Any thread.
  int32_t LoadGlobalID(int32_t idType) { return FAllocator.CurrentId(idType); }

 private:
  TGlobalIdAllocator FAllocator;
};

}  // namespace tessaloy
