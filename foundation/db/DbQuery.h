#pragma once
// TDbQuery: one data operation's hold on a pooled connection; gives it back when it ends.
#include <cstdint>
#include <string_view>

#include "ConnectionPool.h"

class TDbQuery {
 public:
  TDbQuery() = default;
  TDbQuery(TConnectionPool* pool, TDbConnectionPtr connection);
  ~TDbQuery();
  TDbQuery(TDbQuery&& other) noexcept;
  TDbQuery& operator=(TDbQuery&& other) noexcept;
  TDbQuery(const TDbQuery&) = delete;
  TDbQuery& operator=(const TDbQuery&) = delete;

  /// False when the pool could not reach the database; every statement then throws EDbError.
  bool Connected() const { return FConnection != nullptr; }
  /// The connection; throws EDbError (2006) when there is none.
  TDbConnection& Connection();

  /// Statement with rows / without rows (affected rows). Throw EDbError.
  TDbResult Open(std::string_view sql, const TDbParams& params = {});
  uint64_t ExecSQL(std::string_view sql, const TDbParams& params = {});

  /// Gives the connection back to its pool now (rolled back); the query is empty afterwards.
  void Release();

 private:
  TConnectionPool* FPool = nullptr;
  TDbConnectionPtr FConnection;
};
