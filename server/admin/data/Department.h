#pragma once
// TDepartment: departments of a company (add, change, delete, sort, list).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AdminEnv.h"

class TCommandDb;

class TDepartment {
 public:
  TDepartment(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  bool CompanyExists(const std::string& CompanyId);
  /// The new department id (type 3), or "companyid 不存在！".
  std::string DepartmentAdd(const std::string& DepartMentBm, const std::string& Name, const std::string& ParentBm,
                            const std::string& EID);
  /// Refuses a parent that is the department itself or one of its descendants.
  std::string DepartmentEdit(const std::string& DepartMentBm, const std::string& Name, const std::string& ParentBm,
                             const std::string& EID);
  /// Deletes the subtree in one transaction; tag "1" deletes its members too.
  std::string DepartMentDelete(const std::string& DepartMentBm, const std::string& EID, const std::string& Tag);
  /// JSON text {"dept":[{"id","sd","cd","cn","st"}]}: the company's departments, or those under
  /// DepartMentBm; by level, then sortnum.
  std::string GetDepartmentInfo(const std::string& EID, const std::string& DepartMentBm);
  /// [{"deptid","superid","caption","sortnum"}] by level, then sortnum; empty when none.
  std::string GetDepartmentInfoStream(const std::string& CompanyId);
  std::string DepartmentSort(const std::string& CompanyId, const std::string& ParentDeptId, const std::string& DeptIdSortList,
                             int32_t Tag);

  /// Whether a parent id marks the top level: the seeded "0" and the console's "" are one level,
  /// for sorting, reading and the tree's order; stored rows keep the marker they have.
  static bool IsTopLevel(std::string_view SuperId);
  /// The SQL of a row's level key: its superid, with both top markers as "".
  static constexpr const char* kLevelSql = "(CASE WHEN superid IN ('', '0') THEN '' ELSE superid END)";

  /// The descendants of DeptId in company CompanyId, depth first, DeptId itself last.
  static std::vector<std::string> CollectDeptSubtree(TCommandDb& db, int64_t CompanyId, const std::string& DeptId);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
