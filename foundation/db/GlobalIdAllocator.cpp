/*
 * Hands out ids by counting up rows of global_value over a connection of the allocator's own.
 * NextId raises the counter in one statement and takes the new value from the connection's last
 * insert id, so both steps run on the same connection under FLock. EnsureConnection replaces a
 * broken connection, which is what gives the two-pass loops their second try.
 */
#include "GlobalIdAllocator.h"

#include <fmt/format.h>

#include "log/SysLog.h"

namespace {
constexpr const char* kNextIdSql = "UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = ?";
// One statement as well: a counter below the block starts at its first id, one at its end stays.
constexpr const char* kNextBlockIdSql =
    "UPDATE global_value SET KeyValue = LAST_INSERT_ID(GREATEST(KeyValue, ?) + 1) WHERE typeid = ? AND GREATEST(KeyValue, ?) < ?";
constexpr const char* kCurrentIdSql = "SELECT KeyValue FROM global_value WHERE typeid = ?";
}  // namespace

// Callers hold FLock, since FConnection may be replaced here.
bool TGlobalIdAllocator::EnsureConnection() {
  if (FConnection && !FConnection->Broken()) return true;
  FConnection = FPool.GetConnection();
  return FConnection != nullptr;
}

int32_t TGlobalIdAllocator::NextId(int32_t typeId) {
  const bool inBlock = typeId == kDomainIdType;
  if (inBlock && !FBlock) {
    SysLog().LogByTime(
        fmt::format("GlobalID.NextId type {}: this domain has no id block (domains 0 to {})", typeId, kMaxIdDomain));
    return -1;
  }
  std::lock_guard<std::mutex> lock(FLock);
  // A lost connection is reopened once. Should the lost statement have been applied,
  // one id is skipped; none is ever handed out twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureConnection()) return -1;
    try {
      // The counter holds the last id given out, so the floor is one below the first id. With
      // First 33554432 and a stored 5, GREATEST picks 33554431 and the + 1 yields 33554432.
      const int64_t below = inBlock ? FBlock->First - 1 : 0;
      const uint64_t affected = inBlock ? FConnection->Execute(kNextBlockIdSql, {below, int64_t{typeId}, below, FBlock->Last})
                                        : FConnection->Execute(kNextIdSql, {int64_t{typeId}});
      if (affected != 1) {
        if (inBlock)
          SysLog().LogByTime(fmt::format("GlobalID.NextId type {}: no row, or the block ends at {}", typeId, FBlock->Last));
        return -1;
      }
      uint64_t id = FConnection->LastInsertId();
      if (id == 0 || id > INT32_MAX) return -1;
      return static_cast<int32_t>(id);
    } catch (const EDbError& e) {
      SysLog().LogByTime(fmt::format("GlobalID.NextId type {} failed, code {}", typeId, e.Code()));
      // An error on a live connection would most likely come again, so only a broken one earns the
      // second pass.
      if (!FConnection->Broken()) return -1;
    }
  }
  return -1;
}

int32_t TGlobalIdAllocator::CurrentId(int32_t typeId) {
  std::lock_guard<std::mutex> lock(FLock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureConnection()) return -1;
    try {
      TDbResult r = FConnection->Query(kCurrentIdSql, {int64_t{typeId}});
      if (r.Empty() || r.IsNull(0, 0)) return -1;
      return static_cast<int32_t>(r.Int(0, 0, -1));
    } catch (const EDbError& e) {
      SysLog().LogByTime(fmt::format("GlobalID.CurrentId type {} failed, code {}", typeId, e.Code()));
      if (!FConnection->Broken()) return -1;
    }
  }
  return -1;
}
