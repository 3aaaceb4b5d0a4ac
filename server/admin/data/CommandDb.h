#pragma once
// TCommandDb: one command's pooled connection, its transaction and the company checks
// that run inside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AdminEnv.h"
#include "db/DbQuery.h"

class TCommandDb {
 public:
  /// Takes a pooled connection; with Transaction a transaction is started on it.
  /// Throws EDbError when the database cannot be reached.
  TCommandDb(const TAdminDataEnv& Env, const TManagerScope& Scope, bool Transaction);
  /// Rolls back what was not committed.
  ~TCommandDb();
  TCommandDb(const TCommandDb&) = delete;
  TCommandDb& operator=(const TCommandDb&) = delete;

  TDbResult Open(std::string_view sql, const TDbParams& params = {});
  /// A write; outside a transaction it commits at once, as Commit does.
  uint64_t Exec(std::string_view sql, const TDbParams& params = {});
  /// Commits; when the answer to COMMIT is lost with the connection, asks another connection
  /// whether the transaction committed (data/CommitCheck.h) and throws only when it did not.
  void Commit();

  const TManagerScope& Scope() const { return FScope; }
  const TAdminDataEnv& Env() const { return FEnv; }

  // Checks for a manager of one company; a manager of company 0 passes them all.
  // Each throws EAdminError(kNoRightText).
  /// The company is the manager's own.
  void RequireCompany(int64_t CompanyId) const;
  /// Every listed department is a department of the manager's company.
  void RequireDepts(const std::vector<std::string>& DeptIds);
  /// Every listed user is a member of the manager's company.
  void RequireUsers(const std::vector<int64_t>& UserIds);
  /// ... and of no other company (the user's rows go everywhere when deleted).
  void RequireUsersOnlyHere(const std::vector<int64_t>& UserIds);
  /// A department id that names a department of another company is refused
  /// (a parent id that names no department at all marks a top department).
  void RequireNotForeignDept(const std::string& DeptId);

  /// Every listed department (each counted once) is a department of company CompanyId;
  /// the checks of a command that names rows of the company it acts on, for every manager.
  bool DeptsInCompany(int64_t CompanyId, const std::vector<std::string>& DeptIds);

  /// A new id of the type from the allocator's own autocommitted connection;
  /// throws EAdminError when none can be had.
  int32_t NewId(int32_t TypeId);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
  TDbQuery FQuery;
  bool FInTransaction = false;
};
