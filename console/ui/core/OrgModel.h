#pragma once
// TOrgModel: the whole organisation of every administered company, in memory: the lists and
// indexes the pages read, and the records they own. Keys put "_" between company, department
// and user ids, so company 1 department 15 and company 11 department 5 never meet.
// Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/ui/core/CommonType.h"

namespace corlane {

/// "<eid>_<bm>": a department (and, with an empty bm, its company's top level).
std::string DeptKey(int32_t Eid, std::string_view Bm);
inline std::string DeptKey(const TDepartment& D) { return DeptKey(D.eid, D.bm); }
/// The key of D's parent department.
inline std::string ParentKey(const TDepartment& D) { return DeptKey(D.eid, D.superbm); }
/// "<eid>_<deptid>_<userid>".
std::string EmpKey(int32_t Eid, std::string_view DeptId, int32_t UserId);
/// "<eid>_<userid>".
std::string CompanyUserKey(int32_t Eid, int32_t UserId);

/// A department's members: asked for (a pending answer stops repeats) or arrived.
enum class TDeptLoad { Pending, Loaded };

class TOrgModel {
 public:
  TOrgModel() = default;
  TOrgModel(const TOrgModel&) = delete;
  TOrgModel& operator=(const TOrgModel&) = delete;
  /// Frees every record.
  ~TOrgModel();

  /// New records, owned by the model until freed.
  TDepartment* NewDepartment();
  TEmployee* NewEmployee();
  TRoleUser* NewRoleUser();
  void FreeDepartment(TDepartment* D);
  void FreeEmployee(TEmployee* E);
  void FreeRoleUser(TRoleUser* U);

  /// Empties every list and index and frees every record.
  void Clear();

  std::vector<TDepartment*> CompanyList;     // companies in answer order
  std::vector<TDepartment*> DepartmentList;  // every department of every loaded company
  std::unordered_map<std::string, TDepartment*> DepartmentHash;
  std::vector<TDepartment*> DepartmentTree;  // top-level departments of all companies
  std::unordered_map<std::string, TDepartment*> DepartmentTreeHash;
  bool TreeMade = false;  // DepartmentTree was built

  std::vector<TEmployee*> EmpList;
  std::unordered_map<std::string, TEmployee*> EmpHash;
  std::unordered_map<std::string, TDeptLoad> DeptLoadedHash;

  std::vector<TRoleUser*> UserList;  // one per user id
  std::unordered_map<std::string, TRoleUser*> UserHash;
  std::vector<TRoleUser*> CompanyUserList;  // one per company and user
  std::unordered_map<std::string, TRoleUser*> CompanyUserHash;

  std::vector<std::unique_ptr<TRole>> CompanyRoleList;
  std::vector<std::unique_ptr<TRole>> UserRoleList;
  std::unordered_map<std::string, TUserRight> ViewUserRightHash;

  /// The company record of Eid, or nil.
  TDepartment* Company(int32_t Eid) const;
  /// The department of Eid and Bm, or nil.
  TDepartment* Department(int32_t Eid, std::string_view Bm) const;

 private:
  std::unordered_map<TDepartment*, std::unique_ptr<TDepartment>> FDepartments;
  std::unordered_map<TEmployee*, std::unique_ptr<TEmployee>> FEmployees;
  std::unordered_map<TRoleUser*, std::unique_ptr<TRoleUser>> FRoleUsers;
};

}  // namespace corlane
