#pragma once
// TRole: the rights catalogue, roles, the rights of a role, the users of a role and the
// limits of a role. Every change of several rows runs in one transaction: the first
// failure rolls the whole command back and is answered.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AdminEnv.h"
#include "base/SuperObjectEx.h"
#include "records/UserIDRec.h"

class TCommandDb;

class TRole {
 public:
  TRole(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  // Lists: the answer stream's bytes.
  /// {"right":[...]} of company CompanyId ("0" is the shared catalogue), by sortnumber.
  std::string getright(const std::string& CompanyId);
  /// {"roles":[...]} of the company; "0" lists every company's (a manager of company 0 only).
  std::string getrole(const std::string& CompanyId);
  std::string getrole_right_info(const std::string& RoleId, const std::string& CompanyId);
  std::string getemp_role(const std::string& UserId, const std::string& CompanyId);
  std::string getrightsbyroleid(const std::string& RoleId);
  std::string getroleinfobyright(int32_t RightId, int32_t CompanyId);
  std::string GetUsersByRoleId(int32_t RoleId, int32_t CompanyId);
  /// The same users as a user-record stream (empty when none).
  std::string GetUsersByRoleIdStream(int32_t RoleId, int32_t CompanyId);

  // Changes: the "result" text.
  /// Tag 1 answers the new role id ("-1" when none can be had: nothing is stored).
  std::string setrole(const std::string& Json);
  std::string setrole_right_info(const std::string& Json);
  std::string setemp_role(const std::string& Json);
  /// Content: a user-record stream.
  std::string setemp_roleStream(const std::string& Json, std::string_view Content);
  std::string UpdateRoleUser(const std::string& Json);
  /// "RoleRightLimit": action 0 the role's limit texts, action 1 {"state"}, else {}.
  TJson RoleRightLimit(const TJson& Heads);

  // Steps, each on the command's connection.
  static TUserIDArrType ReadUserIDRecs(std::string_view Content);
  static void InsertEmpRoles(TCommandDb& db, const TUserIDArrType& Recs, int64_t RoleId, int64_t CompanyId);
  void DeleteEmpRolesFromRecs(TCommandDb& db, const TUserIDArrType& Recs, int64_t RoleId, int64_t CompanyId, int DTag);
  TJson ReadRoleRightLimit(int64_t RoleId, int64_t CompanyId);
  TJson WriteRoleRightLimit(int64_t RoleId, int64_t CompanyId, int64_t Type, const std::string& Limit);

 private:
  /// For a manager of one company: every role is a role of that company.
  void RequireRoles(TCommandDb& db, const std::vector<int64_t>& RoleIds) const;
  /// Removes all role rows of the users: in every company for a manager of company 0,
  /// else in the manager's company only.
  void DeleteAllRolesOfUsers(TCommandDb& db, const std::vector<int64_t>& Users) const;

  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
