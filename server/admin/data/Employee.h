#pragma once
// TEmployee: users, their department memberships and passwords.
#include <cstdint>
#include <string>
#include <vector>

#include "AdminEnv.h"
#include "base/SuperObjectEx.h"

class TCommandDb;

/// The columns of "EmployeeAdd" and "EmployeeEdit".
struct TEmployeeFields {
  std::string username, password, workcode, realname, sex, birthday, duty, email, mobile, telphone, fax;
};

class TEmployee {
 public:
  TEmployee(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// The new user id, or a refusal ("重复" for a user name taken in the company). One
  /// transaction under the company row's lock; the mail plugin is told after the commit.
  std::string EmployeeAdd(const TEmployeeFields& F, const std::string& EID, const std::string& DptBm, const std::string& Ps);
  /// "成功" or "失败". "null" keeps a column; an empty password keeps the password.
  std::string EmployeeEdit(const std::string& Id, const TEmployeeFields& F);
  /// "成功", "9" (tag "0" removed the users' last memberships) or the error.
  std::string EmployeeDeleteByID(const std::string& Id, const std::string& EID, const std::string& DeptId,
                                 const std::string& STag);
  std::string EmpInDeptsinfo(const std::string& CompanyId, const std::string& UserId, const std::string& DeptId,
                             const std::string& SortNum, const std::string& Tag, const std::string& NewDeptId,
                             const std::string& NewCompanyId);
  bool EmpUserNameCheck(const std::string& UserName, const std::string& CompanyId);
  std::string GetEmpInDeptPowerid(const std::string& UserId, const std::string& DeptId, const std::string& CompanyId);
  std::string SetUserPowerID(const std::string& UserId, const std::string& DeptId, const std::string& CompanyId,
                             const std::string& PowerId);
  std::string setuserpassword(const std::string& UserId, const std::string& Password, const std::string& Ps);

  // Lists: the stream's bytes (empty: an empty stream).
  std::string GetEmployeeInfo(const std::string& EID, const std::string& DepartmentBm);
  std::string GetEmployeeInfoStream(const std::string& EID, const std::string& DepartmentBm);
  std::string GetEmployeeInfoByID(int32_t UserId);
  std::string GetEmployeeNameByID(int32_t UserId);
  std::string getusers(int32_t CompanyId, const std::string& DepartmentId);
  std::string getusersStream(int32_t CompanyId, const std::string& DepartmentId);

  /// The MSN account file's JSON text of O's "userid"; empty when missing or unreadable.
  static std::string GetMsn(const TJson& O, const std::string& ServerFolder);
  /// data/Msn/<userid>.txt for a decimal user id; empty otherwise.
  static std::string MsnFileName(const std::string& ServerFolder, const std::string& UserId);

  static void DeleteUserRelation(TCommandDb& db, const std::vector<int64_t>& Users);
  void DeleteUserMsnInfo(const std::vector<int64_t>& Users);

 private:
  void Push(int Action, const std::string& RealName, const std::string& UserName, const std::string& Ps);
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
