#pragma once
// TConnectionPool: idle connections, handed out last in, first out, each tested first.
//
// db.ini may name further servers of the same database (FailoverHosts, the nodes of a Galera
// cluster): a new connection goes to the server the last one reached, and moves on to the
// next in turn when that server cannot be reached or is not ready to serve (a cluster node
// outside the primary component, or still joining). Staying on one node while it lives keeps
// every writer of the process on one node, so no two of them conflict at certification.
#include <atomic>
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
  /// A new open connection (not taken from the list) to the first server that serves, from
  /// the one the last connection reached on; nullptr (logged) when none does. Any thread.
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
  /// Whether an open connection's server serves: a Galera node only while wsrep_ready is ON.
  static bool ServerReady(TDbConnection& connection);
  /// The server (0: Host, then FailoverHosts) the last connection reached.
  std::atomic<size_t> FPreferred{0};
  mutable std::mutex FLock;
  std::vector<TDbConnectionPtr> FConList;  // back() is the most recently pushed
};
