/*
 * Ties one pooled connection to the lifetime of a query object: it comes in through the
 * constructor, statements run on it, and Release hands it back through the pool's Push. A move
 * passes pool and connection on together, which leaves the source with nothing to give back.
 */
#include "DbQuery.h"

#include <errmsg.h>

TDbQuery::TDbQuery(TConnectionPool* pool, TDbConnectionPtr connection) : FPool(pool), FConnection(std::move(connection)) {}

TDbQuery::~TDbQuery() { Release(); }

TDbQuery::TDbQuery(TDbQuery&& other) noexcept : FPool(other.FPool), FConnection(std::move(other.FConnection)) {
  other.FPool = nullptr;
}

TDbQuery& TDbQuery::operator=(TDbQuery&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back to its pool before the members are overwritten.
    Release();
    FPool = other.FPool;
    FConnection = std::move(other.FConnection);
    other.FPool = nullptr;
  }
  return *this;
}

TDbConnection& TDbQuery::Connection() {
  if (!FConnection) throw EDbError(CR_SERVER_GONE_ERROR, "HY000", "no database connection");
  return *FConnection;
}

TDbResult TDbQuery::Open(std::string_view sql, const TDbParams& params) { return Connection().Query(sql, params); }

uint64_t TDbQuery::ExecSQL(std::string_view sql, const TDbParams& params) { return Connection().Execute(sql, params); }

void TDbQuery::Release() {
  if (FPool && FConnection) FPool->Push(std::move(FConnection));
  FConnection.reset();
}
