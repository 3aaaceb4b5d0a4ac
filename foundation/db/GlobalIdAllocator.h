#pragma once
// TGlobalIdAllocator: ids from table global_value, one atomic statement per id, so ids
// never repeat across threads, processes (server and library) or restarts.
#include <cstdint>
#include <mutex>

#include "ConnectionPool.h"

class TGlobalIdAllocator {
 public:
  /// Uses pool only to open its own connection (autocommit, never inside a caller's transaction).
  explicit TGlobalIdAllocator(TConnectionPool& pool) : FPool(pool) {}

  /// The next id of typeid (stored KeyValue + 1, stored at once), or -1 when the type has
  /// no row, the counter is at its limit, or the database cannot be reached. Any thread.
  int32_t NextId(int32_t typeId);
  /// The stored KeyValue of typeid (the last id handed out), or -1. Any thread.
  int32_t CurrentId(int32_t typeId);

 private:
  bool EnsureConnection();
  TConnectionPool& FPool;
  std::mutex FLock;  // one statement at a time on FConnection
  TDbConnectionPtr FConnection;
};
