/*
 * Runs one command's statements on a single pooled connection and refuses ids outside the
 * manager's company. A caller that asked for a transaction must end with Commit, or the destructor
 * rolls it back; a write without one commits by itself. When the answer to a commit is lost,
 * CommitCheck settles the outcome through the pool.
 */
#include "CommandDb.h"

#include <fmt/format.h>

#include <algorithm>

#include "CommitCheck.h"
#include "IdList.h"
#include "log/SysLog.h"

TCommandDb::TCommandDb(const TAdminDataEnv& Env, const TManagerScope& Scope, bool Transaction)
    : FEnv(Env), FScope(Scope), FQuery(Env.Qry->Pop()) {
  if (Transaction) {
    FQuery.Connection().StartTransaction();
    FInTransaction = true;
  }
}

TCommandDb::~TCommandDb() {
  if (FInTransaction && FQuery.Connected()) {
    try {
      FQuery.Connection().Rollback();
    } catch (const EDbError&) {
      // The pool drops a connection that cannot roll back.
    }
  }
}

TDbResult TCommandDb::Open(std::string_view sql, const TDbParams& params) { return FQuery.Open(sql, params); }

uint64_t TCommandDb::Exec(std::string_view sql, const TDbParams& params) {
  if (FInTransaction) return FQuery.ExecSQL(sql, params);
  // A write on its own commits as a transaction of its own, so that a lost answer is looked up too.
  FQuery.Connection().StartTransaction();
  // Set before the write: Commit does nothing without it, and if ExecSQL throws, the destructor
  // needs it to roll back.
  FInTransaction = true;
  const uint64_t affected = FQuery.ExecSQL(sql, params);
  Commit();
  return affected;
}

void TCommandDb::Commit() {
  if (!FInTransaction) return;
  TDbConnection& db = FQuery.Connection();
  // Marked while the transaction is still open, so that the token can tell afterwards whether this
  // commit took effect.
  const std::string token = CommitCheck::Mark(db);
  try {
    db.Commit();
  } catch (const EDbError& e) {
    // On a working connection the flag stays set, which leaves the rollback to the destructor.
    if (!db.Broken()) throw;
    // The server went during COMMIT: ask another whether the transaction made it.
    FInTransaction = false;
    if (!CommitCheck::Committed(*FEnv.Qry, token)) throw;
    SysLog().LogByTime(fmt::format("TCommandDb.Commit: the answer was lost (code {}), the transaction is committed", e.Code()));
    return;
  }
  FInTransaction = false;
  CommitCheck::Forget(db, token);
}

void TCommandDb::RequireCompany(int64_t CompanyId) const {
  if (!FScope.AllCompanies() && CompanyId != FScope.CompanyId) throw EAdminError(kNoRightText);
}

// Compares distinct matches with the list's length, so each id must be passed once: {"A", "A"}
// counts 1 against 2 and is refused.
void TCommandDb::RequireDepts(const std::vector<std::string>& DeptIds) {
  if (FScope.AllCompanies() || DeptIds.empty()) return;
  const int64_t n = CountInLists(*this, "SELECT COUNT(DISTINCT deptid) FROM dept WHERE companyid = ? AND deptid IN ", DeptIds, "",
                                 {int64_t{FScope.CompanyId}});
  if (n != static_cast<int64_t>(DeptIds.size())) throw EAdminError(kNoRightText);
}

void TCommandDb::RequireUsers(const std::vector<int64_t>& UserIds) {
  if (FScope.AllCompanies() || UserIds.empty()) return;
  const int64_t n = CountInLists(*this, "SELECT COUNT(DISTINCT userid) FROM deptemp WHERE companyid = ? AND userid IN ", UserIds,
                                 "", {int64_t{FScope.CompanyId}});
  if (n != static_cast<int64_t>(UserIds.size())) throw EAdminError(kNoRightText);
}

// Membership here is not enough: a user of companies 3 and 5 passes RequireUsers for a manager of
// 3 but is refused by the second count.
void TCommandDb::RequireUsersOnlyHere(const std::vector<int64_t>& UserIds) {
  if (FScope.AllCompanies() || UserIds.empty()) return;
  RequireUsers(UserIds);
  if (CountInLists(*this, "SELECT COUNT(*) FROM deptemp WHERE companyid <> ? AND userid IN ", UserIds, "",
                   {int64_t{FScope.CompanyId}}) != 0)
    throw EAdminError(kNoRightText);
}

// Counts rows of other companies only, so an id that no department has yet passes, unlike in
// RequireDepts.
void TCommandDb::RequireNotForeignDept(const std::string& DeptId) {
  if (FScope.AllCompanies() || DeptId.empty()) return;
  TDbResult r = Open("SELECT COUNT(*) FROM dept WHERE deptid = ? AND companyid <> ?", {DeptId, int64_t{FScope.CompanyId}});
  if (r.Int(0, 0) != 0) throw EAdminError(kNoRightText);
}

bool TCommandDb::DeptsInCompany(int64_t CompanyId, const std::vector<std::string>& DeptIds) {
  std::vector<std::string> ids = DeptIds;
  // std::unique drops only adjacent repeats, hence the sort: {"B", "A", "B"} becomes {"A", "B"}
  // and needs a count of 2.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return true;
  return CountInLists(*this, "SELECT COUNT(DISTINCT deptid) FROM dept WHERE companyid = ? AND deptid IN ", ids, "",
                      {CompanyId}) == static_cast<int64_t>(ids.size());
}

// A missing allocator and an id of 0 or below both end in EAdminError, so callers get positive ids
// only.
int32_t TCommandDb::NewId(int32_t TypeId) {
  int32_t id = FEnv.Ids ? FEnv.Ids->NextId(TypeId) : -1;
  if (id <= 0) throw EAdminError("无法分配编号");
  return id;
}
