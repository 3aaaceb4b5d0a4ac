#pragma once
// TGlobalIdAllocator: ids from table global_value, one atomic statement per id, so ids
// never repeat across threads, processes (server and library) or restarts. In a domain
// (db/DomainIdBlock.h) the ids of companies and employees stay inside the domain's block.
#include <cstdint>
#include <mutex>
#include <optional>

#include "ConnectionPool.h"
#include "DomainIdBlock.h"

class TGlobalIdAllocator {
 public:
  /// Uses pool only to open its own connection (autocommit, never inside a caller's transaction).
  /// Domain: the domain whose block type 1 ids come from (-1: no domain).
  explicit TGlobalIdAllocator(TConnectionPool& pool, int32_t Domain = -1) : FPool(pool), FBlock(DomainIdBlock(Domain)) {}

  /// The next id of typeid (stored KeyValue + 1, stored at once), or -1 when the type has
  /// no row, the counter is at its limit, or the database cannot be reached. Ids of type 1
  /// start at the domain's first id when the counter is below it and end at its last.
  /// Any thread.
  int32_t NextId(int32_t typeId);
  /// The stored KeyValue of typeid (the last id handed out), or -1. Any thread.
  int32_t CurrentId(int32_t typeId);

 private:
  bool EnsureConnection();
  TConnectionPool& FPool;
  const std::optional<TIdBlock> FBlock;
  std::mutex FLock;  // one statement at a time on FConnection
  TDbConnectionPtr FConnection;
};
