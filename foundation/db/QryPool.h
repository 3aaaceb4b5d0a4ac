#pragma once
// TQryPool: a fresh query bound to a pooled connection for each data operation. Typical use
// (each deliverable owns one pool pair, built by its start-up object):
//
//   TConnectionPool pool(TDbIniOptions::Server());   // or ::Library() inside Tessaloy
//   TQryPool qryPool(pool);
//   TGlobalIdAllocator ids(pool);
//
//   TDbQuery q = qryPool.Pop();                        // back to the pool when q ends
//   TDbResult r = q.Open("SELECT userid, realname FROM employee WHERE username = ?", {name});
//   for (size_t i = 0; i < r.RowCount(); ++i) use(r.Int(i, "userid"), r.Text(i, "realname"));
//   int32_t id = ids.NextId(9);                        // -1: no row or no database
//
// Statements throw EDbError; log e.what() (the code only), never e.ServerMessage().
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
