#pragma once
// Tdept: the heavier department operations of the organisation tree.
#include <cstdint>
#include <string>
#include <vector>

#include "AdminEnv.h"

class TCommandDb;

class Tdept {
 public:
  Tdept(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// "DepartmentIdDelete": {"result","muluser","deluser"} or the error message.
  std::string del_deptid(const std::string& CompanyId, const std::string& DesDeptIdList, const std::string& SortDeptId);
  /// "DepartmentIdUpdate": merges source into target.
  std::string update_deptid(const std::string& CompanyId, const std::string& DesDeptId, const std::string& SourDeptId);
  /// "DeptEmpByUserListDelete".
  std::string del_EmpByUserList(const std::string& CompanyId, const std::string& UserIdList);

  // Steps, each on the command's connection.
  /// Users of the departments: those with one membership (in any company) go to Delete,
  /// the others to Multi ("id:Base64(realname)" entries).
  static void GetDeptUsersToDelete(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts, std::string& Multi,
                                   std::vector<int64_t>& Delete);
  /// Employee, membership and role rows of the users, in every company.
  static void DeleteUsers(TCommandDb& db, const std::vector<int64_t>& Users);
  static void DeleteUserViewNodes(TCommandDb& db, int64_t CompanyId, const std::vector<int64_t>& Users);
  static void DeleteDeptList(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts);
  static void DeleteDeptViewNodes(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts);
  static void MoveDeptUsers(TCommandDb& db, int64_t CompanyId, const std::string& Target, const std::string& Source);
  static void MoveChildDepts(TCommandDb& db, int64_t CompanyId, const std::string& Target, const std::string& Source);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
