#pragma once
// TConnectionPool: idle connections, handed out last in, first out, each tested first.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnInfo.h"
#include "DbConnection.h"

using TDbConnectionPtr = std::unique_ptr<TDbConnection>;

class TConnectionPool {
 public:
  /// An empty pool; db.ini is read as options says at every new connection.
  explicit TConnectionPool(TDbIniOptions options);
  ~TConnectionPool();
  TConnectionPool(const TConnectionPool&) = delete;
  TConnectionPool& operator=(const TConnectionPool&) = delete;

  /// A tested idle connection (the last one pushed), else a new one; nullptr when the
  /// database cannot be reached. The list lock is not held while testing or connecting. Any thread.
  TDbConnectionPtr Pop();
  /// Returns a connection to the pool, rolled back; a broken one (or nullptr) is dropped. Any thread.
  void Push(TDbConnectionPtr connection);
  /// Always "MYSQL". Any thread.
  std::string GetDbType() const { return FDbType; }
  /// Opens a new connection and tests it. Any thread.
  bool Test();
  /// A new open connection (not taken from the list), or nullptr (logged). Any thread.
  TDbConnectionPtr GetConnection();
  /// Reads db.ini into info; false when it is unusable. Any thread.
  bool ReadConnInfo(TConnInfoRecord& info);
  /// Runs the liveness statement (creating table dbcon when it is missing). Any thread.
  bool TestConnection(TDbConnection& connection);
  /// Idle connections in the list. Any thread.
  size_t IdleCount() const;
  const TDbIniOptions& Options() const { return FOptions; }

 private:
  const TDbIniOptions FOptions;
  const std::string FDbType = "MYSQL";
  mutable std::mutex FLock;
  std::vector<TDbConnectionPtr> FConList;  // back() is the most recently pushed
};
