/*
 * Settles how a transaction ended when the answer to its COMMIT was lost with the connection. Mark
 * inserts a new token inside the transaction, so the row shares that transaction's fate; Committed
 * later looks for the row through the pool, and finding it proves the commit. Forget clears the
 * token after a commit that did answer. The table must exist before Mark is used, which
 * EnsureTable sees to.
 */
#include "CommitCheck.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "AdminEnv.h"
#include "base/Identifiers.h"
#include "db/QryPool.h"
#include "log/SysLog.h"

namespace {
constexpr auto kAnswerWait = std::chrono::seconds(30);
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS commit_check (token VARCHAR(40) NOT NULL, at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (token)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
constexpr unsigned kUnknownVariable = 1193;

/// Session causality reads of a cluster node (1: reads wait for what was ordered before them).
void SetSyncWait(TDbQuery& Query, int Value) {
  try {
    Query.ExecSQL(fmt::format("SET SESSION wsrep_sync_wait = {}", Value));
  } catch (const EDbError& e) {
    // A server that does not know the variable has nothing to wait for, so the look-up goes on;
    // other errors reach the retry loop in Committed.
    if (e.Code() != kUnknownVariable) throw;  // a server without the cluster's variables
  }
}
}  // namespace

namespace CommitCheck {

bool EnsureTable(TQryPool& Pool) {
  try {
    TDbQuery q = Pool.Pop();
    if (!q.Connected()) throw EDbError(0, "", "no connection");
    q.ExecSQL(kCreateSql);
    return true;
  } catch (const EDbError& e) {
    SysLog().LogByTime(fmt::format("commit_check not made, code {}", e.Code()));
    return false;
  }
}

std::string Mark(TDbConnection& Connection) {
  std::string token = NewGuidString();
  Connection.Execute("INSERT INTO commit_check (token) VALUES (?)", {token});
  return token;
}

void Forget(TDbConnection& Connection, const std::string& Token) {
  try {
    Connection.Execute("DELETE FROM commit_check WHERE token = ?", {Token});
  } catch (const EDbError& e) {
    SysLog().LogByTime(fmt::format("commit_check row not removed, code {}", e.Code()));
  }
}

bool Committed(TQryPool& Pool, const std::string& Token) {
  const auto end = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    try {
      TDbQuery q = Pool.Pop();
      if (!q.Connected()) throw EDbError(0, "", "no connection");
      // A cluster node answers only after applying what the cluster ordered before.
      SetSyncWait(q, 1);
      const bool found = q.Open("SELECT COUNT(*) FROM commit_check WHERE token = ?", {Token}).Int(0, 0) > 0;
      // Reset because the setting belongs to the session, which the pool can hand to later
      // queries.
      SetSyncWait(q, 0);
      if (found) q.ExecSQL("DELETE FROM commit_check WHERE token = ?", {Token});
      return found;
    } catch (const EDbError& e) {
      // The deadline is tested only after a failed attempt, so at least one is made; with 500 ms
      // pauses, attempts that fail at once number about 60.
      if (std::chrono::steady_clock::now() >= end) {
        SysLog().LogByTime(fmt::format("commit answer lost and no server says how it ended, code {}", e.Code()));
        throw EAdminError("失败：数据库提交结果未知");
      }
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace CommitCheck
