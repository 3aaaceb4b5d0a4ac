#pragma once
// TOrgModel: the whole organisation of every administered company, in memory: the lists and
// indexes the pages read (read-only: they change through the model's operations, in the
// console's core), and the records they own. Keys put "_" between company, department
// and user ids, so company 1 department 15 and company 11 department 5 never meet.
// Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // The lists and indexes, changed only by the operations below and by the tree editor.
  std::vector<TDepartment*> FCompanyList;
  std::vector<TDepartment*> FDepartmentList;
  std::unordered_map<std::string, TDepartment*> FDepartmentHash;
  std::vector<TDepartment*> FDepartmentTree;
  std::unordered_map<std::string, TDepartment*> FDepartmentTreeHash;
  bool FTreeMade = false;
  std::vector<TEmployee*> FEmpList;
  std::unordered_map<std::string, TEmployee*> FEmpHash;
  std::unordered_map<std::string, TDeptLoad> FDeptLoadedHash;
  std::vector<TRoleUser*> FUserList;
  std::unordered_map<std::string, TRoleUser*> FUserHash;
  std::vector<TRoleUser*> FCompanyUserList;
  std::unordered_map<std::string, TRoleUser*> FCompanyUserHash;
  std::vector<std::unique_ptr<TRole>> FCompanyRoleList;
  std::vector<std::unique_ptr<TRole>> FUserRoleList;
  std::unordered_map<std::string, TUserRight> FViewUserRightHash;

  friend class TCommonObj;  // builds and edits the department tree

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

  // What the pages read (read-only views of the lists and indexes).
  const std::vector<TDepartment*>& CompanyList = FCompanyList;        // companies in answer order
  const std::vector<TDepartment*>& DepartmentList = FDepartmentList;  // every department of every loaded company
  const std::unordered_map<std::string, TDepartment*>& DepartmentHash = FDepartmentHash;
  const std::vector<TDepartment*>& DepartmentTree = FDepartmentTree;  // top-level departments of all companies
  const std::unordered_map<std::string, TDepartment*>& DepartmentTreeHash = FDepartmentTreeHash;
  const bool& TreeMade = FTreeMade;  // DepartmentTree was built

  const std::vector<TEmployee*>& EmpList = FEmpList;
  const std::unordered_map<std::string, TEmployee*>& EmpHash = FEmpHash;
  const std::unordered_map<std::string, TDeptLoad>& DeptLoadedHash = FDeptLoadedHash;

  const std::vector<TRoleUser*>& UserList = FUserList;  // one per user id
  const std::unordered_map<std::string, TRoleUser*>& UserHash = FUserHash;
  const std::vector<TRoleUser*>& CompanyUserList = FCompanyUserList;  // one per company and user
  const std::unordered_map<std::string, TRoleUser*>& CompanyUserHash = FCompanyUserHash;

  const std::vector<std::unique_ptr<TRole>>& CompanyRoleList = FCompanyRoleList;
  const std::vector<std::unique_ptr<TRole>>& UserRoleList = FUserRoleList;
  const std::unordered_map<std::string, TUserRight>& ViewUserRightHash = FViewUserRightHash;

  /// The company record of Eid, or nil.
  TDepartment* Company(int32_t Eid) const;
  /// The department of Eid and Bm, or nil.
  TDepartment* Department(int32_t Eid, std::string_view Bm) const;
  /// The cached member record of Eid's department DeptId, or nil.
  TEmployee* Employee(int32_t Eid, std::string_view DeptId, int32_t UserId) const;
  /// The directory entry of UserId (UserHash), or nil.
  TRoleUser* User(int32_t UserId) const;
  /// Whether the members under load key Key (DeptKey, or a page's own key) were asked for or
  /// arrived (none: never asked).
  std::optional<TDeptLoad> DeptLoad(const std::string& Key) const;

  // Changes.
  /// Appends a company record to CompanyList.
  void AddCompany(TDepartment* D);
  /// Files a department record under its key; false (and nothing changed) when the key is taken.
  bool AddDepartment(TDepartment* D);
  /// A directory entry by user id (UserList) and by company and user (CompanyUserList); each
  /// false when its key is taken.
  bool AddUser(TRoleUser* U);
  bool AddCompanyUser(TRoleUser* U);
  /// Files a member record under EmpKey of its company, department and user; false (and
  /// nothing changed) when the key is taken.
  bool AddEmployee(TEmployee* E);
  /// Files member record E under company Eid's department DeptId. When a record is filed there
  /// already, E is dropped and freed (one record per key). Returns the record filed there.
  TEmployee* MoveEmployee(TEmployee* E, int32_t Eid, const std::string& DeptId);
  /// A new member record of From's user (its person fields) under company Eid's department
  /// DeptId; nil when one is filed there already.
  TEmployee* CopyEmployee(const TEmployee& From, int32_t Eid, const std::string& DeptId);
  /// Drops member record E from the list and its key, and frees it.
  void RemoveEmployee(TEmployee* E);
  /// Drops (and frees) every member record for which Which holds, keeping the order of the rest.
  void DropEmployees(const std::function<bool(const TEmployee&)>& Which);
  /// Marks the members under load key Key asked for or arrived.
  void SetDeptLoad(const std::string& Key, TDeptLoad Load);
  /// Forgets the mark of Key (its members are asked for again); only a pending one when
  /// OnlyPending.
  void ForgetDeptLoad(const std::string& Key, bool OnlyPending = false);
  /// The company's roles and the user's roles of the last ask.
  void SetCompanyRoles(std::vector<std::unique_ptr<TRole>> Roles);
  void SetUserRoles(std::vector<std::unique_ptr<TRole>> Roles);
  /// The user's roles of company Eid become Roles; those of other companies stay.
  void ReplaceUserRoles(int32_t Eid, std::vector<std::unique_ptr<TRole>> Roles);
  /// The personal rights of view ViewId become Rights (keys "<viewid>_<userid>").
  void SetViewRights(int32_t ViewId, const std::unordered_map<std::string, TUserRight>& Rights);

 private:
  std::unordered_map<TDepartment*, std::unique_ptr<TDepartment>> FDepartments;
  std::unordered_map<TEmployee*, std::unique_ptr<TEmployee>> FEmployees;
  std::unordered_map<TRoleUser*, std::unique_ptr<TRoleUser>> FRoleUsers;
};

}  // namespace corlane
