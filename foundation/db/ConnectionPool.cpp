/*
 * Keeps idle database connections in a locked list and opens new ones when none is usable. Pop
 * tests idle connections until one answers, and otherwise GetConnection reads the settings again
 * and walks the configured servers in a ring, starting from the one that last worked. Push rolls a
 * connection back before listing it again. A connection is owned by either the list or its
 * borrower, so dropping the pointer closes it.
 */
#include "ConnectionPool.h"

#include <fmt/format.h>

#include <tuple>

#include "log/SysLog.h"

TConnectionPool::TConnectionPool(TDbIniOptions options) : FOptions(std::move(options)) {}

TConnectionPool::~TConnectionPool() = default;

TDbConnectionPtr TConnectionPool::Pop() {
  for (;;) {
    TDbConnectionPtr connection;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FConList.empty()) break;
      connection = std::move(FConList.back());
      FConList.pop_back();
    }
    // A failed test lets connection go out of scope, which closes it. The loop ends because every
    // pass removes one entry or finds the list empty.
    if (TestConnection(*connection)) return connection;
    // Dead: dropped here, try the next idle one.
  }
  return GetConnection();
}

void TConnectionPool::Push(TDbConnectionPtr connection) {
  if (!connection) return;
  if (connection->Broken() || !connection->IsOpen()) return;
  try {
    // Whatever the caller left open ends here, so the next user starts clean.
    connection->Rollback();
  } catch (const EDbError& e) {
    SysLog().LogByTime(fmt::format("MySqlConPool.Push rollback failed, code {}", e.Code()));
    return;
  }
  std::lock_guard<std::mutex> lock(FLock);
  FConList.push_back(std::move(connection));
}

bool TConnectionPool::Test() {
  // The connection is closed on return and does not join the idle list.
  TDbConnectionPtr connection = GetConnection();
  return connection && TestConnection(*connection);
}

bool TConnectionPool::ReadConnInfo(TConnInfoRecord& info) {
  try {
    return ReadDbIni(FOptions, info);
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("MySqlConPool.ReadConnInfo false erro :") + e.what());
    return false;
  }
}

TDbConnectionPtr TConnectionPool::GetConnection() {
  TConnInfoRecord info;
  if (!ReadConnInfo(info)) return nullptr;
  std::vector<std::pair<std::string, int>> servers{{info.HostName, info.Port}};
  servers.insert(servers.end(), info.FailoverHosts.begin(), info.FailoverHosts.end());
  // The settings are read anew each time, so the server list may have shrunk since FPreferred was
  // stored. With FPreferred 2 and two servers left, the search starts at 0.
  const size_t first = FPreferred.load() % servers.size();
  for (size_t i = 0; i < servers.size(); ++i) {
    // Each server is tried once, in a ring: with three servers and first 2 the order is 2, 0, 1.
    const size_t at = (first + i) % servers.size();
    // Only host and port change between attempts; user, password, database and time-outs are
    // shared by all servers.
    std::tie(info.HostName, info.Port) = servers[at];
    SysLog().LogByTime(fmt::format("Con Connection Params:DriverName:{},UserName:{},Password:{},server:{},database:{},port:{}",
                                   info.MyDataBase, info.UserName, "", info.HostName, info.DBName, info.Port));
    SysLog().LogByTime(
        fmt::format("con.ConnectionString:DriverID={};User_Name={};Server={};Database={};Port={};CharacterSet=utf8mb4",
                    info.MyDataBase, info.UserName, info.HostName, info.DBName, info.Port));
    auto connection = std::make_unique<TDbConnection>();
    try {
      connection->Open(info);
    } catch (const EDbError& e) {
      SysLog().LogByTime(fmt::format("MySqlConPool.GetConnection false erro :{}", e.what()));
      continue;
    }
    if (!ServerReady(*connection)) {
      SysLog().LogByTime(
          fmt::format("MySqlConPool.GetConnection {}:{} is a cluster node not ready to serve", info.HostName, info.Port));
      continue;
    }
    if (at != first) SysLog().LogByTime(fmt::format("MySqlConPool.GetConnection now on {}:{}", info.HostName, info.Port));
    // Stored after success alone, so a round in which all servers fail leaves the starting point
    // as it was. After a failover, the earlier server is tried again only once the current one
    // fails.
    FPreferred.store(at);
    return connection;
  }
  return nullptr;
}

bool TConnectionPool::ServerReady(TDbConnection& connection) {
  try {
    // A server that is no cluster node reports wsrep_ready OFF as well.
    TDbResult r = connection.Query(
        "SELECT @@GLOBAL.wsrep_on, (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
        "'WSREP_READY')");
    // With wsrep_on 0 the server is not in a cluster and counts as ready, whatever the second
    // column says. With wsrep_on 1 that column must be "ON".
    return r.Empty() || r.Int(0, 0, 0) == 0 || r.Text(0, 1) == "ON";
  } catch (const EDbError& e) {
    if (e.Code() == 1193) return true;  // a server built without the cluster's variables
    SysLog().LogByTime(fmt::format("MySqlConPool.ServerReady failed, code {}", e.Code()));
    return false;
  }
}

bool TConnectionPool::TestConnection(TDbConnection& connection) {
  try {
    // The condition is false for every row, so nothing is deleted, yet the server must still
    // answer and find the table.
    connection.Execute("delete from dbcon where 1<>1");
    return true;
  } catch (const EDbError& e) {
    SysLog().LogByTime(fmt::format(" TestConnection Error:{}", e.what()));
    // A lost connection ends the test here. Any other error may just mean that the table is
    // missing, so creating it gets a try and its success counts as alive.
    if (connection.Broken()) return false;
  }
  try {
    connection.Execute("CREATE TABLE IF NOT EXISTS dbcon(  id int(11) NOT NULL DEFAULT 0,  PRIMARY KEY (id)) ");
    return true;
  } catch (const EDbError& e) {
    SysLog().LogByTime(fmt::format(" TestConnection Error:{}", e.what()));
    return false;
  }
}

size_t TConnectionPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FConList.size();
}
