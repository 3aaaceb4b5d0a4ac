#pragma once
// TDbConnection: one MariaDB connection; every statement is a prepared statement.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ConnInfo.h"
#include "DbTypes.h"

struct st_mysql;
struct st_mysql_stmt;

class TDbConnection {
 public:
  TDbConnection();
  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  /// Connects (utf8mb4, autocommit on, the record's time-outs). Throws EDbError.
  void Open(const TConnInfoRecord& info);
  bool IsOpen() const { return FMysql != nullptr; }
  void Close();

  /// Runs a statement that returns rows; every value travels as a parameter. Throws EDbError.
  TDbResult Query(std::string_view sql, const TDbParams& params = {});
  /// Runs a statement without rows; returns the affected rows. Throws EDbError.
  uint64_t Execute(std::string_view sql, const TDbParams& params = {});
  /// The id set by the last statement (AUTO_INCREMENT or LAST_INSERT_ID(expr)).
  uint64_t LastInsertId() const { return FLastInsertId; }

  /// Transactions. Throw EDbError.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return FInTransaction; }

  /// The server's id of this connection (CONNECTION_ID()).
  unsigned long ThreadId() const;
  /// Set when a call failed because the connection is gone; such a connection is discarded.
  bool Broken() const { return FBroken; }

 private:
  struct TStmt;
  TStmt& Prepare(std::string_view sql);
  void Forget(std::string_view sql);
  [[noreturn]] void RaiseConn();
  [[noreturn]] void RaiseStmt(st_mysql_stmt* stmt);
  void RunStmt(TStmt& stmt, const TDbParams& params);
  void Simple(const char* sql);

  st_mysql* FMysql = nullptr;
  // Prepared statements kept per connection, keyed by their text.
  std::map<std::string, std::unique_ptr<TStmt>, std::less<>> FStatements;
  uint64_t FLastInsertId = 0;
  bool FInTransaction = false;
  bool FBroken = false;
};
