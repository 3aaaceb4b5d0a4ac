#pragma once
// Commits whose answer is lost. When the database server dies while it commits (a cluster
// node killed), the client cannot tell whether the transaction committed: the other nodes
// may have applied it. Each transaction of the administration server therefore writes a
// token of its own into table commit_check before COMMIT; when COMMIT fails with the
// connection gone, the token is looked up through a new connection (another node), after
// that node has applied everything ordered before the question. Present: committed; absent:
// it never will be.
#include <string>

class TDbConnection;
class TQryPool;

namespace CommitCheck {
/// Creates commit_check when the schema predates it. At start-up; false (logged) when the
/// database cannot be reached.
bool EnsureTable(TQryPool& Pool);
/// Writes a new token inside the transaction of Connection and returns it.
std::string Mark(TDbConnection& Connection);
/// Removes Token after a commit that answered (autocommit; a failure only leaves a row).
void Forget(TDbConnection& Connection, const std::string& Token);
/// Whether the transaction that wrote Token committed, asked through Pool; throws
/// EAdminError when no server answers within the wait.
bool Committed(TQryPool& Pool, const std::string& Token);
}  // namespace CommitCheck
