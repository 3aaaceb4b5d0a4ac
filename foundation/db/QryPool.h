#pragma once
// TQryPool: a fresh query bound to a pooled connection for each data operation.
#include "ConnectionPool.h"
#include "DbQuery.h"

class TQryPool {
 public:
  explicit TQryPool(TConnectionPool& pool) : FPool(pool) {}

  /// A query on a connection of the pool (Connected() false when none could be opened). Any thread.
  TDbQuery Pop() { return TDbQuery(&FPool, FPool.Pop()); }
  /// Ends the query and gives its connection back. Any thread.
  void Push(TDbQuery& query) { query.Release(); }
  TConnectionPool& ConnectionPool() { return FPool; }

 private:
  TConnectionPool& FPool;
};
